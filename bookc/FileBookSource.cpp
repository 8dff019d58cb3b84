// CFileBookSource: buffered reading with text-mode line ends and columns.
#include "bookc/FileBookSource.h"

#include <sys/stat.h>

#include <cstring>

#include "bookc/SourceText.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

FilePtr OpenFileWide(const char16_t* path, const char16_t* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  // Text mode means nothing to the C library here: the readers fold line ends themselves.
  std::string narrowMode;
  for (const char16_t* m = mode; *m != 0; ++m) {
    if (*m != u't') narrowMode += static_cast<char>(*m & 0x7F);
  }
  return FilePtr(std::fopen(U16ToUtf8(path).c_str(), narrowMode.c_str()));
}

CFileBookSource::CFileBookSource() : buffer_(std::make_unique<uint8_t[]>(kBufferSize)) {}

CFileBookSource::~CFileBookSource() { Close(); }

bool CFileBookSource::Open(const std::u16string& path) {
  Close();
  FilePtr file = OpenFileWide(path.c_str(), u"rt");
  if (!file) return false;
  // The C library opens a folder for reading, and the file system then reports a huge size for it.
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  long end = std::ftell(file.get());
  if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  file_ = std::move(file);
  size_ = static_cast<uint64_t>(end);
  if (!ScanEncoding()) {
    Close();
    return false;
  }
  return Seek();
}

bool CFileBookSource::ScanEncoding() {
  CSourceTextScan scan;
  while (Refill()) scan.Feed(buffer_.get(), count_);
  utf8_ = scan.IsUtf8();
  needsWide_ = scan.NeedsWideCharacters();
  return std::ferror(file_.get()) == 0;
}

void CFileBookSource::Close() {
  file_.reset();
  bufferStart_ = 0;
  size_ = 0;
  line_ = 0;
  column_ = 0;
  index_ = 0;
  count_ = 0;
  last_ = 0;
  pushedBack_ = false;
  atEnd_ = false;
  utf8_ = false;
  needsWide_ = false;
  pendingLow_ = 0;
}

bool CFileBookSource::Seek() {
  if (!file_) return false;
  std::fseek(file_.get(), 0, SEEK_SET);
  std::clearerr(file_.get());
  bufferStart_ = 0;
  index_ = 0;
  count_ = 0;
  line_ = 1;
  column_ = 0;
  pushedBack_ = false;
  atEnd_ = false;
  pendingLow_ = 0;
  if (utf8_ && Refill() && count_ >= 3 && buffer_[0] == 0xEF && buffer_[1] == 0xBB && buffer_[2] == 0xBF) {
    index_ = 3;  // the byte-order mark is no character of the text
  }
  return true;
}

bool CFileBookSource::IsEof() {
  if (!file_) return true;
  if (pushedBack_ || pendingLow_ != 0 || index_ < count_) return false;
  return atEnd_;
}

bool CFileBookSource::Refill() {
  if (atEnd_) return false;
  bufferStart_ += count_;
  index_ = 0;
  count_ = std::fread(buffer_.get(), 1, kBufferSize, file_.get());
  if (count_ == 0) atEnd_ = true;  // a read error ends the input like the end of the file
  return count_ > 0;
}

bool CFileBookSource::NextByte(uint8_t& b) {
  if (index_ == count_ && !Refill()) return false;
  b = buffer_[index_++];
  return true;
}

size_t CFileBookSource::TakePlainText(const uint8_t*& run) {
  run = nullptr;
  if (!file_ || pushedBack_ || pendingLow_ != 0 || (index_ == count_ && !Refill())) return 0;
  const uint8_t* from = buffer_.get() + index_;
  const uint8_t* end = buffer_.get() + count_;
  const uint8_t* p = from;
  while (p != end) {
    const uint8_t b = *p;
    if (b == '<' || b == '&' || b == '\n' || b == '\r' || b == '\t' || b == 0xFF || (utf8_ && b >= 0x80)) break;
    ++p;
  }
  const size_t n = static_cast<size_t>(p - from);
  if (n == 0) return 0;
  index_ += n;
  column_ += static_cast<int>(n);
  last_ = p[-1];
  run = from;
  return n;
}

bool CFileBookSource::GetChar(char16_t& c, bool& pushedBack) {
  if (!file_) return false;
  if (pushedBack_) {
    c = last_;
    pushedBack_ = false;
    pushedBack = true;
    return true;
  }
  pushedBack = false;
  if (pendingLow_ != 0) {
    c = last_ = pendingLow_;
    pendingLow_ = 0;
    return true;  // the second half of one character: the column counted it already
  }
  uint8_t b = 0;
  if (!NextByte(b)) return false;
  if (utf8_ && b >= 0x80) {
    c = CompilerChar(ReadUtf8(b), wide_, pendingLow_);
    last_ = c;
    ++column_;
    return true;
  }
  if (b == '\r') {
    // CR LF reads as one line feed; a lone CR stays a CR (and still breaks the line).
    if (index_ < count_ || Refill()) {
      if (buffer_[index_] == '\n') {
        ++index_;
        b = '\n';
      }
    }
  }
  c = b == 0xFF ? u' ' : static_cast<char16_t>(b);  // 0xFF marks records in paragraph text
  last_ = c;
  if (b == '\n' || b == '\r') {
    ++line_;
    column_ = 0;
  } else if (b == '\t') {
    column_ += 4;
  } else {
    ++column_;
  }
  return true;
}

// The rest of a character whose first byte is lead. Open found the file well-formed; a file
// changed since gives U+FFFD for a sequence it broke.
char32_t CFileBookSource::ReadUtf8(uint8_t lead) {
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t code = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (index_ == count_ && !Refill()) return 0xFFFD;
    const uint8_t b = buffer_[index_];
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    ++index_;
    code = code << 6 | (b & 0x3F);
  }
  return code;
}

}  // namespace cv::bookc
