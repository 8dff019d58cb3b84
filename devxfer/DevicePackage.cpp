// The handheld package: one header, then each file with its handheld path, flags, size and CRC.
#include "devxfer/DevicePackage.h"

#include <zlib.h>

namespace cv::devxfer {

namespace {

// Turns a list of files into one byte string and back, with every number stored as four
// little-endian bytes. WritePackage appends the fields in a fixed order that ReadPackage must
// follow exactly, so a change to one needs the same change in the other. ReadPackage moves a
// bounds-checked Cursor over the bytes and gives up at the first mismatch, leaving the list empty.
void Put(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

class Cursor {
 public:
  explicit Cursor(std::string_view b) : b_(b) {}
  bool U32(uint32_t& v) {
    if (b_.size() - at_ < 4) return false;
    v = 0;
    // The uint8_t cast keeps bytes from 0x80 up from being sign-extended. The bytes 04 01 00 00
    // give 260.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b_[at_ + size_t(i)])) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Take(uint32_t n, std::string& out) {
    // Compares with what is left instead of adding n to at_, which could overflow; at_ never
    // passes the end, so the subtraction cannot wrap. A huge length thus fails before anything is
    // allocated.
    if (b_.size() - at_ < n) return false;
    out.assign(b_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

uint32_t Crc(const std::string& data) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

}  // namespace

std::string WritePackage(const std::vector<PackageFile>& files) {
  std::string out = "CVPK";
  Put(out, kPackageVersion);
  Put(out, uint32_t(files.size()));
  for (const PackageFile& f : files) {
    Put(out, uint32_t(f.path.size()));
    out += f.path;
    Put(out, f.flags);
    Put(out, uint32_t(f.data.size()));
    Put(out, Crc(f.data));
    out += f.data;
  }
  return out;
}

bool ReadPackage(std::string_view bytes, std::vector<PackageFile>& files, std::string* error) {
  files.clear();
  auto fail = [&](const char* why) {
    if (error) *error = why;
    files.clear();
    return false;
  };
  // Input shorter than four bytes fails here too, so the substr(4) below cannot throw.
  if (bytes.substr(0, 4) != "CVPK") return fail("not a package");
  Cursor c(bytes.substr(4));
  uint32_t version = 0, count = 0;
  if (!c.U32(version) || version != kPackageVersion) return fail("unknown package version");
  if (!c.U32(count) || count > kMaxPackageFiles) return fail("bad file count");
  for (uint32_t i = 0; i < count; ++i) {
    PackageFile f;
    uint32_t pathLength = 0, size = 0, crc = 0;
    if (!c.U32(pathLength) || pathLength == 0 || pathLength > 260 || !c.Take(pathLength, f.path))
      return fail("bad file path");
    if (!c.U32(f.flags) || !c.U32(size) || !c.U32(crc) || !c.Take(size, f.data)) return fail("package cut short");
    if (Crc(f.data) != crc) return fail("a file is damaged");
    files.push_back(std::move(f));
  }
  if (!c.AtEnd()) return fail("bytes after the last file");
  return true;
}

}  // namespace cv::devxfer
