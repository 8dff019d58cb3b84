// CBookCompiler's paragraph text: characters, tags, end tags, entities and links made from text.
#include <vector>

#include "bookc/BookChars.h"
#include "bookc/BookCompiler.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {

// Stores the paragraph text the lexer hands over, with markup kept as records instead of source. A
// tag or entity is first mirrored as plain text from tagStart on; once complete, its text is cut
// back to that point and a record takes its place. EmitTag does this for both FinishTag and
// LinkMarkedText, and adds link, anchor and image rows to the database. The methods share text_
// and attributes_, so a tag's begin, its attributes and its finish must come in that order.
constexpr unsigned kMsgNotTaken = 61286;
constexpr unsigned kMsgBadValue = 61252;
constexpr unsigned kMsgNotANumber = 61253;

// A scheme-like run (no blank, no ":"), then "://": the link leaves the book.
bool IsExternalAddress(const std::u16string& href) {
  size_t i = 0;
  while (i < href.size() && !BookIsSpace(href[i]) && href[i] != u':') ++i;
  return i > 0 && href.compare(i, 3, u"://") == 0;
}

bool IsOneOf(const std::u16string& value, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) {
    if (EqualsNoCase(value, n)) return true;
  }
  return false;
}

}  // namespace

void CBookCompiler::AppendParagraphChar(char16_t c) {
  // A run of breaks becomes one blank: the first clears lineBreakAllowed_, which stays cleared
  // until some other character arrives. "a\r\n\r\nb" is stored as "a b".
  if (properties_ != nullptr && properties_->skipnewlines && (c == u'\r' || c == u'\n')) {
    if (lineBreakAllowed_) text_.AppendChar(u' ');
    lineBreakAllowed_ = false;
    return;
  }
  lineBreakAllowed_ = true;
  // The marker opens a record in the buffer, so one that occurs in the text is stored as a record
  // of its own; appended raw, it would read as the start of a record.
  if (c == kRecordMarker) {
    text_.AppendRecord(kRecLiteralFF);
    return;
  }
  text_.AppendChar(c);
}

void CBookCompiler::AppendParagraphText(const uint8_t* bytes, size_t count) {
  // Without line breaks or record markers the rules above come down to the buffer's own.
  if (count == 0) return;
  lineBreakAllowed_ = true;
  text_.AppendPlain(bytes, count);
}

void CBookCompiler::BeginTagText() {
  if (text_.tagPending) {
    // A "<" inside a tag: the tag read so far stays as text, a new one may begin here.
    text_.tagStart = text_.lastWasSpecial ? text_.specialPos : text_.Length();
    return;
  }
  text_.tagPending = true;
  lineBreakAllowed_ = true;
  // The "<" may already be in the text; then tagStart points at it and nothing is added. Otherwise
  // it is appended here, so either way the tag's text begins with its "<" at tagStart.
  if (text_.lastWasSpecial && text_.specialPos < text_.Length() && text_.CharAt(text_.specialPos) == u'<') {
    text_.tagStart = text_.specialPos;
    return;
  }
  text_.tagStart = text_.Length();
  text_.AppendChar(u'<');
}

// Follows the rule of BeginTagText with "&". Entities share tagPending and tagStart with tags, so
// only one of the two can be open at a time.
void CBookCompiler::BeginEntityText() {
  if (text_.tagPending) {
    text_.tagStart = text_.lastWasSpecial ? text_.specialPos : text_.Length();
    return;
  }
  text_.tagPending = true;
  lineBreakAllowed_ = true;
  if (text_.lastWasSpecial && text_.specialPos < text_.Length() && text_.CharAt(text_.specialPos) == u'&') {
    text_.tagStart = text_.specialPos;
    return;
  }
  text_.tagStart = text_.Length();
  text_.AppendChar(u'&');
}

void CBookCompiler::CutBackToTagStart() {
  // The check keeps a tagStart beyond the present end from lengthening the text. lastWasSpecial
  // goes too, since specialPos may lie in the part just removed.
  if (text_.tagStart <= text_.Length()) text_.SetLength(text_.tagStart);
  text_.tagPending = false;
  text_.lastWasSpecial = false;
}

int CBookCompiler::FinishTag() {
  const std::u16string& name = attributes_.Name();
  static constexpr struct {
    const char16_t* name;
    int state;
  } kSkipped[] = {{u"head", 6000}, {u"script", 6100}, {u"title", 6200}, {u"style", 6300}};
  for (const auto& s : kSkipped) {
    if (EqualsNoCase(name, s.name)) {
      CutBackToTagStart();
      return s.state;
    }
  }
  if (IsOneOf(name, {u"body", u"html", u"meta"})) {
    CutBackToTagStart();
    return 0;
  }
  // A refused tag has not been cut, so it stays in the paragraph as typed and only the pending
  // mark is cleared. A bad attribute value thus gives two messages: the one naming the attribute
  // and this one.
  if (!EmitTag()) Report(true, kMessageWarning, kMsgNotTaken);
  text_.tagPending = false;
  return 0;
}

// The offset is tagStart and not the current end, because the tag's source text is about to be cut
// and whatever follows will start there.
bool CBookCompiler::InsertAnchor(const std::u16string& name) {
  CSqlStatement st(db_);
  return st.Exec("INSERT INTO tbl_Anchors(Name,ParaID,ParaHeading,Offset,Line,Column) VALUES('%q','%d','%q','%d','%d',"
                 "'%d')",
                 U16ToUtf8(name).c_str(), paragraphNumber_, U16ToUtf8(heading_.value_or(u"")).c_str(),
                 static_cast<int>(text_.tagStart), attributes_.Line(), attributes_.Column());
}

bool CBookCompiler::EmitTag() {
  const std::u16string tag = attributes_.Name();
  const std::string tag8 = U16ToUtf8(tag);
  const uint8_t code = LookupTagCodes(tag).start;
  if (code == kRecUnlistedTag && EqualsNoCase(tag, u"base")) {
    CutBackToTagStart();
    return true;
  }
  // The record is built apart from text_, so a refusal at any point leaves the paragraph
  // untouched. Its bytes are later copied over as they are, so it has to use the same character
  // width as text_.
  CTextBuffer rec;
  rec.Init(sixteenBit_, CTextBuffer::kMinGrowth);
  auto badValue = [&](const char* attribute, const std::u16string& value, const char* allowed) {
    Report(true, kMessageWarning, kMsgBadValue, "%s:%s:%s:%s", tag8.c_str(), attribute, U16ToUtf8(value).c_str(),
           allowed);
    return false;
  };
  auto notNumber = [&](const char* attribute, const std::u16string& value) {
    Report(true, kMessageError, kMsgNotANumber, "%s:%s:%s", tag8.c_str(), attribute, U16ToUtf8(value).c_str());
    return false;
  };
  // A numeric attribute: absent gives the default; present and not a number fails the tag.
  auto number = [&](const char* attribute, int32_t fallback, int32_t& out, bool* relative = nullptr) {
    const std::u16string* v = attributes_.Find(Utf8ToU16(attribute));
    out = fallback;
    if (v == nullptr) return true;
    auto n = ParseNumber(*v, true, relative);
    if (!n) return notNumber(attribute, *v);
    out = *n;
    return true;
  };
  auto listType = [&](char16_t& out) {
    const std::u16string* v = attributes_.Find(u"type");
    out = u'l';
    if (v == nullptr) return true;
    if (v->size() != 1 || std::u16string_view(u"AIail").find((*v)[0]) == std::u16string_view::npos) {
      return badValue("type", *v, "A,a,I,i,l");
    }
    out = (*v)[0];
    return true;
  };

  // A link tag goes one of three ways. An external href is written into the record itself; any
  // other href becomes a tbl_Links row whose id the record carries; a name alone becomes an anchor
  // row and leaves nothing in the text.
  if (code == kRecLinkStart) {
    const std::u16string* href = attributes_.Find(u"href");
    const std::u16string* name = attributes_.Find(u"name");
    if (href == nullptr && name == nullptr) {
      // A bare a tag links to its own paragraph's heading.
      if (!attributes_.Add(u"href")) return false;
      attributes_.SetValue(heading_.value_or(u""));
      href = attributes_.Find(u"href");
      name = nullptr;
    }
    if (href != nullptr) {
      if (IsExternalAddress(*href)) {
        rec.BeginRecord(kRecExternalLink);
        rec.AppendString(*href, true);
      } else {
        CSqlStatement st(db_);
        const std::u16string* anch = attributes_.Find(u"anch");
        const bool ok =
            anch != nullptr
                ? st.Exec("INSERT INTO tbl_Links(HRef,Anchor,Line,Column) VALUES('%q','%q','%d','%d')",
                          U16ToUtf8(*href).c_str(), U16ToUtf8(*anch).c_str(), attributes_.Line(), attributes_.Column())
                : st.Exec("INSERT INTO tbl_Links(HRef,Line,Column) VALUES('%q','%d','%d')", U16ToUtf8(*href).c_str(),
                          attributes_.Line(), attributes_.Column());
        if (!ok) return false;
        rec.BeginRecord(kRecLinkStart);
        rec.AppendNumber(static_cast<uint32_t>(st.GetLastInsertRowId()));
        rec.AppendNumber(0);
        if (name != nullptr && !InsertAnchor(*name)) return false;
      }
    } else {
      if (!InsertAnchor(*name)) return false;
      // InsertAnchor reads the line and column from attributes_, so the clearing has to wait until
      // it is done.
      attributes_.Clear();
      CutBackToTagStart();
      return true;
    }
  } else if (code == kRecListStart) {
    const std::u16string* v = attributes_.Find(u"type");
    char16_t bullet = u'd';
    if (v != nullptr) {
      if (EqualsNoCase(*v, u"circle")) {
        bullet = u'c';
      } else if (EqualsNoCase(*v, u"disc")) {
        bullet = u'd';
      } else if (EqualsNoCase(*v, u"square")) {
        bullet = u's';
      } else {
        return badValue("type", *v, "circle,disc,square");
      }
    }
    rec.BeginRecord(code);
    rec.AppendUnit(bullet);
  } else if (code == kRecOrderedStart) {
    int32_t start = 1;
    char16_t type = u'l';
    if (!number("start", 1, start) || !listType(type)) return false;
    rec.BeginRecord(code);
    rec.AppendUnit(type);
    rec.AppendNumber(static_cast<uint32_t>(start));
  } else if (code == kRecListItem) {
    int32_t value = 0;
    char16_t type = u'l';
    if (!number("value", 0, value) || !listType(type)) return false;
    const bool hasValue = attributes_.Find(u"value") != nullptr;
    const bool hasType = attributes_.Find(u"type") != nullptr;
    rec.BeginRecord(code);
    // The first unit tells which fields follow: 1 for a value, 2 for a type. value=5 with type=a
    // gives 3, then 5, then 'a'; a bare item gives 0 and neither field. An explicit value=0 thus
    // stays distinct from no value.
    rec.AppendUnit(static_cast<char16_t>((hasValue ? 1 : 0) | (hasType ? 2 : 0)));
    if (hasValue) rec.AppendNumber(static_cast<uint32_t>(value));
    if (hasType) rec.AppendUnit(type);
  } else if (code == kRecFontStart) {
    uint32_t sizeCode = kFontSizeNone;
    uint32_t colour = kFontColourNone;
    if (const std::u16string* v = attributes_.Find(u"size")) {
      bool relative = false;
      auto n = ParseNumber(*v, true, &relative);
      if (!n) return notNumber("size", *v);
      sizeCode = FontSizeCode(*n, relative);
    }
    if (const std::u16string* v = attributes_.Find(u"color")) {
      auto c = ParseColour(*v);
      if (!c) return notNumber("color", *v);
      colour = *c;
    }
    const std::u16string* face = attributes_.Find(u"face");
    rec.BeginRecord(code);
    // All three fields are written even when the attributes are absent, with the None codes and an
    // empty face, so a reader can take them by position.
    rec.AppendNumber(sizeCode);
    rec.AppendNumber(colour);
    rec.AppendString(face != nullptr ? *face : std::u16string(), true);
  } else if (code == kRecPicture) {
    uint32_t flags = 2;
    if (const std::u16string* v = attributes_.Find(u"sketch")) {
      if (EqualsNoCase(*v, u"yes")) {
        flags = 3;
      } else if (!EqualsNoCase(*v, u"no")) {
        return badValue("sketch", *v, "yes,no");
      }
    }
    int32_t resizeWidth = 0, resizeHeight = 0, width = 0, height = 0, border = 0;
    if (!number("resizewidth", 0, resizeWidth) || !number("resizeheight", 0, resizeHeight)) return false;
    if (!number("width", 0, width) || !number("height", 0, height) || !number("border", 0, border)) return false;
    uint32_t align = 0;
    if (const std::u16string* v = attributes_.Find(u"align")) {
      auto a = PictureAlignmentIndex(*v);
      if (!a) return badValue("align", *v, "center,left,right,top,absmiddle,absbottom,texttop,baseline,bottom");
      align = *a;
    }
    // The row goes in only once the whole tag is known to be good: a refused tag leaves none.
    uint32_t rowId = 0xFFFFFFFF;
    if (const std::u16string* src = attributes_.Find(u"src")) {
      CSqlStatement st(db_);
      if (!st.Exec("INSERT INTO tbl_Images(Src,Flags,ResizeWidth,ResizeHeight,Line,Column) VALUES('%q','%d','%d','%d',"
                   "'%d','%d')",
                   U16ToUtf8(*src).c_str(), static_cast<int>(flags), resizeWidth, resizeHeight, attributes_.Line(),
                   attributes_.Column())) {
        return false;
      }
      rowId = static_cast<uint32_t>(st.GetLastInsertRowId());
    }
    const std::u16string* alt = attributes_.Find(u"alt");
    rec.BeginRecord(code);
    // Without src no image row exists, and the record carries 0xFFFFFFFF in place of an id.
    rec.AppendNumber(rowId);
    rec.AppendNumber(static_cast<uint32_t>(width));
    rec.AppendNumber(static_cast<uint32_t>(height));
    rec.AppendNumber(static_cast<uint32_t>(border));
    rec.AppendNumber(align);
    rec.AppendString(alt != nullptr ? *alt : std::u16string(), true);
  } else if (code == kRecUnlistedTag) {
    rec.BeginRecord(code);
    rec.AppendString(tag, true);
  } else {
    rec.BeginRecord(code);
  }
  std::vector<CTagAttributeSet::Attribute> extras;
  for (const auto& a : attributes_.Attributes()) {
    // Attributes without a field of their own in this record are kept as name and value pairs
    // after the fixed fields.
    if (!IsConsumedAttribute(code, a.name)) extras.push_back(a);
  }
  for (const auto& a : extras) {
    rec.AppendString(a.name, true);
    rec.AppendString(a.value, true);
  }
  rec.EndRecord();
  // The record is complete, so the tag's source can give way to it. The cut comes first because
  // the record has to start at tagStart.
  CutBackToTagStart();
  text_.Append(rec.Data(), rec.Length());
  return true;
}

void CBookCompiler::AddEndTag(const std::u16string& name) {
  CutBackToTagStart();
  if (IsOneOf(name, {u"body", u"html"})) return;
  const uint8_t end = LookupTagCodes(name).end;
  switch (end) {
    case kRecLinkEnd:
    case kRecBoldEnd:
    case kRecItalicEnd:
    case kRecUnderlineEnd:
    case kRecCentreEnd:
    case kRecListEnd:
    case kRecOrderedEnd:
    case kRecFontEnd:
    case kRecPreEnd:
      text_.AppendRecord(end);
      return;
    default:
      // An end tag that has no code in the list above keeps its name in the record instead.
      text_.BeginRecord(kRecEndTag);
      text_.AppendString(name, false);
      text_.EndRecord();
  }
}

void CBookCompiler::AddEntity(const std::u16string& name) {
  if (name.empty()) return;
  bool relative = false;
  auto n = ParseNumber(name, false, &relative);
  CutBackToTagStart();
  // A number marked relative is not taken as a character number; it falls through the names below
  // and ends as an unlisted entity.
  if (n && !relative) {
    text_.BeginRecord(kRecNumericEntity);
    text_.AppendNumber(static_cast<uint32_t>(*n));
    text_.EndRecord();
  } else if (EqualsNoCase(name, u"lt")) {
    text_.AppendRecord(kRecLt);
  } else if (EqualsNoCase(name, u"gt")) {
    text_.AppendRecord(kRecGt);
  } else if (EqualsNoCase(name, u"nbsp")) {
    text_.AppendRecord(kRecNbsp);
  } else if (EqualsNoCase(name, u"amp")) {
    text_.AppendRecord(kRecAmp);
  } else {
    text_.BeginRecord(kRecUnlistedEntity);
    text_.AppendString(name, false);
    text_.EndRecord();
  }
}

void CBookCompiler::MarkLinkEnd() {
  // The "<" that ended the link text has been mirrored already.
  const uint32_t len = text_.Length();
  // Steps back over that one character. With a length of 40 and 2 bytes a character the end is 38;
  // a text shorter than one character gives 0, which avoids an unsigned wrap.
  linkEnd_ = len >= text_.CharSize() ? len - text_.CharSize() : 0;
}

void CBookCompiler::LinkMarkedText() {
  if (linkStart_ >= linkEnd_ || linkEnd_ > text_.Length()) return;
  // EmitTag cuts the text back and appends the link record, so the bytes are copied beforehand and
  // put back after it. The raw copy keeps any records inside the link text, while linkText serves
  // as the href.
  const std::vector<uint8_t> raw(text_.Data() + linkStart_, text_.Data() + linkEnd_);
  const std::u16string linkText = text_.Substring(linkStart_, linkEnd_);
  if (!attributes_.Add(u"href")) return;
  attributes_.SetValue(linkText);
  if (!EmitTag()) {
    Report(true, kMessageWarning, kMsgNotTaken);
    text_.tagPending = false;
    return;
  }
  text_.Append(raw.data(), static_cast<uint32_t>(raw.size()));
  text_.AppendRecord(kRecLinkEnd);
}

}  // namespace cv::bookc
