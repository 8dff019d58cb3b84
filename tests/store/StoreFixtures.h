// Helpers of the store tests: records made in one line and index files built byte by byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/ArticleRecord.h"

namespace storetest {

inline std::unique_ptr<CArticleRecord> MakeRecord(const std::string& fileName, const std::string& title,
                                                  uint32_t received, uint32_t flags = kArticleUnread,
                                                  uint32_t lastViewed = 0) {
  auto r = std::make_unique<CArticleRecord>();
  r->SetFileNameAndDerived(fileName);
  r->title = title;
  r->receivedTime = received;
  r->lastViewed = lastViewed;
  r->flags = flags;
  return r;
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
