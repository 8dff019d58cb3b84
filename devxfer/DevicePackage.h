// The handheld package ("cab") format, written by the desktop's packer and read by the handheld installer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::devxfer {

// The package, little-endian:
//
//   4 bytes  "CVPK"
//   u32      format version, 1
//   u32      file count (at most kMaxPackageFiles)
//   then per file:
//     u32    length n of the handheld path, 1..260
//     n      the handheld path, 8-bit, parts separated by '\' (e.g. "\Windows\libCorvaneSync.so")
//     u32    flags: bit 0 set = a program (made executable)
//     u32    size s of the file
//     u32    CRC-32 (zlib's) of the file's bytes
//     s      the file's bytes
//
// Nothing may follow the last file. A reader checks every length against what is left and every
// CRC before anything is installed, so a damaged package installs nothing.
constexpr uint32_t kPackageVersion = 1;
constexpr uint32_t kMaxPackageFiles = 64;
constexpr uint32_t kPackageProgram = 1;

struct PackageFile {
  std::string path;
  uint32_t flags = 0;
  std::string data;
};

std::string WritePackage(const std::vector<PackageFile>& files);
// False (and error set) for anything but a whole, intact package.
bool ReadPackage(std::string_view bytes, std::vector<PackageFile>& files, std::string* error = nullptr);

}  // namespace cv::devxfer
