// CDeviceStoreWriter: the article files (bodies, pictures, icons, logos), each named only through the safe-name check.
#include <sys/stat.h>

#include <cstdio>

#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

namespace {

bool IsReadableFile(const std::filesystem::path& file) {
  if (file.empty()) return false;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  struct stat st{};
  bool regular = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(f);
  return regular;
}

std::string Format(const char* format, uint32_t a, uint32_t b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

std::filesystem::path CDeviceStoreWriter::BodyFile(uint32_t articleId) const {
  return amlFolder_.empty() ? std::filesystem::path() : device_.Child(amlFolder_, Format("%X.html", articleId));
}

std::filesystem::path CDeviceStoreWriter::ImageFile(uint32_t articleId, uint32_t index) const {
  return imagesFolder_.empty() ? std::filesystem::path() : device_.Child(imagesFolder_, Format("%X_%u", articleId, index));
}

std::filesystem::path CDeviceStoreWriter::IconFile(std::u16string_view iconName) const {
  return iconsFolder_.empty() ? std::filesystem::path() : device_.Child(iconsFolder_, rapi::Utf16ToUtf8(iconName) + ".bmp");
}

std::filesystem::path CDeviceStoreWriter::LogoFile(std::u16string_view logoName) const {
  return logosFolder_.empty() ? std::filesystem::path() : device_.Child(logosFolder_, rapi::Utf16ToUtf8(logoName) + ".logo");
}

bool CDeviceStoreWriter::IconExists(std::u16string_view iconName) const { return IsReadableFile(IconFile(iconName)); }
bool CDeviceStoreWriter::LogoExists(std::u16string_view logoName) const { return IsReadableFile(LogoFile(logoName)); }
bool CDeviceStoreWriter::ArticleBodyExists(uint32_t articleId) const { return IsReadableFile(BodyFile(articleId)); }

bool CDeviceStoreWriter::WriteArticleBody(uint32_t articleId, std::string_view body) {
  std::filesystem::path file = BodyFile(articleId);
  if (file.empty() || body.data() == nullptr) return false;
  body = body.substr(0, body.find('\0'));
  // Text mode: every line feed is written as CR LF.
  std::string text;
  text.reserve(body.size() + body.size() / 16);
  for (char c : body) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return paths::WriteFileAtomic(file, text);
}

bool CDeviceStoreWriter::WriteIcon(std::u16string_view iconName, const void* bytes, size_t length) {
  std::filesystem::path file = IconFile(iconName);
  if (file.empty() || !bytes || length == 0) return false;
  return paths::WriteFileAtomic(file, std::string_view(static_cast<const char*>(bytes), length));
}

// A streamed file becomes visible under its name only when it is closed complete; a transfer
// that is abandoned leaves no partial file (and keeps a complete earlier one).
bool CDeviceStoreWriter::OpenImageFile(uint32_t articleId, uint32_t index) {
  DiscardImageFile();
  imagePath_ = ImageFile(articleId, index);
  if (imagePath_.empty()) return false;
  imageFile_ = std::make_unique<paths::AtomicFile>(imagePath_);
  if (!imageFile_->IsOpen()) {
    imageFile_.reset();
    return false;
  }
  return true;
}

bool CDeviceStoreWriter::WriteImageData(const void* bytes, size_t length) {
  return imageFile_ && bytes && length && imageFile_->Append(bytes, length);
}

bool CDeviceStoreWriter::CloseImageFile() {
  if (!imageFile_) return false;
  bool ok = imageFile_->Commit();
  imageFile_.reset();
  return ok;
}

void CDeviceStoreWriter::DiscardImageFile() { imageFile_.reset(); }

bool CDeviceStoreWriter::OpenLogoFile(std::u16string_view logoName) {
  DiscardLogoFile();
  logoPath_ = LogoFile(logoName);
  if (logoPath_.empty()) return false;
  logoFile_ = std::make_unique<paths::AtomicFile>(logoPath_);
  if (!logoFile_->IsOpen()) {
    logoFile_.reset();
    return false;
  }
  return true;
}

bool CDeviceStoreWriter::WriteLogoData(const void* bytes, size_t length) {
  return logoFile_ && bytes && length && logoFile_->Append(bytes, length);
}

bool CDeviceStoreWriter::CloseLogoFile() {
  if (!logoFile_) return false;
  bool ok = logoFile_->Commit();
  logoFile_.reset();
  return ok;
}

void CDeviceStoreWriter::DiscardLogoFile() { logoFile_.reset(); }

}  // namespace cv::handheld
