// CPdbBookWriter: the book stream cut into the records of a Palm database file (the .bv3 file).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "bookc/BinaryRecordWriter.h"
#include "bookc/Int64Value.h"
#include "bookc/MessageSink.h"
#include "bookc/ProgressSink.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

constexpr uint32_t kPdbHeaderSize = 78;
constexpr uint32_t kPdbZeroRecordSize = 64;
constexpr uint32_t kPdbRecordSize = 62464;  // what the compile passes
constexpr uint32_t kPdbEpochOffset = 2082844800;  // seconds from 1904 to 1970
constexpr unsigned kMsgOutputNotCreated = 61331;
// Our own message: the stream does not fit the container's 16-bit count and 32-bit offsets.
constexpr unsigned kMsgBookTooLarge = 61372;

// The container's numbers for a stream of size bytes in records of recordSize bytes.
struct PdbLayout {
  uint64_t dataRecords = 0;  // n; the zero record comes on top
  uint64_t dataOffset = 0;   // where record 0 begins: 78 + 8 (n + 1)
  uint64_t fileSize = 0;
};
PdbLayout ComputePdbLayout(uint64_t streamSize, uint32_t recordSize);

// True when every record offset fits 32 bits and the record count (n + 1) fits 16 bits.
bool FitsPdbContainer(uint64_t streamSize, uint32_t recordSize);

// The database name: the stem of the path (after its last '\' or '/', before its last '.'),
// low byte of each unit, at most 31 characters; "UnNamedBv3" when that is empty.
std::string PdbDatabaseName(const std::u16string& outputPath);

class CPdbBookWriter : public CBinaryRecordWriter, public CProgressSink, public CMessageSink {
 public:
  CPdbBookWriter();

  // The output appears under its name only when it is complete: it is written to a new file
  // beside it and renamed over it, so a failed write leaves any earlier book untouched.
  bool Write(CWin32File& stream, const std::u16string& outputPath, uint32_t recordSize);

  const CInt64Value& GetWrittenSize() const { return writtenSize_; }
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  bool WriteContainer(CWin32File& stream, uint64_t streamSize, uint32_t recordSize, const std::string& name);

  CInt64Value writtenSize_;
  int outFd_ = -1;  // the file being written, while Write runs
  std::function<std::time_t()> clock_;
};

}  // namespace cv::bookc
