// Helpers of the store tests: records made in one line, index files built byte by byte, the news stand's sample.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "store/ArticleRecord.h"
#include "update/ScriptRegistry.h"

namespace storetest {

inline std::unique_ptr<cv::store::CArticleRecord> MakeRecord(const std::string& fileName, const std::string& title,
                                                             uint32_t received,
                                                             uint32_t flags = cv::store::kArticleUnread,
                                                             uint32_t lastViewed = 0) {
  auto r = std::make_unique<cv::store::CArticleRecord>();
  r->SetFileNameAndDerived(fileName);
  r->title = title;
  r->receivedTime = received;
  r->lastViewed = lastViewed;
  r->flags = flags;
  return r;
}

// The news stand's sample: five script categories, two of them not shown, and six scripts, one
// disabled. The last script's name is the test's, for the characters the page must escape.
inline std::vector<cv::update::ScriptCategory> NewsStandCategories() {
  std::vector<cv::update::ScriptCategory> categories;
  for (auto [name, id, type, shown] : {std::tuple{"World News", 1, 2, 1}, std::tuple{"Europe", 5, 1, 1},
                                       std::tuple{"Business", 2, 2, 0}, std::tuple{"Asia", 6, 1, 0},
                                       std::tuple{"Technology", 3, 2, 1}}) {
    cv::update::ScriptCategory c;
    c.name = name;
    c.id = id;
    c.type = type;
    c.shown = shown;
    categories.push_back(c);
  }
  return categories;
}
inline std::vector<cv::update::ScriptRecord> NewsStandScripts(const std::string& lastName) {
  std::vector<cv::update::ScriptRecord> scripts;
  for (auto [name, category, enabled] : {std::tuple{"Daily Courier", 1, 1}, std::tuple{"Evening Herald", 1, 0},
                                         std::tuple{"Euro Times", 5, 1}, std::tuple{"Market Watch", 2, 1},
                                         std::tuple{"Byte Weekly", 3, 1}, std::tuple{lastName.c_str(), 3, 1}}) {
    cv::update::ScriptRecord r;
    r.key = name;
    r.name = name;
    r.categoryId = static_cast<uint8_t>(category);
    r.enabled = enabled;
    scripts.push_back(r);
  }
  return scripts;
}

// Little-endian index-file bytes, in the order the test writes them.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& Raw(const std::string& s) {
    data_ += s;
    return *this;
  }
  Bytes& Long(const std::string& s) { return U32(static_cast<uint32_t>(s.size())).Raw(s); }
  Bytes& Short(const std::string& s) { return U8(static_cast<uint8_t>(s.size())).Raw(s); }
  Bytes& Number(uint32_t v) { return U8(4).U32(v); }
  Bytes& Header(uint8_t version, uint8_t sort) { return U8(version).U8(sort).U32(0); }
  const std::string& Str() const { return data_; }
  size_t Size() const { return data_.size(); }

 private:
  std::string data_;
};

}  // namespace storetest
