// UTF-8, UTF-16 and Windows-1252 conversions.
#include "platform/rapi/TextCodec.h"

#include <algorithm>

#include "platform/Utf8Text.h"

namespace cv::rapi {

// Converts text between UTF-8, UTF-16 and the 8-bit code page, and checks UTF-8 either whole or
// piece by piece. The conversions report no error: what cannot be decoded or mapped becomes U+FFFD
// or '?'. The two DesktopText functions run IsUtf8 first and pick the decoder by its answer.
// Utf8Checker carries an unfinished sequence from one Feed to the next, so Finish has to be called
// after the last piece to get the verdict.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the text keeps cp at U+FFFD and consumes only its lead
      // byte; the bytes left over are then decoded one by one.
      if (i + len > text.size()) {
        len = 1;
      } else {
        // The mask keeps the payload bits of the lead byte. For E2 82 AC, len is 3, so E2 & 0x0F
        // gives 2, then 0x82, then 0x20AC, the euro sign.
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          unsigned char d = static_cast<unsigned char>(text[i + k]);
          if ((d & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh
            // and not lost.
            len = 1;
            break;
          }
          cp = (cp << 6) | (d & 0x3F);
        }
      }
    }
    i += len;
    // Beyond the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string CodePageToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    out += static_cast<char16_t>(Windows1252Char(c));
  }
  return out;
}

std::string Utf16ToCodePage(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out += char(c);
      continue;
    }
    char mapped = '?';
    // Only 0x80 to 0x9F need a search, because the other codes of the page equal their Unicode
    // values.
    for (int i = 0x80; i < 0xA0; ++i)
      if (Windows1252Char(static_cast<unsigned char>(i)) == c) mapped = char(i);
    out += mapped;
  }
  return out;
}

bool IsUtf8(std::string_view text) { return cv::IsUtf8(text); }

void Utf8Checker::Feed(std::string_view piece) {
  if (!ok_ || piece.empty()) return;
  std::string joined;
  if (!carry_.empty()) {
    // The carry holds at least one byte and a sequence has at most four, so three more bytes are
    // enough.
    joined = carry_ + std::string(piece.substr(0, std::min<size_t>(piece.size(), 3)));
    // The carried sequence is finished by the first bytes of this piece (or the piece ends first).
    const auto lead = static_cast<unsigned char>(joined[0]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (joined.size() < len) {
      carry_ = joined;
      return;
    }
    if (!IsUtf8(std::string_view(joined).substr(0, len))) {
      ok_ = false;
      return;
    }
    // Drops only the bytes that completed the sequence: with E2 82 carried and AC 41 fed, one byte
    // goes and 41 is left to check.
    piece.remove_prefix(len - carry_.size());
    carry_.clear();
  }
  // A sequence that starts in the last three bytes and runs past the end is kept for the next piece.
  size_t cut = piece.size();
  // Steps back over continuation bytes to the last lead byte. A piece ending in E2 82 finds E2 at
  // back 2 with len 3, so both bytes are held over.
  for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len > back) cut = piece.size() - back;
    break;
  }
  if (!IsUtf8(piece.substr(0, cut))) {
    ok_ = false;
    return;
  }
  carry_.assign(piece.substr(cut));
}

// Resets the state as well, so the same checker can start on another text.
bool Utf8Checker::Finish() {
  const bool ok = ok_ && carry_.empty();
  carry_.clear();
  ok_ = true;
  return ok;
}

std::u16string DesktopTextToUtf16(std::string_view text) {
  return IsUtf8(text) ? Utf8ToUtf16(text) : CodePageToUtf16(text);
}

std::string DesktopTextToUtf8(std::string_view text) {
  return IsUtf8(text) ? std::string(text) : Utf16ToUtf8(CodePageToUtf16(text));
}

std::u16string Utf16FromBytes(const uint8_t* bytes, size_t size) {
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

std::string Utf16Bytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = char(text[i] & 0xFF);
    out[2 * i + 1] = char(text[i] >> 8);
  }
  return out;
}

}  // namespace cv::rapi
