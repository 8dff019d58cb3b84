// CDeviceStoreWriter: the article files (bodies, pictures, icons, logos) and the batch that makes them durable together.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

namespace {

std::string Format(const char* format, uint32_t a, uint32_t b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Flushes one file of a folder to the disk.
bool FlushFile(const DeviceFolder& folder, const std::string& name) {
  int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// Each flush waits for the disk; flushes issued together are served together, so many files
// are flushed from a few threads at once rather than one after another.
template <typename Files>
bool FlushFiles(const Files& files) {
  constexpr size_t kFilesPerThread = 16;
  constexpr size_t kMostThreads = 16;
  const size_t threads = std::min(kMostThreads, (files.size() + kFilesPerThread - 1) / kFilesPerThread);
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (size_t i = next++; i < files.size() && ok; i = next++)
      if (!FlushFile(*files[i].folder, files[i].temporary)) ok = false;
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads only make it slower.
  }
  work();
  for (std::thread& t : pool) t.join();
  return ok;
}

// Starts writing a finished file to the disk at once, so that the flush at the durable point
// finds little left to write.
void StartWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace

// ---- the batch ----

bool CDeviceStoreWriter::BeginBatch() {
  if (!volume_ || batch_) return false;
  auto transaction = std::make_unique<cedb::Volume::Transaction>(*volume_);
  if (!transaction->Active()) return false;
  ForgetVolumeKnowledge();
  batch_ = std::move(transaction);
  batchStart_ = std::chrono::steady_clock::now();
  return true;
}

std::chrono::steady_clock::duration CDeviceStoreWriter::BatchAge() const {
  return batch_ ? std::chrono::steady_clock::now() - batchStart_ : std::chrono::steady_clock::duration::zero();
}

bool CDeviceStoreWriter::EndBatch() {
  if (!batch_) return false;
  // Files first, each flushed under its temporary name, then put in place; their folders are
  // flushed so that the names last, and only then do the records that point at them commit.
  bool ok = FlushFiles(pending_);
  std::set<DeviceFolder*> touched;
  size_t placed = 0;
  for (; ok && placed < pending_.size(); ++placed) {
    const PendingFile& f = pending_[placed];
    if (!f.folder->Replace(f.temporary, f.name)) ok = false;
    else touched.insert(f.folder);
  }
  if (!ok) {
    // What was placed stays (a file without its record is stored again next time); the rest goes.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(placed));
    AbortBatch();
    return false;
  }
  for (DeviceFolder* folder : touched) ok = folder->Sync() && ok;
  pending_.clear();
  pendingByName_.clear();
  if (ok) ok = batch_->Commit();
  batch_.reset();
  ForgetVolumeKnowledge();
  // Files of deleted articles go once their records are gone for good.
  for (auto& [folder, name] : removals_)
    if (ok) folder->Remove(name);
  removals_.clear();
  return ok;
}

void CDeviceStoreWriter::AbortBatch() {
  DropPending();
  removals_.clear();
  batch_.reset();
  ForgetVolumeKnowledge();
}

void CDeviceStoreWriter::DropPending() {
  for (const PendingFile& f : pending_) ::unlinkat(f.folder->Fd(), f.temporary.c_str(), 0);
  pending_.clear();
  pendingByName_.clear();
}

void CDeviceStoreWriter::AddPending(DeviceFolder& folder, std::string temporary, std::string name) {
  auto key = std::make_pair(static_cast<const DeviceFolder*>(&folder), AsciiLowerCopy(name));
  auto it = pendingByName_.find(key);
  if (it != pendingByName_.end()) {
    // The same file again in one batch (an article sent twice): the later one wins.
    PendingFile& earlier = pending_[it->second];
    ::unlinkat(folder.Fd(), earlier.temporary.c_str(), 0);
    earlier.temporary = std::move(temporary);
    earlier.name = std::move(name);
    return;
  }
  pendingByName_.emplace(std::move(key), pending_.size());
  pending_.push_back({&folder, std::move(temporary), std::move(name)});
}

// ---- names and existence ----

std::string CDeviceStoreWriter::NameIn(DeviceFolder& folder, std::string_view name) {
  return folder.IsOpen() ? folder.Match(name) : std::string();
}

bool CDeviceStoreWriter::FileExists(DeviceFolder& folder, std::string_view name) {
  std::string actual = NameIn(folder, name);
  if (actual.empty()) return false;
  if (pendingByName_.count({&folder, AsciiLowerCopy(actual)})) return true;
  return folder.HasFile(actual);
}

bool CDeviceStoreWriter::IconExists(std::u16string_view iconName) {
  return FileExists(icons_, rapi::Utf16ToUtf8(iconName) + ".bmp");
}

bool CDeviceStoreWriter::LogoExists(std::u16string_view logoName) {
  return FileExists(logos_, rapi::Utf16ToUtf8(logoName) + ".logo");
}

bool CDeviceStoreWriter::ArticleBodyExists(uint32_t articleId) { return FileExists(aml_, Format("%X.html", articleId)); }

// ---- writing ----

bool CDeviceStoreWriter::WriteWholeFile(DeviceFolder& folder, std::string_view name, std::string_view data) {
  std::string actual = NameIn(folder, name);
  if (actual.empty()) return false;
  const bool own = !InBatch();
  if (own && !BeginBatch()) return false;
  std::string temporary;
  int fd = folder.CreateTemporary(actual, temporary);
  bool ok = fd >= 0 && paths::WriteAllBytes(fd, data);
  if (ok) StartWriteBack(fd);
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (ok) {
    AddPending(folder, std::move(temporary), std::move(actual));
  } else if (fd >= 0) {
    ::unlinkat(folder.Fd(), temporary.c_str(), 0);
  }
  if (own) {
    if (ok) return EndBatch();
    AbortBatch();
  }
  return ok;
}

bool CDeviceStoreWriter::WriteArticleBody(uint32_t articleId, std::string_view body) {
  if (body.data() == nullptr) return false;
  // The body is copied by its length: a NUL inside it is text like any other byte and must not
  // cut the article short.
  // Text mode: every line feed is written as CR LF.
  std::string text;
  text.reserve(body.size() + body.size() / 16);
  for (char c : body) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return WriteWholeFile(aml_, Format("%X.html", articleId), text);
}

bool CDeviceStoreWriter::WriteIcon(std::u16string_view iconName, const void* bytes, size_t length) {
  if (!bytes || length == 0) return false;
  return WriteWholeFile(icons_, rapi::Utf16ToUtf8(iconName) + ".bmp",
                        std::string_view(static_cast<const char*>(bytes), length));
}

// A streamed file becomes visible under its name only when it is closed complete (and, in a
// batch, at the batch's durable point); one that is abandoned leaves no file and keeps a
// complete earlier one.
bool CDeviceStoreWriter::OpenStreamed(StreamedFile& file, DeviceFolder& folder, std::string_view name) {
  DiscardStreamed(file);
  std::string actual = NameIn(folder, name);
  if (actual.empty()) return false;
  file.fd = folder.CreateTemporary(actual, file.temporary);
  if (file.fd < 0) return false;
  file.folder = &folder;
  file.name = std::move(actual);
  return true;
}

bool CDeviceStoreWriter::AppendStreamed(StreamedFile& file, const void* bytes, size_t length) {
  return file.fd >= 0 && bytes && length && paths::WriteAllBytes(file.fd, bytes, length);
}

bool CDeviceStoreWriter::CloseStreamed(StreamedFile& file) {
  if (file.fd < 0) return false;
  StartWriteBack(file.fd);
  bool ok = ::close(file.fd) == 0;
  file.fd = -1;
  if (!ok) {
    ::unlinkat(file.folder->Fd(), file.temporary.c_str(), 0);
    return false;
  }
  const bool own = !InBatch();
  if (own && !BeginBatch()) {
    ::unlinkat(file.folder->Fd(), file.temporary.c_str(), 0);
    return false;
  }
  AddPending(*file.folder, std::move(file.temporary), std::move(file.name));
  return own ? EndBatch() : true;
}

void CDeviceStoreWriter::DiscardStreamed(StreamedFile& file) {
  if (file.fd < 0) return;
  ::close(file.fd);
  file.fd = -1;
  ::unlinkat(file.folder->Fd(), file.temporary.c_str(), 0);
}

bool CDeviceStoreWriter::OpenImageFile(uint32_t articleId, uint32_t index) {
  return OpenStreamed(image_, images_, Format("%X_%u", articleId, index));
}
bool CDeviceStoreWriter::WriteImageData(const void* bytes, size_t length) { return AppendStreamed(image_, bytes, length); }
bool CDeviceStoreWriter::CloseImageFile() { return CloseStreamed(image_); }
void CDeviceStoreWriter::DiscardImageFile() { DiscardStreamed(image_); }

bool CDeviceStoreWriter::OpenLogoFile(std::u16string_view logoName) {
  return OpenStreamed(logo_, logos_, rapi::Utf16ToUtf8(logoName) + ".logo");
}
bool CDeviceStoreWriter::WriteLogoData(const void* bytes, size_t length) { return AppendStreamed(logo_, bytes, length); }
bool CDeviceStoreWriter::CloseLogoFile() { return CloseStreamed(logo_); }
void CDeviceStoreWriter::DiscardLogoFile() { DiscardStreamed(logo_); }

}  // namespace cv::handheld
