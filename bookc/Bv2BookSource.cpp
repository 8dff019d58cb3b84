// CBv2BookSource: the entries of a BV2 book served character by character as book mark-up.
#include "bookc/Bv2BookSource.h"

#include "bookc/SourceText.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

// Turns a book into one stream of characters, building the mark-up of one entry at a time in
// current_ and refilling it when position_ reaches the end. Open verifies the entries and scans
// their texts before the first GetChar, because the scan decides whether bytes are decoded as
// UTF-8. Seek returns to the first entry and keeps the book open.
CBv2BookSource::~CBv2BookSource() { Close(); }

bool CBv2BookSource::IsEof() {
  return !pushBack_ && position_ >= current_.size() && entry_ >= reader_.GetEntryCount();
}

bool CBv2BookSource::GetChar(char16_t& c, bool& pushedBack) {
  if (pushBack_) {
    pushBack_ = false;
    c = last_;
    pushedBack = true;
    return true;
  }
  pushedBack = false;
  if (pendingLow_ != 0) {
    c = last_ = pendingLow_;
    pendingLow_ = 0;
    return true;
  }
  if (position_ >= current_.size()) {
    if (!reader_.IsOpen() || entry_ >= reader_.GetEntryCount()) return false;
    current_.clear();
    // Goes out once per pass, ahead of the first entry, and again after Seek.
    if (entry_ == 0) current_ = "<meta> skipnewlines=yes </meta>\n";
    std::string heading;
    current_ += "<new>";
    // Open checked every entry; a book changed underneath ends here.
    if (!reader_.GetHeading(entry_, heading)) return false;
    current_ += heading;
    current_ += '\n';
    if (!reader_.GetEntryHtml(entry_, current_)) return false;
    current_ += '\n';
    ++entry_;
    position_ = 0;
  }
  const auto* at = reinterpret_cast<const uint8_t*>(current_.data()) + position_;
  // Bytes below 0x80 are the same in UTF-8, so they skip the decoder.
  if (utf8_ && *at >= 0x80) {
    const auto* end = reinterpret_cast<const uint8_t*>(current_.data()) + current_.size();
    const char32_t code = NextUtf8(at, end);
    position_ = static_cast<size_t>(at - reinterpret_cast<const uint8_t*>(current_.data()));
    c = CompilerChar(code, wide_, pendingLow_);
  } else {
    // Through uint8_t, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    c = static_cast<char16_t>(static_cast<uint8_t>(current_[position_++]));
  }
  last_ = c;
  return true;
}

bool CBv2BookSource::Seek() {
  current_.clear();
  entry_ = 0;
  position_ = 0;
  pushBack_ = false;
  pendingLow_ = 0;
  return true;
}

void CBv2BookSource::Close() {
  Seek();
  reader_.Close();
  utf8_ = needsWide_ = false;
}

bool CBv2BookSource::Open(const std::u16string& path) {
  Close();
  openResult_ = reader_.Open(U16ToUtf8(path), CBv2BookReader::kModeReadOnly);
  if (openResult_ != kBv2Opened) return false;
  if (!reader_.Verify()) {
    openResult_ = kBv2Unsupported;
    reader_.Close();
    return false;
  }
  // The texts decide how the book is read, so they are looked over once before any is given.
  CSourceTextScan scan;
  std::string text;
  for (uint32_t i = 0; i < reader_.GetEntryCount(); ++i) {
    text.clear();
    if (!reader_.GetHeading(i, text)) break;
    // Newlines are placed as in GetChar, so the scan sees heading and text kept apart in the same
    // way.
    text += '\n';
    if (!reader_.GetEntryHtml(i, text)) break;
    text += '\n';
    scan.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  utf8_ = scan.IsUtf8();
  needsWide_ = scan.NeedsWideCharacters();
  return true;
}

}  // namespace cv::bookc
