// CPdbBookWriter: header, record list, stream copy and zero record, written atomically.
#include "bookc/PdbBookWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bookc/Utf8Converter.h"

namespace cv::bookc {

PdbLayout ComputePdbLayout(uint64_t streamSize, uint32_t recordSize) {
  PdbLayout layout;
  if (recordSize == 0) return layout;
  layout.dataRecords = (streamSize + recordSize - 1) / recordSize;
  layout.dataOffset = kPdbHeaderSize + 8 * (layout.dataRecords + 1);
  layout.fileSize = layout.dataOffset + streamSize + kPdbZeroRecordSize;
  return layout;
}

bool FitsPdbContainer(uint64_t streamSize, uint32_t recordSize) {
  if (recordSize == 0) return false;
  PdbLayout layout = ComputePdbLayout(streamSize, recordSize);
  // The zero record's offset, the largest one, is dataOffset + streamSize.
  return layout.dataRecords + 1 <= UINT16_MAX && layout.dataOffset + streamSize <= UINT32_MAX;
}

std::string PdbDatabaseName(const std::u16string& outputPath) {
  size_t slash = outputPath.find_last_of(u"\\/");
  size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = outputPath.rfind(u'.');
  size_t end = dot == std::u16string::npos ? outputPath.size() : dot;
  std::string name;
  if (dot == std::u16string::npos || dot >= start) {
    for (size_t i = start; i < end && name.size() < 31; ++i) name += static_cast<char>(outputPath[i] & 0xFF);
  }
  return name.empty() ? std::string("UnNamedBv3") : name;
}

namespace {

namespace fs = std::filesystem;

// The temporary name of a book being written: "." + the book's name + "." + the six characters
// mkostemp puts in place of its "XXXXXX".
bool IsTemporaryOf(const std::string& entry, const std::string& book) {
  if (entry.size() != book.size() + 8 || entry[0] != '.' || entry.compare(1, book.size(), book) != 0 ||
      entry[book.size() + 1] != '.') {
    return false;
  }
  for (size_t i = book.size() + 2; i < entry.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// A writer holds a lock on its temporary file until it renamed it (the system drops the lock of
// a killed process), so a temporary nobody holds is what a killed compile left: nothing else would
// ever remove it. Returns how many were removed.
int RemoveLeftTemporaries(const fs::path& folder, const std::string& book) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryOf(it->path().filename().string(), book)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

// A new temporary file beside the book, locked for as long as it is open. A cleaner of another
// compile may take a file between its creation and its lock; then it is no longer at its name,
// and another is made.
int CreateLockedTemporary(std::string& path, const std::string& pattern) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = pattern;
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened {}, named {};
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    if (locked && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      return fd;
    }
    if (!locked) ::unlink(path.c_str());
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

CPdbBookWriter::CPdbBookWriter() : CBinaryRecordWriter(SwapU16, SwapU32) {}

bool CPdbBookWriter::Write(CWin32File& stream, const std::u16string& outputPath, uint32_t recordSize) {
  CInt64Value size;
  if (!stream.GetSize(size) || !stream.SeekTo(CInt64Value(), 0)) return false;
  uint64_t streamSize = size.ToU64();
  if (!FitsPdbContainer(streamSize, recordSize)) {
    Report(false, kMessageSevere, kMsgBookTooLarge, "%llu:%u", static_cast<unsigned long long>(streamSize),
           recordSize);
    return false;
  }

  fs::path target(U16ToUtf8(outputPath));
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  RemoveLeftTemporaries(folder, target.filename().string());
  std::string hidden = ".";
  hidden.append(target.filename().string()).append(".XXXXXX");
  std::string temp;
  int fd = CreateLockedTemporary(temp, (folder / hidden).string());
  if (fd < 0) {
    Report(false, kMessageSevere, kMsgOutputNotCreated, "%d", errno);
    return false;
  }
  ::fchmod(fd, 0644);
  CWin32File out;
  out.Attach(fd);
  SetFile(&out);
  outFd_ = fd;
  bool ok = WriteContainer(stream, streamSize, recordSize, PdbDatabaseName(outputPath));
  outFd_ = -1;
  SetFile(nullptr);
  if (ok) ok = ::fsync(fd) == 0;
  // Renamed or removed while still open, so that its lock keeps other compiles' clean-up away.
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    Report(false, kMessageSevere, kMsgOutputNotCreated, "%d", errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    writtenSize_ = CInt64Value();
  }
  out.Close();
  return ok;
}

bool CPdbBookWriter::WriteContainer(CWin32File& stream, uint64_t streamSize, uint32_t recordSize,
                                    const std::string& name) {
  End();
  Begin(streamSize);
  PdbLayout layout = ComputePdbLayout(streamSize, recordSize);
  uint32_t n = static_cast<uint32_t>(layout.dataRecords);
  uint32_t dataOffset = static_cast<uint32_t>(layout.dataOffset);
  uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(clock_ ? clock_() : std::time(nullptr)) + kPdbEpochOffset);

  uint8_t nameField[32] = {};
  std::copy(name.begin(), name.end(), nameField);
  bool ok = WriteBytes(nameField, sizeof nameField) && WriteU16(0) && WriteU16(1) && WriteU32(t) && WriteU32(t) &&
            WriteU32(t) && WriteU32(0) && WriteU32(0) && WriteU32(0) && WriteBytes("BV3D", 4) &&
            WriteBytes("BV3C", 4) && WriteU32(0) && WriteU32(0) && WriteU16(static_cast<uint16_t>(n + 1));
  // The record list is made in memory and written at once (a large book has thousands).
  std::vector<uint8_t> list;
  list.reserve((static_cast<size_t>(n) + 1) * 8);
  auto entry = [&list](uint32_t offset) {
    list.insert(list.end(), {static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
                             static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0, 0, 0, 0});
  };
  for (uint32_t k = 0; k < n; ++k) entry(dataOffset + k * recordSize);
  entry(static_cast<uint32_t>(dataOffset + streamSize));
  if (!ok || !WriteBytes(list.data(), list.size())) return false;

  // The records lie back to back: the stream is copied in large pieces, and what is copied
  // is handed to the disk as it goes, so the flush before the rename has little left to wait
  // for.
  constexpr uint32_t kPiece = 1u << 20;
  std::vector<uint8_t> piece(kPiece);
  uint64_t copied = 0, handed = 0;
  for (;;) {
    uint32_t got = stream.Read(piece.data(), kPiece);
    if (!WriteBytes(piece.data(), got)) return false;
    copied += got;
    Advance(got);
#ifdef __linux__
    constexpr uint64_t kHandOver = 8u << 20;
    if (outFd_ >= 0 && copied - handed >= kHandOver) {
      const uint64_t at = dataOffset + handed;
      ::sync_file_range(outFd_, static_cast<off_t>(at), static_cast<off_t>(copied - handed), SYNC_FILE_RANGE_WRITE);
      handed = copied;
    }
#endif
    if (got < kPiece) break;
  }
  // A read error also answers short: only the whole stream makes a book.
  if (copied != streamSize) return false;
  static constexpr uint8_t kZeroRecord[kPdbZeroRecordSize] = {};
  if (!WriteBytes(kZeroRecord, sizeof kZeroRecord)) return false;
  End();
  writtenSize_ = Tell();
  return true;
}

}  // namespace cv::bookc
