// Tags and entities of paragraph text: the tag code table, consumed attributes, picture
// alignment, font size codes, colour names, number and colour parsing, and CTagAttributeSet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bookc/MessageSink.h"

namespace cv::bookc {

struct TagCodes {
  uint8_t start;
  uint8_t end;  // 3: no end record of its own
};

// Case-insensitive; an unlisted name gives {23, 24}.
TagCodes LookupTagCodes(std::u16string_view name);
// Whether the tag of this start code uses the attribute itself (it is then no extra attribute).
bool IsConsumedAttribute(uint8_t startCode, std::u16string_view attribute);
// center 0, left 1, right 2, top 3, absmiddle 4, absbottom 5, texttop 6, baseline 7, bottom 8.
std::optional<uint32_t> PictureAlignmentIndex(std::u16string_view value);

constexpr uint32_t kFontSizeNone = 0xF0000000;
constexpr uint32_t kFontColourNone = 0xFF000000;
// size as parsed: "+N" relative up, "-N" relative down (value negative), "N" absolute.
uint32_t FontSizeCode(int32_t size, bool relative);

// 0xRRGGBB of a colour name (first match of the table, case-insensitive), or nothing.
std::optional<uint32_t> LookupColourName(std::u16string_view name);
size_t ColourNameCount();
// Hexadecimal with an optional "#" ("#80" is the grey 0x808080), else a colour name.
std::optional<uint32_t> ParseColour(std::u16string_view text);
// Decimal, or hexadecimal after "#" when allowHex; relative tells a leading sign.
std::optional<int32_t> ParseNumber(std::u16string_view text, bool allowHex, bool* relative = nullptr);

bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// The tag being read: its name, where the name was read, and up to seven attributes in
// the order written. A repeated attribute keeps its first value.
class CTagAttributeSet : public CMessageSink {
 public:
  static constexpr size_t kMaxAttributes = 7;

  struct Attribute {
    std::u16string name;
    std::u16string value;
  };

  void Begin(const std::u16string& name, int line, int column);
  bool Add(const std::u16string& name);
  void SetValue(const std::u16string& value);
  const std::u16string* Find(std::u16string_view name) const;
  void Remove(std::u16string_view name);
  void Clear();

  const std::u16string& Name() const { return name_; }
  int Line() const { return line_; }
  int Column() const { return column_; }
  const std::vector<Attribute>& Attributes() const { return list_; }

 private:
  std::u16string name_;
  int line_ = 0;
  int column_ = 0;
  std::vector<Attribute> list_;
  // The attribute SetValue fills; none after a repeated name, so its value is dropped.
  std::optional<size_t> current_;
};

}  // namespace cv::bookc
