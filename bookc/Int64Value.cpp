// CInt64Value arithmetic.
#include "bookc/Int64Value.h"

namespace cv::bookc {

// The sum is formed on the joined 64-bit value, so a carry crosses between the words: low
// 0xFFFFFFFF, high 0 plus 1 gives low 0, high 1.
void CInt64Value::Add(const CInt64Value& other) { *this = FromU64(ToU64() + other.ToU64()); }

void CInt64Value::AddU32(uint32_t amount) { *this = FromU64(ToU64() + amount); }

void CInt64Value::DivideU32(uint32_t divisor) {
  if (divisor != 0) *this = FromU64(ToU64() / divisor);
}

// The signed cast makes a wrapped difference negative again: 3 - 5 gives -2.0.
double CInt64Value::ToDouble() const { return static_cast<double>(static_cast<int64_t>(ToU64())); }

CInt64Value operator-(const CInt64Value& a, const CInt64Value& b) { return CInt64Value::FromU64(a.ToU64() - b.ToU64()); }

CInt64Value operator+(const CInt64Value& v, uint32_t amount) {
  CInt64Value r = v;
  r.AddU32(amount);
  return r;
}

CInt64Value operator+(uint32_t amount, const CInt64Value& v) { return v + amount; }

}  // namespace cv::bookc
