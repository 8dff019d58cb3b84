// CWin32File: a file handle with 64-bit positions and self-deleting temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bookc/Int64Value.h"

namespace cv::bookc {

// Mode bits of Open.
constexpr unsigned kFileRead = 1;
constexpr unsigned kFileWrite = 2;
constexpr unsigned kFileCreate = 4;     // create or replace
constexpr unsigned kFileTemporary = 8;  // read + write, created new, gone when closed

// Failures are results only. A temporary file is unlinked as soon as it is open, so nobody
// else can open it by name and nothing is left behind however the program ends.
class CWin32File {
 public:
  CWin32File() = default;
  virtual ~CWin32File();
  CWin32File(const CWin32File&) = delete;
  CWin32File& operator=(const CWin32File&) = delete;

  bool Open(const std::u16string& path, unsigned mode);
  bool OpenAnsi(const char* path, unsigned mode);
  // A new file in the temporary folder ($TMPDIR, else /tmp).
  bool OpenTemporary();
  // Takes over an open descriptor (closed by Close).
  void Attach(int fd);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  uint32_t Read(void* buffer, uint32_t count);
  // Reads at a position without moving the file's own; short at the end of the file.
  uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t count) const;
  uint32_t Write(const void* buffer, uint32_t count);
  // origin 0 start, 1 current, 2 end; anything else fails without a system call.
  bool Seek(uint32_t low, uint32_t high, int origin);
  bool SeekTo(const CInt64Value& position, int origin) { return Seek(position.GetLow(), position.GetHigh(), origin); }
  CInt64Value Tell() const;
  bool GetSize(CInt64Value& size);

 private:
  friend class CFileView;
  int fd_ = -1;
};

// Part of an open file to read in place, mapped while the view lives: reading a large part
// this way costs a fraction of the page faults a copy into fresh memory takes. Where the file
// cannot be mapped, the part is read into memory of the view's own.
class CFileView {
 public:
  CFileView() = default;
  ~CFileView();
  CFileView(const CFileView&) = delete;
  CFileView& operator=(const CFileView&) = delete;

  // False when the part cannot be read whole.
  bool Open(const CWin32File& file, uint64_t offset, uint64_t length);
  const uint8_t* Data() const { return data_; }
  uint64_t Size() const { return size_; }

 private:
  void Close();
  void* map_ = nullptr;
  size_t mapped_ = 0;
  std::unique_ptr<uint8_t[]> copy_;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace cv::bookc
