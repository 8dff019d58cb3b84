// The desktop side of the article stream as tests record it: command bytes built item by item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cv::test {

// The numbers start at 0 and the texts empty, so a test sets just the fields it cares about.
struct SyncArticleItem {
  uint32_t id = 0, readFlag = 0, received = 0, articleDate = 0, readTime = 0;
  std::string title, icon, logo, author, source, primaryCategory, secondaryCategory, region, body;
};

class CommandBytes {
 public:
  // Low byte first, whatever the machine's own order: 0x1234 becomes 34 12 00 00.
  CommandBytes& Dword(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_ += char((v >> (8 * i)) & 0xFF);
    return *this;
  }
  // The length counts bytes and no terminator follows: "tiny" becomes 04 00 00 00 and four
  // characters.
  CommandBytes& Text(const std::string& s) {
    Dword(uint32_t(s.size()));
    bytes_ += s;
    return *this;
  }
  CommandBytes& Block(const std::string& s) { return Text(s); }
  CommandBytes& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  // Command 17 with its record, closed by 18.
  CommandBytes& Article(const SyncArticleItem& a) {
    // The fields carry no tags, so the reader knows them by this order alone.
    Dword(17).Dword(a.id).Dword(a.readFlag).Dword(a.received).Dword(a.articleDate).Dword(a.readTime);
    for (const std::string* s : {&a.title, &a.icon, &a.logo, &a.author, &a.source, &a.primaryCategory,
                                 &a.secondaryCategory, &a.region, &a.body})
      Text(*s);
    return Dword(18);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Undoes Dword. One to three bytes left at the end are dropped: 10 bytes give two values.
inline std::vector<uint32_t> Dwords(const std::string& bytes) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    // The step through uint8_t keeps a char of 0x80 or above from spreading its sign into the
    // higher bytes.
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i + size_t(k)])) << (8 * k);
    out.push_back(v);
  }
  return out;
}

}  // namespace cv::test
