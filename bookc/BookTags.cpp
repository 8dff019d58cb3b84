// The tag tables, value parsers and the attribute set of paragraph text.
#include "bookc/BookTags.h"

#include "bookc/BookChars.h"
#include "bookc/Utf8Converter.h"
#include "platform/ascii.h"

namespace cv::bookc {

namespace {

// Translates the words of mark-up into the codes and numbers the compiler works with, and gathers
// the attributes of one tag. The lookups walk small tables and ignore case, and a parser returns
// an empty optional for text it cannot read. The attribute set is used in sequence: Begin names
// the tag, Add opens an attribute, and SetValue fills the one last opened. An index to that open
// attribute ties the two calls together, and it is cleared whenever a value should go nowhere.
constexpr unsigned kMsgAttributeTwice = 61256;
constexpr unsigned kMsgTooManyAttributes = 61255;

struct TagRow {
  std::u16string_view name;
  TagCodes codes;
};

// The start code comes first in each pair. The rows of kConsumed refer to tags by that code, so a
// code changed here has to change there too.
constexpr TagRow kTagCodeTable[] = {
    {u"a", {1, 2}},     {u"b", {4, 5}},      {u"img", {22, 3}},  {u"i", {6, 7}},     {u"u", {8, 9}},
    {u"center", {10, 11}}, {u"p", {12, 3}},  {u"br", {13, 3}},   {u"hr", {14, 3}},   {u"ul", {15, 16}},
    {u"ol", {17, 18}},  {u"li", {19, 3}},    {u"font", {20, 21}}, {u"pre", {25, 26}}, {u"devicecode", {33, 3}},
};

struct ConsumedRow {
  uint8_t code;
  std::u16string_view attribute;
};

constexpr ConsumedRow kConsumed[] = {
    {1, u"name"},         {1, u"href"},          {1, u"anch"},       {22, u"src"},        {22, u"alt"},
    {22, u"quality"},     {22, u"width"},        {22, u"height"},    {22, u"border"},     {22, u"align"},
    {22, u"resizewidth"}, {22, u"resizeheight"}, {22, u"smallversion"}, {15, u"type"},   {17, u"start"},
    {17, u"type"},        {19, u"value"},        {19, u"type"},      {20, u"size"},       {20, u"color"},
    {20, u"face"},
};

// The position is the value PictureAlignmentIndex returns, "left" being 1, so entries must not be
// reordered.
constexpr std::u16string_view kAlignments[] = {u"center", u"left",    u"right",    u"top",   u"absmiddle",
                                               u"absbottom", u"texttop", u"baseline", u"bottom"};

struct ColourRow {
  std::u16string_view name;
  uint32_t value;
};

#include "bookc/ColourNames.inc"

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// The lengths are compared first, which lets the loop index both texts by the same counter.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (cv::AsciiLower(a[i]) != cv::AsciiLower(b[i])) return false;
  }
  return true;
}

TagCodes LookupTagCodes(std::u16string_view name) {
  for (const TagRow& r : kTagCodeTable) {
    if (EqualsNoCase(r.name, name)) return r.codes;
  }
  // Every tag name missing from the table shares this one pair.
  return {23, 24};
}

bool IsConsumedAttribute(uint8_t startCode, std::u16string_view attribute) {
  for (const ConsumedRow& r : kConsumed) {
    if (r.code == startCode && EqualsNoCase(r.attribute, attribute)) return true;
  }
  return false;
}

std::optional<uint32_t> PictureAlignmentIndex(std::u16string_view value) {
  for (uint32_t i = 0; i < std::size(kAlignments); ++i) {
    if (EqualsNoCase(kAlignments[i], value)) return i;
  }
  return std::nullopt;
}

// Packs the size into the low 24 bits and marks its sort in the bits above. A relative +2 gives 2
// and a relative -2 gives 0x0F000002, while an absolute size is added to kFontSizeNone.
uint32_t FontSizeCode(int32_t size, bool relative) {
  if (!relative) return kFontSizeNone + (static_cast<uint32_t>(size) & 0xFFFFFF);
  if (size >= 0) return static_cast<uint32_t>(size) & 0xFFFFFF;
  // Widened to 64 bits first, because the lowest 32-bit value has no positive counterpart.
  return 0x0F000000 + (static_cast<uint32_t>(-static_cast<int64_t>(size)) & 0xFFFFFF);
}

size_t ColourNameCount() { return std::size(kColourNameTable); }

std::optional<uint32_t> LookupColourName(std::u16string_view name) {
  for (const ColourRow& r : kColourNameTable) {
    if (EqualsNoCase(r.name, name)) return r.value;
  }
  return std::nullopt;
}

// Tries hexadecimal digits first and falls back to a colour name. "#FF8000" gives 0xFF8000, and an
// empty text gives 0.
std::optional<uint32_t> ParseColour(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && BookIsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == u'#') ++i;
  uint32_t value = 0;
  size_t digits = 0;
  while (i < text.size() && HexDigit(text[i]) >= 0) {
    value = (value << 4) | static_cast<uint32_t>(HexDigit(text[i]));
    ++digits;
    ++i;
  }
  // Something other than a hex digit is left, so the whole text is looked up from its start:
  // "beige" stops at the "i" after two digits were already taken.
  if (i < text.size()) return LookupColourName(text);
  // Two digits are a grey level repeated for all three parts, "80" giving 0x808080.
  if (digits == 2) value = value * 0x010101;
  // Keeps the last six digits, so a colour given in digits can never equal kColourUnset.
  return value & 0xFFFFFF;
}

// Accepts blanks, a sign, a "#" and digits, in that order; anything after the digits refuses the
// text. The relative flag reports that a sign was written, so "+2" and "2" give the same number
// but differ there.
std::optional<int32_t> ParseNumber(std::u16string_view text, bool allowHex, bool* relative) {
  size_t i = 0;
  while (i < text.size() && BookIsSpace(text[i])) ++i;
  bool negative = false;
  bool signed_ = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    signed_ = true;
    negative = text[i] == u'-';
    ++i;
  }
  if (relative != nullptr) *relative = signed_;
  bool hex = false;
  if (i < text.size() && text[i] == u'#') {
    // Where hex is not allowed the "#" is still skipped: "#12" is then 12, and 18 otherwise.
    hex = allowHex;
    ++i;
  }
  if (i == text.size()) {
    // Only an empty text is the number 0; a lone sign or "#" is not a number.
    if (i == 0) return 0;
    return std::nullopt;
  }
  // The limit is tested after each digit, so the 64-bit value cannot overflow however long the
  // text is.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i] - u'0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + d;
    // Numbers of mark-up are sizes and counts; anything past 32 bits is no number here.
    if (value > 0xFFFFFFFFLL) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void CTagAttributeSet::Begin(const std::u16string& name, int line, int column) {
  name_ = name;
  line_ = line;
  column_ = column;
  list_.clear();
  current_.reset();
}

// Repeats are tested before the limit, so a repeat in a full list is still reported as one. It
// returns true, while an attribute beyond the limit returns false.
bool CTagAttributeSet::Add(const std::u16string& name) {
  for (size_t i = 0; i < list_.size(); ++i) {
    if (EqualsNoCase(list_[i].name, name)) {
      Report(true, kMessageWarning, kMsgAttributeTwice, "%s:%s:%s", U16ToUtf8(name_).c_str(),
             U16ToUtf8(name).c_str(), U16ToUtf8(list_[i].value).c_str());
      // With no attribute open, the next SetValue is ignored and the first value stands.
      current_.reset();
      return true;
    }
  }
  if (list_.size() >= kMaxAttributes) {
    Report(true, kMessageWarning, kMsgTooManyAttributes, "%s:%d", U16ToUtf8(name_).c_str(), 6);
    current_.reset();
    return false;
  }
  list_.push_back({name, {}});
  current_ = list_.size() - 1;
  return true;
}

void CTagAttributeSet::SetValue(const std::u16string& value) {
  if (current_) list_[*current_].value = value;
}

// Points into the list, so the result may be used only until the set changes. An attribute added
// without a value gives an empty string, a missing one null.
const std::u16string* CTagAttributeSet::Find(std::u16string_view name) const {
  for (const Attribute& a : list_) {
    if (EqualsNoCase(a.name, name)) return &a.value;
  }
  return nullptr;
}

void CTagAttributeSet::Remove(std::u16string_view name) {
  std::erase_if(list_, [&](const Attribute& a) { return EqualsNoCase(a.name, name); });
  // Erasing shifts the later entries, so the kept index could name the wrong attribute.
  current_.reset();
}

void CTagAttributeSet::Clear() {
  list_.clear();
  current_.reset();
}

}  // namespace cv::bookc
