// The article rewrite for the handheld and the 16 x 16 source icon.
#include <fstream>
#include <unordered_map>

#include "devxfer/CvSyncEngine.h"
#include "devxfer/DeviceHtml.h"
#include "platform/ascii.h"
#include "platform/imaging/Imaging.h"
#include "platform/paths.h"

namespace cv::devxfer {

namespace {

constexpr char kFooterStart[] = "<BR><HR>Original URL:";
constexpr char kFooterEnd[] = "</a><HR>";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Reads the line and counts what it reads.
class Reader {
 public:
  explicit Reader(std::string_view line) : line_(line) {}
  char operator[](size_t i) {
    ++looked_;
    return line_[i];
  }
  // The first c in [i, limit), or limit.
  size_t Next(size_t i, size_t limit, char c) {
    while (i < limit && (*this)[i] != c) ++i;
    return i;
  }
  size_t Blanks(size_t i, size_t limit) {
    while (i < limit && (*this)[i] == ' ') ++i;
    return i;
  }
  bool Word(size_t i, const char* lower) {
    for (; *lower; ++i, ++lower)
      if (Lower((*this)[i]) != *lower) return false;
    return true;
  }
  uint64_t Looked() const { return looked_; }

 private:
  std::string_view line_;
  uint64_t looked_ = 0;
};

}  // namespace

// No part of the pattern crosses a '>', so a match starting at a '<' ends at the first '>' after
// it, and every '<' before that '>' shares it. Group 1 takes as much as it can, so for all of
// them the tag's src is the last "src" before the '>' that a quoted value with a separator
// follows: it is found once, scanning back from the '>', and the first '<' whose "img" lies
// before it starts the match. Each stretch between two '>' is thus read a few times at most.
bool FindPictureTag(std::string_view line, size_t from, PictureTag& tag, uint64_t* steps) {
  Reader r(line);
  const size_t n = line.size();
  bool found = false;
  for (size_t p = r.Next(from, n, '<'); p < n && !found;) {
    const size_t close = r.Next(p + 1, n, '>');
    if (close >= n) break;  // no '>' after this '<', so none after a later one either
    size_t src = std::string_view::npos, valueBegin = 0, valueEnd = 0;
    for (size_t s = close >= p + 4 ? close - 3 : p; s > p; --s) {
      if (!r.Word(s, "src")) continue;
      size_t q = r.Blanks(s + 3, close);
      if (q >= close || r[q] != '=') continue;
      q = r.Blanks(q + 1, close);
      if (q >= close || r[q] != '"') continue;
      size_t e = q + 1;
      bool separator = false;
      for (char c; e < close && (c = r[e]) != '"'; ++e) separator = separator || c == '\\' || c == '/';
      if (e >= close || !separator) continue;
      src = s;
      valueBegin = q + 1;
      valueEnd = e;
      break;
    }
    for (size_t o = p; src != std::string_view::npos && o < close; o = r.Next(o + 1, close, '<')) {
      const size_t img = r.Blanks(o + 1, close);
      if (img + 3 > src || !r.Word(img, "img")) continue;
      tag.start = o;
      tag.end = close + 1;
      tag.between = line.substr(img + 3, src - img - 3);
      tag.src = line.substr(valueBegin, valueEnd - valueBegin);
      tag.after = line.substr(valueEnd + 1, close - valueEnd - 1);
      found = true;
      break;
    }
    p = r.Next(close + 1, n, '<');
  }
  if (steps) *steps += r.Looked();
  return found;
}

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
  auto localSource = [&](std::string_view src) {
    return src.find('\\') != std::string_view::npos || (!local.empty() && src.substr(0, local.size()) == local);
  };
  // Each picture's index in pictures, found without a search through the list.
  std::unordered_map<std::string, size_t> indexes;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // A stop reaches a long article here and at every tag, not only between articles.
    if (Stopping()) return FALSE;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (++lineNo <= 2) continue;
    // The line goes into the body piece by piece, each byte once: rewriting it in place moved
    // the rest of the line at every tag, which is quadratic in a line of many tags.
    const size_t bodyBefore = body.size();
    size_t copied = 0;
    PictureTag tag;
    for (size_t from = 0; FindPictureTag(line, from, tag, &rewriteSteps_); from = tag.end) {
      if (Stopping()) return FALSE;
      if (!localSource(tag.src)) continue;
      body.append(line, copied, tag.start - copied);
      copied = tag.end;
      if (!pictures) continue;
      const auto [known, added] = indexes.emplace(std::string(tag.src), pictures->size());
      if (added) pictures->push_back(known->first);
      body.append("<img ").append(tag.between).append(" src=\"").append(std::to_string(known->second));
      body.append("\" ").append(tag.after).append(">");
    }
    body.append(line, copied);
    rewriteSteps_ += body.size() - bodyBefore;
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
