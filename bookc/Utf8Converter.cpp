// UTF-16 <-> UTF-8 conversion with the strict and lenient treatment of bad input callers rely on.
#include "bookc/Utf8Converter.h"

#include "platform/ascii.h"

#include <cstring>

namespace cv::bookc {

namespace {

// Converts between UTF-16 and UTF-8 and holds owned text results. The two Convert functions do the
// work: they advance the caller's pointers and stop in front of the first character they cannot
// handle, so a caller can resume or repair from there. Utf8ToU16 and U16ToUtf8 repair and go on,
// while CUtf8Converter gives up with null. COwnedString keeps a text in one of the two widths and
// compares it.
constexpr char32_t kReplacement = 0xFFFD;

int Utf8LengthOf(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Fills the bytes from last to first, six bits at a time, and what is left joins the lead mark.
// U+20AC with n = 3 gives AC, then 82, then E2. The caller must supply the matching n and the
// room.
void PutUtf8(char32_t c, int n, uint8_t* out) {
  static constexpr uint8_t kLead[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<uint8_t>(kLead[n] | c);
}

// Judges by the lead byte alone: a stray continuation byte counts as 0 and the old five- and
// six-byte forms as 4 and 5. IsLegalUtf8 has to reject these afterwards.
int TrailingBytesFor(uint8_t lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

}  // namespace

int ConvertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd,
                       int flags) {
  while (source < sourceEnd) {
    const char16_t* start = source;
    char32_t c = *source++;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Exhausted in both modes, not illegal, because the low half may come with the next piece of
      // text.
      if (source >= sourceEnd) {
        source = start;
        return kSourceExhausted;
      }
      char32_t low = *source;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // The second unit is consumed only when it completes a pair. In lenient mode an unpaired
        // high surrogate is encoded alone and the unit after it is read afresh.
        ++source;
      } else if (flags == kStrictConversion) {
        source = start;
        return kSourceIllegal;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF && flags == kStrictConversion) {
      source = start;
      return kSourceIllegal;
    }
    int n = Utf8LengthOf(c);
    // Checked before anything is written, so the target never ends in part of a character.
    if (targetEnd - target < n) {
      source = start;
      return kTargetExhausted;
    }
    PutUtf8(c, n, target);
    target += n;
  }
  return kConversionOk;
}

bool IsLegalUtf8(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < 1 || length > 4) return false;
  // Starts at the third byte, since the range of the second depends on the lead byte.
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
  }
  if (length >= 2) {
    uint8_t b = bytes[1];
    if (b > 0xBF) return false;
    // The limits for E0 and F0 shut out over-long forms, the one for F4 codes above U+10FFFF.
    // Encoded surrogates (ED A0 to ED BF) pass and are left to the caller.
    switch (bytes[0]) {
      case 0xE0: if (b < 0xA0) return false; break;
      case 0xF0: if (b < 0x90) return false; break;
      case 0xF4: if (b > 0x8F) return false; break;
      default: if (b < 0x80) return false;
    }
  }
  return !(bytes[0] >= 0x80 && bytes[0] < 0xC2) && bytes[0] <= 0xF4;
}

int ConvertUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, char16_t*& target, char16_t* targetEnd,
                       int flags) {
  while (source < sourceEnd) {
    int extra = TrailingBytesFor(*source);
    // The character needs extra + 1 bytes; source has not moved yet, so it stays at the lead byte.
    if (extra >= sourceEnd - source) return kSourceExhausted;
    if (!IsLegalUtf8(source, static_cast<size_t>(extra) + 1)) return kSourceIllegal;
    const uint8_t* start = source;
    char32_t c = extra == 0 ? *source : (*source & (0x3F >> extra));
    ++source;
    for (int i = 0; i < extra; ++i) c = (c << 6) | (*source++ & 0x3F);
    if (target >= targetEnd) {
      source = start;
      return kTargetExhausted;
    }
    // Surrogates written as UTF-8 arrive here: strict mode stops at them, lenient mode puts one
    // U+FFFD for the whole three-byte sequence.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      if (flags == kStrictConversion) {
        source = start;
        return kSourceIllegal;
      }
      *target++ = static_cast<char16_t>(kReplacement);
    } else if (c > 0xFFFF) {
      // One free unit is certain by now, but a pair needs two; writing half of it would split the
      // character.
      if (targetEnd - target < 2) {
        source = start;
        return kTargetExhausted;
      }
      c -= 0x10000;
      *target++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *target++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *target++ = static_cast<char16_t>(c);
    }
  }
  return kConversionOk;
}

std::u16string Utf8ToU16(std::string_view utf8) {
  // One unit per byte is enough: four bytes give at most two units and a bad byte gives one. The
  // target therefore cannot run out, and a stop means a bad sequence.
  std::u16string out(utf8.size(), u'\0');
  const uint8_t* src = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = src + utf8.size();
  char16_t* dst = out.data();
  while (src < end) {
    int r = ConvertUtf8ToUtf16(src, end, dst, out.data() + out.size(), kLenientConversion);
    if (r == kConversionOk) break;
    // Bad or cut-off sequence: one replacement character per offending byte.
    *dst++ = static_cast<char16_t>(kReplacement);
    // Only one byte is skipped and decoding resumes at the next, so a text ending in E2 82 yields
    // two replacement characters.
    ++src;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

std::string U16ToUtf8(std::u16string_view utf16) {
  // Three bytes per unit is the upper bound, as a surrogate pair takes four bytes for two units.
  std::string out(utf16.size() * 3, '\0');
  const char16_t* src = utf16.data();
  const char16_t* end = src + utf16.size();
  uint8_t* base = reinterpret_cast<uint8_t*>(out.data());
  uint8_t* dst = base;
  while (src < end) {
    int r = ConvertUtf16ToUtf8(src, end, dst, base + out.size(), kLenientConversion);
    if (r == kConversionOk) break;
    // Only a high surrogate at the very end stops a lenient conversion: encode it alone.
    PutUtf8(*src, 3, dst);
    dst += 3;
    ++src;
  }
  out.resize(static_cast<size_t>(dst - base));
  return out;
}

const char* CUtf8Converter::ToUtf8(const char16_t* text) {
  utf8_.reset();
  if (text == nullptr) return nullptr;
  size_t length = std::char_traits<char16_t>::length(text);
  size_t room = (length + 1) * 3;
  auto buffer = std::make_unique<char[]>(room);
  const char16_t* src = text;
  uint8_t* dst = reinterpret_cast<uint8_t*>(buffer.get());
  // The NUL is converted along with the text, which ends the result. It also means a high
  // surrogate at the end has a unit after it and is encoded alone instead of stopping the
  // conversion.
  if (ConvertUtf16ToUtf8(src, text + length + 1, dst, dst + room, kLenientConversion) != kConversionOk) {
    return nullptr;
  }
  utf8_ = std::move(buffer);
  return utf8_.get();
}

std::unique_ptr<char[]> CUtf8Converter::ToUtf8Copy(const char16_t* text) {
  const char* converted = ToUtf8(text);
  if (converted == nullptr) return nullptr;
  size_t n = std::strlen(converted) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), converted, n);
  return copy;
}

const char16_t* CUtf8Converter::ToUtf16(const char* text) {
  utf16_.reset();
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto buffer = std::make_unique<char16_t[]>(length + 1);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text);
  char16_t* dst = buffer.get();
  // Malformed UTF-8 makes the whole result null, unlike in Utf8ToU16; lenient mode forgives only
  // encoded surrogates.
  if (ConvertUtf8ToUtf16(src, src + length + 1, dst, dst + length + 1, kLenientConversion) != kConversionOk) {
    return nullptr;
  }
  utf16_ = std::move(buffer);
  return utf16_.get();
}

void COwnedString::Clear() {
  // Both widths are dropped before an assignment, so at most one of them is ever set.
  wide_.reset();
  narrow_.reset();
}

void COwnedString::AssignWide(const char16_t* text) {
  Clear();
  if (text != nullptr && *text != 0) wide_.emplace(text);
}

void COwnedString::AssignNarrow(const char* text) {
  Clear();
  if (text != nullptr && *text != 0) narrow_.emplace(text);
}

int COwnedString::CompareWide(const COwnedString& other) const {
  // With a text missing, the difference decides: -1 when only the left is missing, 1 when only the
  // right is, 0 when both are.
  if (!wide_ || !other.wide_) return (wide_ ? 1 : 0) - (other.wide_ ? 1 : 0);
  auto fold = [](char16_t c) { return cv::AsciiLower(c); };
  const std::u16string& a = *wide_;
  const std::u16string& b = *other.wide_;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int d = static_cast<int>(fold(a[i])) - static_cast<int>(fold(b[i]));
    if (d != 0) return d;
  }
  // Equal up to the shorter length: the shorter text sorts first.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool COwnedString::LessNarrow(const COwnedString& other) const {
  if (!narrow_) return true;
  if (!other.narrow_) return false;
  // std::string compares as unsigned char through char_traits<char>.
  return *narrow_ < *other.narrow_;
}

}  // namespace cv::bookc
