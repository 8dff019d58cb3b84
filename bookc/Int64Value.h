// CInt64Value: a 64-bit file position or size held as two 32-bit words.
#pragma once

#include <cstdint>

namespace cv::bookc {

// Unsigned for comparison and division, signed when turned into a double.
class CInt64Value {
 public:
  CInt64Value() = default;
  CInt64Value(uint32_t low, uint32_t high) : low_(low), high_(high) {}
  virtual ~CInt64Value() = default;
  CInt64Value(const CInt64Value&) = default;
  CInt64Value& operator=(const CInt64Value&) = default;

  static CInt64Value FromU64(uint64_t v) { return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; }
  uint64_t ToU64() const { return (static_cast<uint64_t>(high_) << 32) | low_; }

  void Set(uint32_t low, uint32_t high) {
    low_ = low;
    high_ = high;
  }
  uint32_t GetLow() const { return low_; }
  uint32_t GetHigh() const { return high_; }

  void Add(const CInt64Value& other);
  void AddU32(uint32_t amount);
  // A divisor of 0 leaves the value as it was.
  void DivideU32(uint32_t divisor);
  double ToDouble() const;

  friend CInt64Value operator-(const CInt64Value& a, const CInt64Value& b);
  friend CInt64Value operator+(const CInt64Value& v, uint32_t amount);
  friend CInt64Value operator+(uint32_t amount, const CInt64Value& v);
  friend bool operator==(const CInt64Value& a, const CInt64Value& b) { return a.ToU64() == b.ToU64(); }
  friend bool operator<(const CInt64Value& a, const CInt64Value& b) { return a.ToU64() < b.ToU64(); }

 private:
  uint32_t low_ = 0;
  uint32_t high_ = 0;
};

}  // namespace cv::bookc
