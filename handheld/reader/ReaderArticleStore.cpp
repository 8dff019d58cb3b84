// The reader's article store: opening the database where it lives, list orders, filters, reads, marks and deletions.
#include "handheld/reader/ReaderArticleStore.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/rapi/RapiExtension.h"
#include "platform/rapi/TextCodec.h"

namespace cv::reader {

namespace fs = std::filesystem;
namespace db = handheld::db;
using cedb::Database;
using cedb::PropVal;

namespace {

constexpr int kErrInternal = 1359;
constexpr int kErrNotEnoughMemory = 8;
// GetStorageCardName reads one entry of this size. The name fills bytes 20 to 539, which is 520
// bytes or 260 UTF-16 units.
constexpr size_t kFlashCardEntrySize = 540;
constexpr size_t kCardNameOffset = 20;

// No leading zeros: 0x1A2B gives "1A2B". Article and picture file names are built from this form,
// so changing it would lose the files already stored.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

// Fixed width, so that comparing the texts gives the same order as comparing the numbers: 0x1F
// gives "0000001F".
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The sort property that each list order re-opens its sort database under.
cedb::CEPROPID SortPropertyOf(uint32_t mode) {
  switch (mode) {
    case db::ArticleDate: return db::kSortByArticleDate;
    case db::ReceivedDate: return db::kSortByReceived;
    case db::Source: return db::kSortBySource;
    case db::Category: return db::kSortByCategory;
    case db::CascadeBrowsing: return db::kCascadeKey;
    default: return 0;
  }
}

class NoProgress final : public IProgress {
 public:
  void Start(uint32_t) override {}
  void Step() override {}
  void Hide() override {}
};

IProgress& Or(IProgress* progress) {
  static NoProgress none;
  return progress ? *progress : none;
}

// Every file below root, relative, folder by folder (breadth first), each folder's names sorted.
std::vector<fs::path> ListFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders{fs::path()};
  std::error_code ec;
  // The list of folders grows while it is walked, so the loop goes by index; push_back would
  // invalidate iterators. The empty first entry is root itself.
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<fs::directory_entry> entries;
    // A folder that cannot be opened adds nothing, so a missing root yields an empty list.
    // MoveData takes that to mean there is no data.
    for (fs::directory_iterator it(root / folders[i], ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
      fs::path rel = folders[i] / entry.path().filename();
      if (entry.is_directory(ec))
        folders.push_back(rel);
      else
        files.push_back(rel);
    }
  }
  return files;
}

// A file that cannot be opened or read counts as different.
bool SameContent(const fs::path& a, const fs::path& b) {
  std::unique_ptr<FILE, int (*)(FILE*)> fa(std::fopen(a.c_str(), "rb"), &std::fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> fb(std::fopen(b.c_str(), "rb"), &std::fclose);
  if (!fa || !fb) return false;
  char ba[16384], bb[16384];
  for (;;) {
    size_t na = std::fread(ba, 1, sizeof ba, fa.get());
    size_t nb = std::fread(bb, 1, sizeof bb, fb.get());
    if (na != nb || std::memcmp(ba, bb, na) != 0) return false;
    // A short block means end of file or a read error, and ferror tells them apart. A file of
    // exactly 16384 bytes takes a second round, in which both reads return 0.
    if (na < sizeof ba) return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
  }
}

}  // namespace

// Times are whole seconds since 1970, held in 32 bits. They go through now_, so the store has one
// clock.
CReaderArticleStore::CReaderArticleStore(handheld::DeviceRoot device)
    : device_(std::move(device)), now_([] { return uint32_t(std::time(nullptr)); }) {}

CReaderArticleStore::~CReaderArticleStore() { Close(); }

// ok turns false only when the card is wanted and no card name is found. The path on the card is
// the main-memory path with the card's name in front.
std::string CReaderArticleStore::DataRootFor(bool onCard, bool& ok) const {
  ok = true;
  if (!onCard) return db::kMainMemoryRoot;
  std::string card;
  if (!GetStorageCardName(card)) {
    ok = false;
    return {};
  }
  return card + "\\" + db::kMainMemoryRoot;
}

// Returns 0 or an error code. What was open is closed first, so a failed call leaves the store
// closed rather than on its former data; MoveData reopens the old place itself for that reason.
int CReaderArticleStore::Open(bool onCard) {
  Close();
  bool haveCard = true;
  const std::string root = DataRootFor(onCard, haveCard);
  if (!haveCard) return kOpenNoCard;
  onCard_ = onCard;
  rootFolder_ = device_.Resolve(root);
  // A root that resolves to the device folder itself is refused, since the data folders would
  // otherwise be created directly in it.
  if (rootFolder_.empty() || rootFolder_ == device_.Folder()) return 3;
  amlFolder_ = device_.Child(rootFolder_, db::kAmlFolder);
  imagesFolder_ = device_.Child(rootFolder_, db::kImagesFolder);
  iconsFolder_ = device_.Child(rootFolder_, db::kIconsFolder);
  logosFolder_ = device_.Child(rootFolder_, db::kLogosFolder);
  LoadIconCache();
  std::error_code ec;
  // The root comes first because create_directory makes one level at a time. A folder that already
  // exists is not an error, and other errors are not examined here.
  for (const fs::path* folder : {&rootFolder_, &amlFolder_, &imagesFolder_, &iconsFolder_, &logosFolder_})
    fs::create_directory(*folder, ec);

  int code = cedb::Volume::Mount(device_.Child(rootFolder_, db::kVolumeFile), cedb::OPEN_ALWAYS, volume_);
  if (code) {
    Close();
    return code;
  }
  for (const db::ArticleTable& table : db::ArticleTables()) {
    code = db::OpenOrCreateTable(*volume_, table, dbs_);
    // One table that fails closes the whole store, so callers never work with a partly opened set.
    if (code) {
      Close();
      return code;
    }
  }
  // The watches need the ids of the opened databases, so they can only be made after the loop.
  articlesWatch_ = std::make_unique<cedb::ChangeWatch>(*volume_, dbs_.cvDb->Oid());
  configWatch_ = std::make_unique<cedb::ChangeWatch>(*volume_, dbs_.config->Oid());
  // No progress bar is needed: Close has cleared the filter, so applying the mode has no filter to
  // rebuild.
  LoadSortMode(nullptr);
  return 0;
}

// The watches and databases are released before the volume they were opened on. The pointers that
// GetRowTitle gave out for icons end here too.
void CReaderArticleStore::Close() {
  articlesWatch_.reset();
  configWatch_.reset();
  dbs_.CloseAll();
  volume_.reset();
  filter_.clear();
  filterSource_ = 0;
  filterExclude_ = false;
  icons_.clear();
}

uint32_t CReaderArticleStore::CountOf(Database* database) {
  uint32_t n = 0;
  if (!database || database->Count(n) != 0) return 0;
  return n;
}

uint32_t CReaderArticleStore::GetArticleCount() const { return CountOf(dbs_.cvDb.get()); }
uint32_t CReaderArticleStore::GetSourceCount() const { return CountOf(dbs_.srcDb.get()); }
// The source id, not the size of filter_, tells whether a filter is on. A filter that matches
// nothing therefore gives an empty list, not the full one.
uint32_t CReaderArticleStore::GetListCount() const {
  return filterSource_ != 0 ? uint32_t(filter_.size()) : GetArticleCount();
}

// Reads at the database's current position, so a seek must come first. The size check makes p[0]
// up to the last requested index valid, but each value still needs its own Present() test.
bool CReaderArticleStore::ReadRecord(Database& database, const std::vector<cedb::CEPROPID>& which,
                                     std::vector<PropVal>& props, CEOID* oid) {
  return database.Read(props, oid, which) == 0 && props.size() == which.size();
}

// Null means the article database's own order. That also covers a sort database that failed to
// reopen, so the list then still works, only unsorted.
Database* CReaderArticleStore::OrderDatabase() const {
  if (sortMode_ >= db::ArticleDate && sortMode_ <= db::Category) return dbs_.exSort1.get();
  if (sortMode_ == db::CascadeBrowsing) return dbs_.exSort2.get();
  return nullptr;
}

void CReaderArticleStore::SetSortMode(uint32_t mode, IProgress* progress) {
  if (!dbs_.config) return;
  CEOID first = 0;
  const std::vector<PropVal> props{PropVal::Number(db::kSortMode, mode)};
  // One config record holds the setting: it is updated if it exists, and id 0 asks for a new one.
  if (dbs_.config->SeekFirst(&first) == 0)
    dbs_.config->Write(first, props);
  else
    dbs_.config->Write(0, props);
  ApplySortMode(mode, progress);
}

void CReaderArticleStore::LoadSortMode(IProgress* progress) {
  if (!dbs_.config || dbs_.config->SeekFirst() != 0) return;
  std::vector<PropVal> props;
  if (!ReadRecord(*dbs_.config, {db::kSortMode}, props) || !props[0].Present()) return;
  ApplySortMode(props[0].num, progress);
}

// The four orders from date to category share exSort1, and cascade browsing has exSort2. Choosing
// an order means reopening its database under another sort property, after the old handle is
// released. Auto-increment moves on one record at each read, which the loops in FindListPosition
// and FilterBySource depend on.
void CReaderArticleStore::ApplySortMode(uint32_t mode, IProgress* progress) {
  if (!volume_) return;
  if (mode >= db::ArticleDate && mode <= db::Category) {
    dbs_.exSort1.reset();
    Database::Open(*volume_, db::kExSort1, SortPropertyOf(mode), cedb::CEDB_AUTOINCREMENT, dbs_.exSort1);
  } else if (mode == db::CascadeBrowsing) {
    dbs_.exSort2.reset();
    Database::Open(*volume_, db::kExSort2, SortPropertyOf(mode), cedb::CEDB_AUTOINCREMENT, dbs_.exSort2);
  }
  sortMode_ = mode;
  // The filter is rebuilt in the new order with the same choice it was made with: an exclude
  // filter stays one.
  if (filterSource_ != 0) FilterBySource(filterSource_, progress, filterExclude_);
}

// Turns a list row into an article record, through the filter, the sort database or the plain
// index. On success the article database stands on that record, so callers can read it at once; 0
// means there is no such row.
CEOID CReaderArticleStore::SeekListPosition(uint32_t position) {
  if (!dbs_.cvDb) return 0;
  if (filterSource_ != 0) {
    if (position >= filter_.size()) return 0;
    return dbs_.cvDb->SeekToOid(filter_[position]) == 0 ? filter_[position] : 0;
  }
  if (Database* order = OrderDatabase()) {
    std::vector<PropVal> props;
    if (order->SeekToIndex(position) != 0 || !ReadRecord(*order, {db::kSortRecordRef}, props) || !props[0].Present())
      return 0;
    // A sort record holds no article data, only the id of its article, so a second seek follows.
    const CEOID record = props[0].num;
    return dbs_.cvDb->SeekToOid(record) == 0 ? record : 0;
  }
  CEOID record = 0;
  return dbs_.cvDb->SeekToIndex(position, &record) == 0 ? record : 0;
}

// The reverse of SeekListPosition for the whole list; filter_ is not consulted. It walks the order
// from the start, so its cost grows with the number of articles.
bool CReaderArticleStore::FindListPosition(CEOID record, uint32_t& position) {
  if (!dbs_.cvDb || dbs_.cvDb->SeekToOid(record) != 0) return false;
  Database* search = dbs_.cvDb.get();
  CEOID target = record;
  if (Database* order = OrderDatabase()) {
    std::vector<PropVal> props;
    // An article also stores the id of its record in each sort database. The walk can therefore
    // compare ids without following each sort record back to its article.
    const cedb::CEPROPID ref = order == dbs_.exSort1.get() ? db::kExSort1Ref : db::kExSort2Ref;
    if (!ReadRecord(*dbs_.cvDb, {ref}, props) || !props[0].Present()) return false;
    search = order;
    target = props[0].num;
  }
  if (search->SeekFirst() != 0) return false;
  std::vector<PropVal> props;
  CEOID oid = 0;
  // The property read here is not used; the read serves to fetch the id and move on. Counting the
  // reads gives the row number.
  for (uint32_t index = 0; search->Read(props, &oid, {db::kSortRecordRef}) == 0; ++index) {
    if (oid == target) {
      position = index;
      return true;
    }
  }
  return false;
}

// Title and article id are required, and without them the row fails. A missing logo becomes empty,
// while a missing source leaves out.source as the caller set it.
bool CReaderArticleStore::ReadArticleAt(uint32_t position, Article& out) {
  const CEOID record = SeekListPosition(position);
  if (record == 0) return false;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.cvDb, {db::kTitle, db::kArticleId, db::kLogoName, db::kSourceRef, db::kArticleDate, db::kReceivedDate},
                  p) ||
      !p[0].Present() || !p[1].Present())
    return false;
  out.record = record;
  out.title = p[0].str;
  out.articleId = p[1].num;
  out.file = amlFolder_ / (Hex(out.articleId) + ".html");
  out.logoName = p[2].Present() ? p[2].str : std::u16string();
  if (p[3].Present()) out.source = p[3].num;
  // The article's own date is preferred, then the date it was received, then the present time.
  out.date = p[4].Present() ? p[4].num : p[5].Present() ? p[5].num : now_();
  return true;
}

// The returned text lives in rowTitle_ and is valid only until the next call. The icon belongs to
// the cache and must not be freed by the caller.
const char* CReaderArticleStore::GetRowTitle(uint32_t position, const CDibSection*& icon, bool& read) {
  icon = nullptr;
  read = false;
  if (SeekListPosition(position) == 0) return nullptr;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.cvDb, {db::kTitle, db::kReadFlag, db::kIconName, db::kReadTime}, p) || !p[0].Present())
    return nullptr;
  read = p[1].Present() && p[1].num != 0;
  if (p[2].Present()) {
    const std::string name = rapi::Utf16ToUtf8(p[2].str);
    auto it = icons_.find(name);
    if (it == icons_.end()) {
      // A name that is not cached is looked for on disk again at each call, so an icon that
      // arrives after Open is still found.
      const fs::path file = device_.Child(iconsFolder_, name + ".bmp");
      if (!file.empty()) AddIcon(file);
      it = icons_.find(name);
    }
    if (it != icons_.end()) icon = it->second.get();
  }
  rowTitle_ = rapi::Utf16ToUtf8(p[0].str);
  return rowTitle_.c_str();
}

// Looks the source up by record id, where ReadSourceAt goes by position. The outputs change only
// on success, and a source without a logo gives an empty logo name.
bool CReaderArticleStore::ReadSourceByRecord(CEOID record, std::u16string& name, std::u16string& logo) {
  if (!dbs_.srcDb || record == 0 || dbs_.srcDb->SeekToOid(record) != 0) return false;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.srcDb, {db::kLookupKeyText, db::kSourceLogoName}, p) || !p[0].Present()) return false;
  name = p[0].str;
  logo = p[1].Present() ? p[1].str : std::u16string();
  return true;
}

bool CReaderArticleStore::ReadSourceAt(uint32_t position, std::u16string& name, std::u16string& logo) {
  if (!dbs_.srcDb || dbs_.srcDb->SeekToIndex(position) != 0) return false;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.srcDb, {db::kLookupKeyText, db::kSourceLogoName}, p) || !p[0].Present()) return false;
  name = p[0].str;
  logo = p[1].Present() ? p[1].str : std::u16string();
  return true;
}

CEOID CReaderArticleStore::GetSourceRecordAt(uint32_t position) {
  CEOID oid = 0;
  if (!dbs_.srcDb || dbs_.srcDb->SeekToIndex(position, &oid) != 0) return 0;
  return oid;
}

// The id is hexadecimal and the index decimal: picture 10 of article 0x1A2B is "1A2B_10".
// DeleteArticle finds the pictures by the part up to the underscore.
fs::path CReaderArticleStore::ArticlePictureFile(uint32_t articleId, uint32_t index) const {
  if (imagesFolder_.empty()) return {};
  return device_.Child(imagesFolder_, Hex(articleId) + "_" + std::to_string(index));
}

fs::path CReaderArticleStore::LogoFile(const std::string& logoName) const {
  if (logosFolder_.empty()) return {};
  return device_.Child(logosFolder_, logoName + ".logo");
}

// Asks the handheld's own sync library for its cards and takes the first entry. The library is
// loaded only for this call, and a missing library or function gives the same false as a missing
// card.
bool CReaderArticleStore::GetStorageCardName(std::string& name) const {
  name.clear();
  const fs::path library = device_.Resolve("Windows\\libCorvaneSync.so");
  if (library.empty()) return false;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  auto fn = reinterpret_cast<RapiExtensionFn>(dlsym(handle, "GetFlashCardList"));
  if (fn) {
    uint32_t size = 0;
    uint8_t* out = nullptr;
    fn(0, nullptr, &size, &out, nullptr);
    // At least one whole entry must be there before its name is read. The buffer is released below
    // even when it is too short.
    if (size >= kFlashCardEntrySize && out) {
      std::u16string text = rapi::Utf16FromBytes(out + kCardNameOffset, kFlashCardEntrySize - kCardNameOffset);
      // The name ends at the first zero unit; without one, the whole field is taken.
      text = text.substr(0, text.find(u'\0'));
      name = rapi::Utf16ToUtf8(text);
    }
    if (out) CvLocalFree(out);
  }
  dlclose(handle);
  return !name.empty();
}

// Read time 0x65A0B1C2, received date 0x1F and title "A" give "65A0B1C20000001FA". Because both
// numbers have eight digits, sorting the text sorts by read time, then received date, then title.
std::u16string CReaderArticleStore::MakeReaderCascadeKey(uint32_t readTime, uint32_t receivedDate,
                                                         std::u16string_view title) {
  return rapi::Utf8ToUtf16(Hex8(readTime) + Hex8(receivedDate)) + std::u16string(title);
}

bool CReaderArticleStore::MarkReadAt(uint32_t position, bool flag) {
  const CEOID record = SeekListPosition(position);
  if (record == 0) return false;
  return SetReadFlag(record, flag);
}

// The cascade key is renewed for either flag value, so marking an article unread also gives it a
// new time. The result reports the flag alone. The article database must be open; MarkReadAt makes
// sure of that through its seek.
bool CReaderArticleStore::SetReadFlag(CEOID record, bool flag) {
  const bool ok = dbs_.cvDb->Write(record, {PropVal::Number(db::kReadFlag, flag ? 1 : 0)}) == 0;
  UpdateCascadeKey(record);
  return ok;
}

void CReaderArticleStore::UpdateCascadeKey(CEOID record) {
  if (dbs_.cvDb->SeekToOid(record) != 0) return;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.cvDb, {db::kTitle, db::kReceivedDate, db::kExSort2Ref}, p)) return;
  if (!p[0].Present() || !p[2].Present() || !dbs_.exSort2) return;
  // Taken once, so the key and the stored read time hold the same second.
  const uint32_t now = now_();
  const std::u16string key = MakeReaderCascadeKey(now, p[1].Present() ? p[1].num : 0, p[0].str);
  // The article gets its read time only after the sort key was written, so the two do not drift
  // apart when the first write fails.
  if (dbs_.exSort2->Write(p[2].num, {PropVal::Text(db::kCascadeKey, key)}) == 0)
    dbs_.cvDb->Write(record, {PropVal::Number(db::kReadTime, now)});
}

// Lookup records count the articles that use them: 2 becomes 1 and is written back, while 1
// becomes 0 and the record is deleted. A count already at 0 is not lowered, since an unsigned
// value would wrap round.
void CReaderArticleStore::ReleaseLookup(Database* lookup, CEOID record) {
  if (record == 0 || !lookup || lookup->SeekToOid(record) != 0) return;
  std::vector<PropVal> p;
  if (!ReadRecord(*lookup, {db::kLookupCount}, p) || !p[0].Present()) return;
  const uint32_t count = p[0].num > 0 ? p[0].num - 1 : 0;
  if (count != 0)
    lookup->Write(record, {PropVal::Number(db::kLookupCount, count)});
  else
    lookup->Delete(record);
}

bool CReaderArticleStore::DeleteRecords(CEOID record) {
  if (dbs_.cvDb->SeekToOid(record) != 0) return false;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.cvDb,
                  {db::kAuthorRef, db::kSourceRef, db::kPrimaryCategoryRef, db::kSecondaryCategoryRef, db::kRegionRef,
                   db::kDateRef, db::kExSort1Ref, db::kExSort2Ref},
                  p))
    return false;
  // The references were read before the delete below because they vanish with the article. The
  // indexes follow the order of the property list above, so a change there must be made here too.
  auto ref = [&p](size_t i) -> CEOID { return p[i].Present() ? p[i].num : 0; };
  if (dbs_.cvDb->Delete(record) != 0) return false;
  ReleaseLookup(dbs_.dateDb.get(), ref(5));
  ReleaseLookup(dbs_.authorDb.get(), ref(0));
  ReleaseLookup(dbs_.srcDb.get(), ref(1));
  ReleaseLookup(dbs_.pcatDb.get(), ref(2));
  ReleaseLookup(dbs_.scatDb.get(), ref(3));
  ReleaseLookup(dbs_.regionDb.get(), ref(4));
  bool ok = false;
  if (ref(6) != 0) {
    ok = dbs_.exSort1 && dbs_.exSort1->Delete(ref(6)) == 0;
    if (ok && ref(7) != 0) ok = dbs_.exSort2 && dbs_.exSort2->Delete(ref(7)) == 0;
  }
  return ok;
}

// Removes the records first and the files after, so a record that stays keeps its files. File
// errors are ignored; the final result tells whether the article id was noted in the deleted list.
bool CReaderArticleStore::DeleteArticle(CEOID record) {
  if (!dbs_.cvDb || dbs_.cvDb->SeekToOid(record) != 0) return false;
  std::vector<PropVal> p;
  if (!ReadRecord(*dbs_.cvDb, {db::kArticleId}, p) || !p[0].Present()) return false;
  // Kept for the file names and the deleted list, both of which come after the record is gone.
  const uint32_t articleId = p[0].num;
  // The records of one article leave together, so the sync library never sees half of them.
  cedb::Volume::Transaction transaction(*volume_);
  const bool removed = DeleteRecords(record);
  transaction.Commit();
  if (!removed) return false;
  // Keeps the filtered rows in step with the database; later rows move up by one.
  filter_.erase(std::remove(filter_.begin(), filter_.end(), record), filter_.end());

  std::error_code ec;
  fs::remove(amlFolder_ / (Hex(articleId) + ".html"), ec);
  // The underscore is needed: with "1A" alone, the pictures of article 1A2 would match as well.
  const std::string prefix = Hex(articleId) + "_";
  // Collected first and removed afterwards, so the folder does not change while it is being
  // listed.
  std::vector<fs::path> pictures;
  for (fs::directory_iterator it(imagesFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && !it->is_directory(ec)) pictures.push_back(it->path());
  }
  for (const fs::path& picture : pictures) fs::remove(picture, ec);
  return dbs_.deletedDb && dbs_.deletedDb->Write(0, {PropVal::Number(db::kDeletedArticleId, articleId)}) == 0;
}

// Positions are turned into records before anything is deleted, because each deletion shifts the
// rows behind it.
bool CReaderArticleStore::DeleteSelected(const std::vector<uint32_t>& positions, IProgress* progress) {
  IProgress& bar = Or(progress);
  std::vector<CEOID> records;
  if (filterSource_ != 0) {
    bar.Start(uint32_t(positions.size()));
    for (uint32_t position : positions)
      if (position < filter_.size()) records.push_back(filter_[position]);
    for (CEOID record : records) {
      DeleteArticle(record);
      // DeleteArticle returns before its own clean-up when it fails, so the row is taken out of
      // the filter here in either case.
      filter_.erase(std::remove(filter_.begin(), filter_.end(), record), filter_.end());
      bar.Step();
    }
  } else {
    // Two steps for each row, one to find it and one to delete it: three rows make a total of 6.
    bar.Start(uint32_t(positions.size() * 2));
    for (uint32_t position : positions) {
      if (CEOID record = SeekListPosition(position)) records.push_back(record);
      bar.Step();
    }
    for (CEOID record : records) {
      DeleteArticle(record);
      bar.Step();
    }
  }
  bar.Hide();
  return true;
}

// Covers the whole database whatever filter is set, and returns 0 in every case. The records are
// collected first, as deleting during the scan would disturb the read position.
int CReaderArticleStore::DeleteAllRead(IProgress* progress) {
  if (!dbs_.cvDb || dbs_.cvDb->SeekFirst() != 0) return 0;
  std::vector<CEOID> records;
  std::vector<PropVal> p;
  CEOID oid = 0;
  while (dbs_.cvDb->Read(p, &oid, {db::kReadFlag}) == 0)
    if (p.size() == 1 && p[0].Present() && p[0].num != 0) records.push_back(oid);
  if (records.empty()) return 0;
  IProgress& bar = Or(progress);
  bar.Start(uint32_t(records.size()));
  for (CEOID record : records) {
    DeleteArticle(record);
    bar.Step();
  }
  bar.Hide();
  return 0;
}

// Rebuilds filter_ in the current list order. With articles from sources 5 and 7 and one without a
// source, filtering by 5 keeps the first; excluding 5 keeps the other two.
void CReaderArticleStore::FilterBySource(CEOID source, IProgress* progress, bool exclude) {
  filter_.clear();
  if (!dbs_.cvDb) return;
  IProgress& bar = Or(progress);
  bar.Start(GetArticleCount());
  // Expects the article database to stand on the record already; both loops seek before calling
  // it.
  auto take = [&](CEOID record) {
    std::vector<PropVal> p;
    if (!ReadRecord(*dbs_.cvDb, {db::kSourceRef}, p)) return;
    const bool present = p[0].Present();
    if (exclude ? (!present || p[0].num != source) : (present && p[0].num == source)) filter_.push_back(record);
  };
  if (Database* order = OrderDatabase()) {
    if (order->SeekFirst() == 0) {
      std::vector<PropVal> p;
      while (order->Read(p, nullptr, {db::kSortRecordRef}) == 0) {
        if (p.size() == 1 && p[0].Present() && dbs_.cvDb->SeekToOid(p[0].num) == 0) take(p[0].num);
        bar.Step();
      }
    }
  } else if (dbs_.cvDb->SeekFirst() == 0) {
    // Each article is sought by index, which supplies its id before take reads it. The failed seek
    // past the last one ends the loop.
    for (uint32_t index = 0;; ++index) {
      CEOID record = 0;
      if (dbs_.cvDb->SeekToIndex(index, &record) != 0) break;
      take(record);
      bar.Step();
    }
  }
  filterSource_ = source;
  filterExclude_ = exclude;
  bar.Hide();
}

void CReaderArticleStore::ClearFilter() {
  filter_.clear();
  filterSource_ = 0;
  filterExclude_ = false;
}

void CReaderArticleStore::LoadIconCache() {
  icons_.clear();
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(iconsFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string ext = cv::AsciiLowerCopy(path.extension().string());
    if (ext == ".bmp" && !it->is_directory(ec)) files.push_back(path);
  }
  // AddIcon keeps the first file for a key, so sorting fixes which one wins when names differ only
  // in the case of the extension.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) AddIcon(file);
}

// The key is the name up to its last dot: "a.b.bmp" is stored as "a.b". A name with nothing before
// the dot is skipped, and a file that fails to load leaves no entry.
void CReaderArticleStore::AddIcon(const fs::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return;
  const std::string key = name.substr(0, dot);
  // An existing picture is not replaced, so pointers handed out by GetRowTitle stay valid.
  if (icons_.count(key)) return;
  auto dib = std::make_unique<CDibSection>();
  if (dib->LoadFile(file)) icons_[key] = std::move(dib);
}

// The watches exist only while the store is open, so a closed store reports nothing.
std::vector<int> CReaderArticleStore::PollNotifications() {
  std::vector<int> out;
  if (articlesWatch_ && articlesWatch_->Changed()) out.push_back(kNotifyArticles);
  if (configWatch_ && configWatch_->Changed()) out.push_back(kNotifyConfig);
  return out;
}

// Switches the store to the other place, copying or deleting data as the user answers. The source
// is simply the opposite of toCard, so a card is needed in both directions.
int CReaderArticleStore::MoveData(bool toCard, IReaderPrompt& prompt, IProgress* progress) {
  bool destinationOk = true, sourceOk = true;
  const std::string destinationRoot = DataRootFor(toCard, destinationOk);
  const std::string sourceRoot = DataRootFor(!toCard, sourceOk);
  if (!destinationOk || !sourceOk) return kOpenNoCard;
  const fs::path destination = device_.Resolve(destinationRoot);
  const fs::path source = device_.Resolve(sourceRoot);
  if (destination.empty() || source.empty()) return 3;
  const std::vector<fs::path> sourceFiles = ListFiles(source);
  const std::vector<fs::path> destinationFiles = ListFiles(destination);

  // kKeep changes no files and only switches places. It also applies when both sides are empty, in
  // which case nothing is asked.
  enum { kKeep, kCopy, kDelete } choice = kKeep;
  if (!sourceFiles.empty()) {
    const char* text = !destinationFiles.empty()
                           ? "Destination you have selected already contains Corvane data. Do you want to copy the "
                             "existing data to destination?"
                           : "Do you want to copy the existing data to destination?";
    if (prompt.AskYesNo(text)) choice = kCopy;
  } else if (!destinationFiles.empty()) {
    if (prompt.AskYesNo("Destination you have selected already contains Corvane data. Do you want to delete them?"))
      choice = kDelete;
  }
  prompt.PumpWaitingMessages();

  IProgress& bar = Or(progress);
  std::error_code ec;
  const bool wasOnCard = !toCard;
  if (choice == kCopy) {
    // The volume must be closed before its file is copied.
    Close();
    // The copy goes to a folder beside the destination and replaces it only once every file
    // compares equal, so a full card or a pulled card never leaves a half database in use.
    const fs::path staging = destination.parent_path() / (destination.filename().string() + ".moving");
    // Clears what an interrupted earlier move may have left, so no stray file ends up in the new
    // data.
    fs::remove_all(staging, ec);
    bool ok = true;
    bar.Start(uint32_t(sourceFiles.size()));
    for (const fs::path& rel : sourceFiles) {
      const fs::path to = staging / rel;
      fs::create_directories(to.parent_path(), ec);
      // ok is set anew for each file, so the loop must stop at the first failure or a later
      // success would hide it.
      ok = fs::copy_file(source / rel, to, fs::copy_options::overwrite_existing, ec) && SameContent(source / rel, to);
      bar.Step();
      if (!ok) break;
    }
    // A folder cannot be renamed onto one that still has content, so the old destination goes
    // first. Removing its files one by one drives the bar, and remove_all then takes the folders.
    // The source files are left in place.
    if (ok) {
      bar.Start(uint32_t(destinationFiles.size()));
      for (const fs::path& rel : destinationFiles) {
        fs::remove(destination / rel, ec);
        bar.Step();
      }
      fs::remove_all(destination, ec);
      fs::rename(staging, destination, ec);
      ok = !ec;
    }
    bar.Hide();
    if (!ok) {
      fs::remove_all(staging, ec);
      // The store was closed for the copy, so it is reopened where it was before the error is
      // returned.
      Open(wasOnCard);
      return kErrInternal;
    }
  } else if (choice == kDelete) {
    // Only files are removed; the empty folders stay, and Open accepts them and creates new
    // tables.
    bar.Start(uint32_t(destinationFiles.size()));
    for (const fs::path& rel : destinationFiles) {
      fs::remove(destination / rel, ec);
      bar.Step();
    }
    bar.Hide();
  }
  // If the new place cannot be opened, the store goes back to the old one but still returns the
  // first error. Only 0 means that the move took effect.
  const int code = Open(toCard);
  if (code != 0) Open(wasOnCard);
  return code;
}

}  // namespace cv::reader
