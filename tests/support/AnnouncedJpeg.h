// A JPEG file of a few hundred bytes that announces a picture of any size: the header a site may
// serve in front of almost no data, which the decoder fills in as it goes.
#pragma once

#include <cstdint>
#include <string>

namespace cv::test {

// width x height pixels of components colours (1 grey, 3 colour, none subsampled), stored
// progressively or as one baseline scan; the scan data is a few zero bytes, then the end.
inline std::string AnnouncedJpeg(uint32_t width, uint32_t height, int components, bool progressive) {
  std::string out("\xFF\xD8", 2);
  auto segment = [&out](unsigned char marker, const std::string& body) {
    const size_t length = body.size() + 2;
    out += '\xFF';
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    out += body;
  };
  segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // one quantisation table of ones
  std::string frame{char(8), char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF),
                    char(components)};
  for (int c = 0; c < components; ++c) frame += std::string{char(c + 1), char(0x11), char(0)};
  segment(progressive ? 0xC2 : 0xC0, frame);
  // A DC and an AC table, each of one 1-bit code: zero bits decode as "no change" and "end of block".
  const std::string counts = std::string(1, '\x01') + std::string(15, '\0');
  segment(0xC4, std::string(1, '\x00') + counts + std::string(1, '\0'));
  segment(0xC4, std::string(1, '\x10') + counts + std::string(1, '\0'));
  std::string scan(1, char(components));
  for (int c = 0; c < components; ++c) scan += std::string{char(c + 1), char(0)};
  scan += progressive ? std::string(3, '\0') : std::string{char(0), char(63), char(0)};
  segment(0xDA, scan);
  out += std::string(64, '\0');
  out += "\xFF\xD9";
  return out;
}

}  // namespace cv::test
