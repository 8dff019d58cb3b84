// CBv2BookSource: the entries of a BV2 book served character by character as book mark-up.
#include "bookc/Bv2BookSource.h"

#include "bookc/Utf8Converter.h"

namespace cv::bookc {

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
  if (position_ >= current_.size()) {
    if (!reader_.IsOpen() || entry_ >= reader_.GetEntryCount()) return false;
    current_.clear();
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
  c = static_cast<char16_t>(static_cast<uint8_t>(current_[position_++]));
  last_ = c;
  return true;
}

bool CBv2BookSource::Seek() {
  current_.clear();
  entry_ = 0;
  position_ = 0;
  pushBack_ = false;
  return true;
}

void CBv2BookSource::Close() {
  Seek();
  reader_.Close();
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
  return true;
}

}  // namespace cv::bookc
