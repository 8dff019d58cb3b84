// CBookCompiler: the working database, paragraphs, categories, selections and the finish.
#include "bookc/BookCompiler.h"

#include <algorithm>
#include <vector>

#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {

// Collects a book's paragraphs, categories and selections and stores them in the working database.
// OpenDatabase makes the tables and opens a transaction; each BeginParagraph then stores the
// paragraph before it and opens the next. Category calls work on current_ and query calls on
// currentSelection_, raw pointers to objects owned by categories_ and selections_, so they must be
// cleared together with those maps. Finish stores the last paragraph, writes both maps and numbers
// the paragraphs in heading order.
constexpr unsigned kMsgDropdownATwice = 61345;
constexpr unsigned kMsgDropdownAOnB = 61346;
constexpr unsigned kMsgDropdownBTwice = 61347;
constexpr unsigned kMsgDropdownBOnA = 61355;
constexpr unsigned kMsgCatsetNoName = 61348;
constexpr unsigned kMsgUnknownCategory = 61224;
constexpr unsigned kMsgEmptyValue = 61349;
constexpr unsigned kMsgNoCategory = 61356;
constexpr unsigned kMsgValueAgain = 61216;
constexpr unsigned kMsgNoSelectionName = 61276;
constexpr unsigned kMsgSelectionTwice = 61275;
constexpr unsigned kMsgNoCategoryName = 61227;
constexpr unsigned kMsgEmptyQueryValue = 61217;
constexpr unsigned kMsgParentheses = 61274;
constexpr unsigned kMsgQueryWithoutName = 61376;
constexpr unsigned kMsgPrecisionCapped = 61375;

constexpr const char* kPragmas[] = {
    "PRAGMA default_cache_size = 68266",
    "PRAGMA default_synchronous = OFF",
    "PRAGMA cache_size = 68266",
    "PRAGMA synchronous = OFF",
};

constexpr const char* kTables[] = {
    "CREATE TABLE tbl_CatDef(CatDefID INTEGER PRIMARY KEY,Name TEXT UNIQUE,MinVal FLOAT DEFAULT '0.0',MaxVal FLOAT "
    "DEFAULT '0.0',Flags INTEGER DEFAULT '0',StartLine INTEGER DEFAULT '0',PreModifier TEXT,PostModifier TEXT,Precision "
    "INTEGER DEFAULT '0',FilePos INTEGER DEFAULT '0',SortOrder INTEGER DEFAULT '0')",
    "CREATE TABLE tbl_Para(Heading TEXT,TextOffsetH INTEGER,TextOffsetL INTEGER,TextLength INTEGER,SortOrder INTEGER "
    "DEFAULT 0,Flags INTEGER DEFAULT 0,Line INTEGER DEFAULT 0,Column INTEGER DEFAULT 0)",
    "CREATE TABLE tbl_Links(HRef TEXT,Anchor TEXT DEFAULT NULL,Line INTEGER,Column INTEGER)",
    "CREATE TABLE tbl_Images (Src TEXT DEFAULT NULL,Flags INTEGER DEFAULT '0',ResizeWidth INTEGER DEFAULT "
    "'0',ResizeHeight INTEGER DEFAULT '0',Line INTEGER,Column INTEGER)",
    "CREATE TABLE tbl_Anchors(Name TEXT,ParaID INTEGER,ParaHeading TEXT,Offset INTEGER,Line INTEGER,Column INTEGER)",
    "CREATE TABLE tbl_Selections(Name TEXT, Line INTEGER,Column INTEGER)",
};

}  // namespace

CBookCompiler::CBookCompiler() { text_.Init(false, 16384); }

CBookCompiler::~CBookCompiler() = default;

// Passes the listener on to the parts that exist now; categories and selections made later take it
// when they are created.
int CBookCompiler::OnListenerAttached(CMessageListener* listener) {
  attributes_.AttachListener(listener);
  meta_.AttachListener(listener);
  for (auto& [name, cat] : categories_) cat->AttachListener(listener);
  for (auto& [name, sel] : selections_) sel->AttachListener(listener);
  return 0;
}

void CBookCompiler::Reset() {
  categories_.clear();
  selections_.clear();
  heading_.reset();
  pendingFlag_ = 0;
  givenFlags_ = 0;
  paragraphNumber_ = 0;
  paragraphLine_ = 0;
  paragraphColumn_ = 0;
  linkStart_ = 0;
  linkEnd_ = 0;
  paragraphFlags_ = 0;
  nextCategory_ = 1;
  paragraphMode_ = kParagraphNone;
  depth_ = 0;
  // The objects these two pointers refer to were destroyed with the maps above.
  current_ = nullptr;
  currentSelection_ = nullptr;
  lineBreakAllowed_ = true;
}

bool CBookCompiler::OpenDatabase(sqlite3* db, CWin32File* textFile, CBookProperties* properties, bool sixteenBit) {
  Reset();
  // Without a database the call is just a reset and still counts as success.
  if (db == nullptr) return true;
  db_ = db;
  properties_ = properties;
  meta_.Attach(properties, db);
  nextCategory_ = 1;
  CSqlStatement st(db);
  for (const char* pragma : kPragmas) {
    if (!st.Exec("%s", pragma)) return false;
  }
  for (const char* table : kTables) {
    if (!st.Exec("%s", table)) {
      Reset();
      return false;
    }
  }
  // One transaction spans all that is stored until Finish ends it. Otherwise each INSERT would
  // commit alone, which is far slower.
  if (!st.Exec("BEGIN TRANSACTION")) return false;
  textFile_ = textFile;
  text_.Free();
  // The buffer is set up again because its character width is settled only now.
  text_.Init(sixteenBit, 16384);
  sixteenBit_ = sixteenBit;
  return true;
}

// Closes the paragraph before and opens a new one. A check with FindMissingRequired for the
// earlier paragraph has to come before this call, which clears the marks it reads.
bool CBookCompiler::BeginParagraph(const std::u16string& heading) {
  CutBackToTagStart();
  lineBreakAllowed_ = true;
  if (textFile_ == nullptr || db_ == nullptr) return false;
  for (auto& [name, cat] : categories_) cat->hasValueInParagraph = false;
  // The flush still needs the old heading, flags and position, so it must run before they are
  // replaced below.
  if (!FlushParagraph()) return false;
  heading_ = heading;
  paragraphFlags_ = defaultFlags_;
  paragraphLine_ = pendingLine_;
  paragraphColumn_ = pendingColumn_;
  // Numbers start at 1 and serve both as the ROWID in tbl_Para and as the ParaID of the
  // paragraph's values.
  ++paragraphNumber_;
  paragraphMode_ = kParagraphOpen;
  return true;
}

bool CBookCompiler::FlushParagraph() {
  // With no paragraph open there is nothing to store, and that is a success: the first
  // BeginParagraph comes through here.
  if (paragraphMode_ == kParagraphNone) return true;
  if (textFile_ == nullptr || db_ == nullptr) return false;
  // Trimmed before the length is taken, so the row and the bytes written agree.
  text_.TrimEnd();
  // Read before the write, so it is where this paragraph's text will begin. The offset is stored
  // in two halves: 4294967301 becomes high 1 and low 5.
  const CInt64Value pos = textFile_->Tell();
  CSqlStatement st(db_);
  // The ROWID is given explicitly because value rows written while the paragraph was open already
  // refer to this number.
  if (!st.Exec("INSERT INTO tbl_Para(ROWID,Heading,TextOffsetH,TextOffsetL,TextLength,Flags,Line,Column) "
               "VALUES('%d','%q','%d','%d','%d', '%d', '%d', '%d')",
               paragraphNumber_, U16ToUtf8(heading_.value_or(u"")).c_str(), static_cast<int>(pos.GetHigh()),
               static_cast<int>(pos.GetLow()), static_cast<int>(text_.Length()), static_cast<int>(paragraphFlags_),
               paragraphLine_, paragraphColumn_)) {
    return false;
  }
  // An empty paragraph keeps its row with length 0 and writes no text. A short write fails the
  // flush.
  if (text_.Length() != 0 && textFile_->Write(text_.Data(), text_.Length()) != text_.Length()) return false;
  text_.Free();
  // Flushed once: a second flush of the same paragraph would store it twice.
  paragraphMode_ = kParagraphNone;
  return true;
}

bool CBookCompiler::Finish() {
  if (db_ == nullptr) return false;
  CSqlStatement st(db_);
  const uint64_t paragraphs = static_cast<uint64_t>(paragraphNumber_);
  End();
  // Each category, each selection and the final sort count for two steps per paragraph. With 3
  // categories, 1 selection and 100 paragraphs the total is 5 * 100 * 2 = 1000: 800 for the
  // writes, then 100 rows read and 100 updated by the sort.
  Begin((selections_.size() + categories_.size() + 1) * paragraphs * 2);
  if (!FlushParagraph()) return false;
  if (!st.Exec("END TRANSACTION")) return false;
  // Must come before the loop below, since each category's Write stores the sortOrder set here.
  NumberCategories();
  if (!st.Exec("BEGIN TRANSACTION")) return false;
  for (auto& [name, cat] : categories_) {
    if (!PumpMessagesAndCheckRunning()) return false;
    if (!cat->Write(db_, name)) return false;
    Advance(paragraphs * 2);
  }
  // Cleared only after all categories are written; current_ pointed into this map and goes with
  // it.
  categories_.clear();
  current_ = nullptr;
  for (auto& [name, sel] : selections_) {
    if (!PumpMessagesAndCheckRunning()) return false;
    if (!sel->Write(db_, name)) return false;
    Advance(paragraphs * 2);
  }
  selections_.clear();
  currentSelection_ = nullptr;
  // SortParagraphs opens its own transaction, and SQLite does not nest BEGIN, so this one has to
  // end first.
  if (!st.Exec("END TRANSACTION")) return false;
  if (!SortParagraphs()) return false;
  End();
  return true;
}

// Reads the headings into memory, sorts them with CompareFolded and writes each row's position
// back as SortOrder. ROWIDs stay untouched, so links to paragraphs remain valid.
bool CBookCompiler::SortParagraphs() {
  CSqlStatement st(db_);
  if (!st.Query("SELECT COUNT(*) FROM tbl_Para") || !st.Step()) return false;
  int64_t count = 0;
  st.GetColumnLong(0, count);
  std::vector<std::pair<int64_t, std::u16string>> rows;
  // The count only reserves space; the clamp keeps a negative one from turning into a huge size.
  rows.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  if (!st.Query("SELECT ROWID,Heading FROM tbl_Para ORDER BY ROWID")) return false;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    int64_t id = 0;
    st.GetColumnLong(0, id);
    const char* heading = st.GetColumnText(1);
    rows.emplace_back(id, Utf8ToU16(heading != nullptr ? heading : ""));
    Advance(1);
  }
  // Step gives false both at the end of the rows and on an error; only SQLITE_DONE means that all
  // were read.
  if (st.GetLastResult() != SQLITE_DONE) return false;
  st.Finalize();
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const int c = CompareFolded(a.second, b.second);
    // Headings that differ only in ASCII case keep the book's order: "apple" in row 1 stays before
    // "Apple" in row 2.
    return c != 0 ? c < 0 : a.first < b.first;
  });
  if (!st.Exec("BEGIN TRANSACTION")) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!st.Exec("UPDATE tbl_Para SET SortOrder = '%d' WHERE ROWID = '%d'", static_cast<int>(i),
                 static_cast<int>(rows[i].first))) {
      return false;
    }
    Advance(1);
  }
  return st.Exec("END TRANSACTION");
}

// Creates the category and its table of paragraph values and makes it current. A name already
// taken gives false with no message from here and leaves current_ as it was.
bool CBookCompiler::BeginCategory(const std::u16string& name) {
  if (categories_.count(name) != 0) return false;
  auto cat = std::make_unique<CBookCategory>(nextCategory_, name);
  if (GetListener() != nullptr) cat->AttachListener(GetListener());
  current_ = cat.get();
  categories_.emplace(name, std::move(cat));
  givenFlags_ |= kCatNameGiven;
  CSqlStatement st(db_);
  // The number in the table name is the category's id, which SetParagraphValue uses to find the
  // table again. The UNIQUE pair is what lets SQLite detect a value set twice in one paragraph.
  if (!st.Exec("CREATE TABLE tbl_ParaProp%d(ParaID INTEGER,ValueID INTEGER,UNIQUE(ParaID,ValueID) )",
               static_cast<int>(nextCategory_))) {
    return false;
  }
  ++nextCategory_;
  return true;
}

// Refuses a property already marked in givenFlags_. Otherwise it remembers the flag, so that the
// ApplyProperty or SetLimit call that follows knows which property its argument belongs to.
bool CBookCompiler::SetPendingProperty(uint32_t flag, const std::u16string&) {
  if ((givenFlags_ & flag) != 0) return false;
  pendingFlag_ = flag;
  givenFlags_ |= flag;
  return true;
}

bool CBookCompiler::ApplyProperty(bool on) {
  if (current_ == nullptr) return false;
  const std::string name = U16ToUtf8(current_->Name());
  // Each dropdown flag may sit on one category only, and a category may not carry both. The loops
  // therefore search all categories before the flag is set.
  if (pendingFlag_ == kCatDropdownA) {
    if ((current_->flags & kCatDropdownB) != 0) {
      Report(true, kMessageError, kMsgDropdownAOnB, "%s", name.c_str());
      return false;
    }
    for (auto& [other, cat] : categories_) {
      if ((cat->flags & kCatDropdownA) != 0) {
        Report(true, kMessageError, kMsgDropdownATwice, "%s:%s", U16ToUtf8(other).c_str(), name.c_str());
        return false;
      }
    }
  } else if (pendingFlag_ == kCatDropdownB) {
    if ((current_->flags & kCatDropdownA) != 0) {
      Report(true, kMessageError, kMsgDropdownBOnA, "%s", name.c_str());
      return false;
    }
    for (auto& [other, cat] : categories_) {
      if ((cat->flags & kCatDropdownB) != 0) {
        Report(true, kMessageError, kMsgDropdownBTwice, "%s:%s", U16ToUtf8(other).c_str(), name.c_str());
        return false;
      }
    }
  }
  if (on) {
    current_->flags |= pendingFlag_;
  } else {
    current_->flags &= ~pendingFlag_;
  }
  return true;
}

bool CBookCompiler::SetLimit(double value) {
  if (current_ == nullptr) return false;
  if (pendingFlag_ == kCatMax) return current_->SetMaximum(value);
  if (pendingFlag_ == kCatMin) return current_->SetMinimum(value);
  // With any other property pending, the number is ignored and the call succeeds.
  return true;
}

bool CBookCompiler::AddFixedValue(const std::u16string& text) {
  if (current_ == nullptr) return false;
  uint32_t id = 0;
  // Normalised in the same way as a paragraph's value, so that with precision 1 a defined "2" and
  // a later "2.0" are the same entry.
  if (!current_->AddValue(current_->NormaliseValue(text), id, true)) return false;
  // Set only after a value was accepted. From then on the limits are locked and paragraphs may use
  // only values of the set; further definition values are still allowed.
  current_->valueSetFixed = true;
  return true;
}

bool CBookCompiler::SetModifier(const std::u16string& text, bool isPost) {
  if (current_ == nullptr) return false;
  std::optional<std::string>& member = isPost ? current_->postmodifier : current_->premodifier;
  // An empty text removes the modifier.
  if (text.empty()) {
    member.reset();
  } else {
    member = U16ToUtf8(text);
  }
  return true;
}

bool CBookCompiler::SetPrecision(int number) {
  if (current_ == nullptr) return false;
  // Keeps the low 16 bits, so -1 becomes 65535 and then meets the cap of 30 with a warning.
  uint32_t precision = static_cast<uint32_t>(number) & 0xFFFF;
  if (precision > CBookCategory::kMaxPrecision) {
    Report(true, kMessageWarning, kMsgPrecisionCapped, "%d:%d", static_cast<int>(precision),
           static_cast<int>(CBookCategory::kMaxPrecision));
    precision = CBookCategory::kMaxPrecision;
  }
  current_->precision = precision;
  return true;
}

bool CBookCompiler::SelectCategory(const std::u16string& name) {
  // Cleared before the lookup, so that after an unknown name the next value is reported as having
  // no category rather than landing in the one selected before.
  current_ = nullptr;
  if (name.empty()) {
    Report(true, kMessageWarning, kMsgCatsetNoName);
    return false;
  }
  auto it = categories_.find(name);
  if (it == categories_.end()) {
    Report(true, kMessageError, kMsgUnknownCategory, "%s", U16ToUtf8(name).c_str());
    return false;
  }
  current_ = it->second.get();
  return true;
}

// Normalises the text, gets its id from AddValue and links that id to the current paragraph in the
// category's own table.
bool CBookCompiler::SetParagraphValue(const std::u16string& text) {
  if (text.empty()) {
    Report(true, kMessageError, kMsgEmptyValue);
    return false;
  }
  if (current_ == nullptr || db_ == nullptr) {
    Report(true, kMessageWarning, kMsgNoCategory, "%s", U16ToUtf8(text).c_str());
    return false;
  }
  const std::u16string normal = current_->NormaliseValue(text);
  uint32_t id = 0;
  if (!current_->AddValue(normal, id, false)) return false;
  CSqlStatement st(db_);
  if (st.Exec("INSERT INTO tbl_ParaProp%d(ParaID,ValueID) VALUES('%d','%d')", static_cast<int>(current_->CatDefId()),
              paragraphNumber_, static_cast<int>(id))) {
    return true;
  }
  // The pair is already stored, so this is only a warning and still a success. In a category with
  // several values and precision 0, "7" and "7.0" both become "7", share one id and end here.
  if (st.GetLastResult() == SQLITE_CONSTRAINT) {
    Report(true, kMessageWarning, kMsgValueAgain, "%s", U16ToUtf8(normal).c_str());
    return true;
  }
  return false;
}

// Looks at the current paragraph only and gives the first required category, in name order, that
// has no value yet. Before the first heading there is nothing to check.
bool CBookCompiler::FindMissingRequired(std::u16string& name, std::u16string& heading) const {
  if (!heading_) return false;
  for (const auto& [catName, cat] : categories_) {
    if ((cat->flags & kCatRequired) != 0 && !cat->hasValueInParagraph) {
      name = catName;
      heading = *heading_;
      return true;
    }
  }
  return false;
}

void CBookCompiler::NumberCategories() {
  std::vector<CBookCategory*> order;
  for (auto& [name, cat] : categories_) order.push_back(cat.get());
  // Sorting by folded name puts "alpha" at 0 and "Zoo" at 1, where the map's own order has "Zoo"
  // first. Names equal when folded keep the map's order.
  std::stable_sort(order.begin(), order.end(),
                   [](const CBookCategory* a, const CBookCategory* b) { return CompareFolded(a->Name(), b->Name()) < 0; });
  for (size_t i = 0; i < order.size(); ++i) order[i]->sortOrder = static_cast<uint32_t>(i);
}

// Forgets the name of the construct before, so a query with no name of its own is refused by
// BeginQuery.
void CBookCompiler::BeginSelectionConstruct() { currentSelection_ = nullptr; }

bool CBookCompiler::BeginSelection(const std::u16string& name, int line, int column) {
  if (name.empty()) {
    Report(true, kMessageSevere, kMsgNoSelectionName);
    return false;
  }
  if (selections_.count(name) != 0) {
    Report(true, kMessageSevere, kMsgSelectionTwice, "%s", U16ToUtf8(name).c_str());
    return false;
  }
  auto sel = std::make_unique<CBookSelection>(line, column);
  if (GetListener() != nullptr) sel->AttachListener(GetListener());
  // The object stays at its address when the unique_ptr moves into the map, so this pointer
  // remains valid until selections_ is cleared.
  currentSelection_ = sel.get();
  selections_.emplace(name, std::move(sel));
  return true;
}

bool CBookCompiler::BeginQuery() {
  depth_ = 0;
  // A query belongs to the name written before it in the same construct; anything else would
  // join two expressions with no operator between them.
  if (currentSelection_ == nullptr || !currentSelection_->IsEmpty()) {
    Report(true, kMessageSevere, kMsgQueryWithoutName);
    return false;
  }
  return true;
}

// Receives a query piece by piece in reading order. The category (2) and the comparison (3 to 8)
// are only remembered; the value (9) joins them into a term, so both must come before it. A
// bracketed "at least 5" arrives as 0, 2, 6, 9, 10 and adds an opening bracket, one term and a
// closing bracket.
bool CBookCompiler::AddQueryItem(int item, const std::u16string& text) {
  if (currentSelection_ == nullptr) return true;
  switch (item) {
    case 0:
      ++depth_;
      currentSelection_->AddOperator(kSelOpen);
      return true;
    case 1: currentSelection_->AddOperator(kSelNot); return true;
    case 2: {
      if (text.empty()) {
        Report(true, kMessageSevere, kMsgNoCategoryName);
        return false;
      }
      auto it = categories_.find(text);
      if (it == categories_.end()) {
        Report(true, kMessageSevere, kMsgUnknownCategory, "%s", U16ToUtf8(text).c_str());
        return false;
      }
      // The term holds the category's id, not its name, so the category must be defined before a
      // query uses it.
      termCategory_ = it->second->CatDefId();
      return true;
    }
    case 3: comparator_ = kSelGreater; return true;
    case 4: comparator_ = kSelLess; return true;
    case 5: comparator_ = kSelEqual; return true;
    case 6: comparator_ = kSelGreaterEqual; return true;
    case 7: comparator_ = kSelLessEqual; return true;
    case 8: comparator_ = kSelNotEqual; return true;
    case 9:
      if (text.empty()) {
        Report(true, kMessageSevere, kMsgEmptyQueryValue);
        return false;
      }
      currentSelection_->AddTerm(termCategory_, comparator_, text);
      return true;
    case 10:
      // A closing bracket with none open is refused at once. Comparing totals at the end would
      // accept ")(", whose brackets balance in number but not in order.
      if (depth_ == 0) {
        Report(true, kMessageSevere, kMsgParentheses);
        return false;
      }
      --depth_;
      currentSelection_->AddOperator(kSelClose);
      return true;
    case 11: currentSelection_->AddOperator(kSelAnd); return true;
    case 12: currentSelection_->AddOperator(kSelOr); return true;
    default: return true;
  }
}

bool CBookCompiler::EndQuery() {
  // Since a surplus closing bracket is refused as it arrives, what can remain here is an opening
  // bracket that was never closed.
  if (depth_ >= 1) {
    Report(true, kMessageSevere, kMsgParentheses);
    return false;
  }
  return true;
}

}  // namespace cv::bookc
