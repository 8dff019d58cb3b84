// The article rewrite for the handheld and the 16 x 16 source icon.
#include <fstream>

#include "devxfer/CRegExp.h"
#include "devxfer/CvSyncEngine.h"
#include "platform/ascii.h"
#include "platform/imaging/Imaging.h"
#include "platform/paths.h"

namespace cv::devxfer {

namespace {

// A picture tag whose quoted src holds a folder separator. The stored form names only '\'; the
// engine here writes native paths with '/', so both separate, and whether a src is a local
// picture is decided after the match (LocalSource).
constexpr char kPictureTag[] = "< *[iI][mM][gG]([^>]*)[sS][rR][cC] *= *\"([^\">]*[\\\\/]([^\"\\\\/>]*))\"([^>]*)>";
constexpr char kReplacement[] = "<img \\1 src=\"%d\" \\4>";
constexpr char kFooterStart[] = "<BR><HR>Original URL:";
constexpr char kFooterEnd[] = "</a><HR>";

}  // namespace

std::filesystem::path CCvSyncEngine::PictureFile(const std::string& src) const {
  size_t cut = src.find_last_of("\\/");
  std::string name = cut == std::string::npos ? src : src.substr(cut + 1);
  return paths::SafeJoin(articlesFolder_ / "images", name);
}

BOOL CCvSyncEngine::ToDeviceHtml(const std::string& articlePath, std::string& body,
                                 std::vector<std::string>* pictures) const {
  if (articlePath.empty()) return FALSE;
  body.clear();
  if (pictures) pictures->clear();
  std::ifstream in(articlePath, std::ios::binary);
  if (!in) return FALSE;
  // A src is a picture of this store when it is written as the Windows program wrote it (with
  // a '\') or lies in this articles folder; a web address stays as it is.
  std::string local = articlesFolder_.empty() ? std::string() : (articlesFolder_ / "").string();
  auto localSource = [&](const std::string& src) {
    return src.find('\\') != std::string::npos || (!local.empty() && src.compare(0, local.size(), local) == 0);
  };
  CRegExp tag;
  tag.Compile(kPictureTag);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (++lineNo <= 2) continue;
    size_t from = 0;
    for (;;) {
      int at = tag.Find(std::string_view(line).substr(from));
      if (at < 0) break;
      size_t start = from + size_t(at), length = size_t(tag.MatchLength());
      std::string src = tag.Group(2);
      if (!localSource(src)) {
        from = start + length;
        continue;
      }
      if (!pictures) {
        line.erase(start, length);
        from = start;
        continue;
      }
      size_t index = 0;
      while (index < pictures->size() && (*pictures)[index] != src) ++index;
      if (index == pictures->size()) pictures->push_back(src);
      char format[64];
      std::snprintf(format, sizeof format, kReplacement, int(index));
      std::string replacement = tag.Substitute(format);
      line.replace(start, length, replacement);
      from = start + replacement.size();
    }
    body += line;
  }
  size_t footer = body.find(kFooterStart);
  size_t footerEnd = footer == std::string::npos ? std::string::npos : body.find(kFooterEnd, footer);
  if (footer != std::string::npos && footer > 0 && footerEnd != std::string::npos && footerEnd > 0 &&
      body.size() - footerEnd < 20)
    body.erase(footer);
  return TRUE;
}

BOOL CCvSyncEngine::MakeIcon(const std::string& iconPath, std::vector<uint8_t>& bytes) {
  bytes.clear();
  imaging::Bitmap picture;
  imaging::FileInformation info;
  const int code = imaging::LoadBitmap(iconPath, picture, &info);
  if (code == imaging::kTooLarge)
    notices_.push_back("icon " + iconPath + " left out: " + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + " pixels is more than the " +
                       std::to_string(imaging::kMaxPixels) + " a picture may have");
  if (code != imaging::kOk) return FALSE;
  imaging::SaveParams params;
  params.formatIndex = imaging::FormatIndexByName("bmp");
  if (picture.Width() <= 16 && picture.Height() <= 16)
    return imaging::SaveBitmapIntoMemory(bytes, picture, params) == imaging::kOk;
  imaging::Bitmap small;
  if (imaging::Resize(picture, small, 16, 16) != imaging::kOk) return FALSE;
  return imaging::SaveBitmapIntoMemory(bytes, small, params) == imaging::kOk;
}

std::string CCvSyncEngine::DeviceFileName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name;
  const std::string ext = cv::AsciiLowerCopy(name.substr(dot + 1));
  for (const char* known : {"jpg", "jpeg", "gif", "png", "bmp", "ico"})
    if (ext == known) return name.substr(0, dot);
  return name;
}

}  // namespace cv::devxfer
