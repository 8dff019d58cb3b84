// The Palm text of an article: the rewrite steps from web mark-up to the Palm's formatting codes and picture escapes.
#include <fstream>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/imaging/Imaging.h"
#include "platform/paths.h"

namespace cv::devxfer {

namespace {

constexpr std::string_view kWholeTag = "WholeTag";
constexpr size_t kMaxPictureName = 253;  // its length + 2 must fit the escape's length byte

}  // namespace

bool CPalmDataStore::ReadTextFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
    text += '\n';
  }
  return !in.bad();
}

// One pass: the text before an occurrence is kept, the span goes, the scan goes on behind it.
// An end that is not found once is not found for any later occurrence, so it is not searched
// for again.
void CPalmDataStore::RemoveSpans(std::string& text, std::string_view start, std::string_view end,
                                 std::string_view replacement) {
  if (start.empty()) return;
  if (end.empty()) {
    if (text.find(start) == std::string::npos) return;
    std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
    return;
  }
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  bool endMissing = false;
  for (;;) {
    size_t p = text.find(start, i);
    if (p == std::string::npos) break;
    out.append(text, i, p - i);
    size_t q = end == kWholeTag || endMissing ? std::string::npos : text.find(end, p);
    if (q == std::string::npos) {
      endMissing = endMissing || end != kWholeTag;
      i = p + start.size();
      continue;
    }
    out.append(replacement);
    i = q + end.size();
  }
  if (i == 0) return;
  out.append(text, i, std::string::npos);
  text.swap(out);
}

void CPalmDataStore::ReplaceWithCode(std::string& text, std::string_view start, std::string_view end, char code) {
  const char escape[3] = {char(0xFF), char(0xFE), code};
  RemoveSpans(text, start, end, std::string_view(escape, 3));
}

void CPalmDataStore::ConvertImage(const std::string& name, const std::string& sourceFolder,
                                  const std::string& targetFolder, int* width, int* height) {
  *width = *height = 0;
  std::filesystem::path source = paths::SafeJoin(articlesFolder_ / sourceFolder, name);
  std::filesystem::path target = PalmFile(targetFolder, name);
  imaging::FileInformation info;
  if (source.empty() || target.empty() || imaging::GetFileInformation(source.string(), info) != imaging::kOk) return;
  *width = info.width;
  *height = info.height;
  if (info.width <= 240 && info.height <= 240) return;
  int w = 0, h = 0;
  PalmScale(info.width, info.height, &w, &h);
  imaging::Bitmap picture, scaled;
  imaging::SaveParams params;
  params.formatIndex = imaging::FormatIndexByName("jpeg");
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  imaging::FileInformation loaded;
  const int code = w <= 0 || h <= 0 ? imaging::kBadArgument : imaging::LoadBitmap(source.string(), picture, &loaded);
  if (code == imaging::kTooLarge) notices_.push_back(TooLargePictureNotice(name, loaded.width, loaded.height));
  if (code != imaging::kOk || imaging::Resize(picture, scaled, w, h) != imaging::kOk ||
      imaging::SaveBitmap(target.string(), scaled, params) != imaging::kOk) {
    *width = *height = 0;
    return;
  }
  *width = w;
  *height = h;
}

// Each tag is rewritten from its own text: its source is looked for inside the tag, and the
// search goes on behind what replaced it. (Searching the source anywhere further in the text, and
// going on from an offset of the text before the rewrite, took the next tag's picture, deleted
// the text between, and skipped a picture that followed closely.)
void CPalmDataStore::RewriteImageTags(std::string& text, std::string_view tag, std::string_view attribute) {
  // A picture of this store is written with a '\' (as the Windows program wrote it) or lies in
  // the articles folder; its file name is what follows the last separator. Web pictures have
  // none here.
  const std::string local = articlesFolder_.empty() ? std::string() : (articlesFolder_ / "").string();
  size_t p = text.find(tag);
  while (p != std::string::npos) {
    size_t gt = text.find('>', p);
    if (gt == std::string::npos) return;  // no later tag is closed either
    std::string_view whole(text.data() + p, gt - p + 1);
    std::string name;
    size_t a = whole.find(attribute);
    size_t open = a == std::string_view::npos ? a : whole.find('"', a + attribute.size());
    if (open != std::string_view::npos) {
      size_t close = whole.find('"', open + 1);
      std::string src(whole.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
      bool isLocal = src.find('\\') != std::string::npos || (!local.empty() && src.rfind(local, 0) == 0);
      size_t cut = src.find_last_of("\\/");
      if (isLocal && cut != std::string::npos) name = src.substr(cut + 1);
      // A name from the page becomes a file name only when it is one, and fits its escape.
      if (!paths::IsSafeFileName(name) || name.size() > kMaxPictureName) name.clear();
    }
    text.erase(p, gt - p + 1);
    if (!name.empty()) {
      int w = 0, h = 0;
      ConvertImage(name, "images", "PalmImages", &w, &h);
      std::string escape{char(0xFF), char(name.size() + 2), char(0x26), char(w & 0xFF), char(h & 0xFF)};
      escape += name;
      text.insert(p, escape);
      p += escape.size();
    }
    p = text.find(tag, p);
  }
}

void CPalmDataStore::RewriteImages(std::string& text) {
  RewriteImageTags(text, "<img", "src");
  RewriteImageTags(text, "<img", "SRC");
  RewriteImageTags(text, "<IMG", "SRC");
  RewriteImageTags(text, "<IMG", "src");
}

bool CPalmDataStore::ToPalmText(const std::filesystem::path& path, std::string t) {
  auto remove = [&](std::initializer_list<std::string_view> starts, std::string_view end = ">",
                    std::string_view replacement = {}) {
    for (std::string_view s : starts) RemoveSpans(t, s, end, replacement);
  };
  auto code = [&](std::initializer_list<std::string_view> starts, char c) {
    for (std::string_view s : starts) ReplaceWithCode(t, s, ">", c);
  };
  remove({"<catset>"}, "</catset>");
  remove({"<new>"}, "\n");
  remove({"<base"});
  remove({"<h5", "<H5", "</h5", "</H5", "<center", "<CENTER", "</center", "</CENTER", "<caption", "<CAPTION",
          "</caption", "</CAPTION", "<sup", "<SUP", "</sup", "</SUP"});
  code({"<BR", "</BR", "<br", "</br"}, 0x0C);
  code({"<b", "<B"}, 0x04);
  code({"</b", "</B"}, 0x05);
  code({"<HR", "<hr"}, 0x0E);
  code({"<ul"}, 0x0F);
  code({"</ul"}, 0x10);
  code({"<li"}, 0x13);
  code({"</li"}, 0x23);
  code({"<UL"}, 0x0F);
  code({"</UL"}, 0x10);
  code({"<LI"}, 0x13);
  code({"</LI"}, 0x23);
  RemoveSpans(t, "\n", "");
  code({"<p", "</p", "<P", "</P", "<p", "</p"}, 0x0C);
  remove({"  "}, " ");
  remove({"<!", "<a ", "</a", "<div", "</div", "<small", "</small", "<span", "<SPAN", "</span", "</SPAN", "<a", "</a",
          "<A", "</A", "</EM", "<EM", "<TBODY", "</TBODY"});
  remove({"&quot"}, ";", "\"");
  remove({"&nbsp"}, ";", " ");
  remove({"<table", "<tr", "</tr", "<td", "</td", "</table", "<TABLE", "<TR", "</TR", "<TD", "</TD", "</TABLE"});
  remove({"<i>", "<I>", "</I>", "</i>"}, kWholeTag);
  code({"<strong"}, 0x04);
  code({"</strong"}, 0x05);
  code({"<STRONG"}, 0x04);
  code({"</STRONG"}, 0x05);
  const char* headings[][2] = {{"<h1", "</h1"}, {"<H1", "</H1"}, {"<h2", "</h2"}, {"<H2", "</H2"}, {"<h3", "</h3"},
                               {"<H3", "</H3"}, {"<H4", "</H4"}, {"<h4", "</h4"}, {"<H5", "</H5"}, {"<h6", "</h6"}};
  for (const auto& h : headings) {
    ReplaceWithCode(t, h[0], ">", 0x24);
    ReplaceWithCode(t, h[1], ">", 0x25);
  }
  remove({"<form", "<form", "<html", "</html", "<head", "</head"});
  remove({"<title>"}, "</title>");
  remove({"&copy"}, ";");
  remove({"<FONT", "</FONT", "<font", "</font", "<input", "<INPUT", "<sub", "</sub", "<IMG SRC"});
  remove({"<style"}, "</style>");
  remove({"<STYLE"}, "</STYLE>");
  remove({"<newselement", "</newselement", "<script", "</script"});
  remove({"&#149", "&#151", "&#133"}, ";");
  remove({"&#39"}, ";", "'");
  remove({"&gt"}, ";");
  remove({"&quot"}, ";");
  remove({"&#8212"}, ";", "-");
  RewriteImages(t);
  return paths::WriteFileAtomic(path, t);
}

void CPalmDataStore::ConvertArticle(const std::string&, std::string& fileName) {
  if (articlesFolder_.empty()) return;
  for (const char* folder : {"PalmData", "PalmLogos", "PalmLozenge", "PalmImages"}) {
    std::error_code ec;
    std::filesystem::create_directories(articlesFolder_ / folder, ec);
    if (!std::filesystem::is_directory(articlesFolder_ / folder, ec)) return;
  }
  std::filesystem::path source = paths::SafeJoin(articlesFolder_ / "aml", fileName);
  std::filesystem::path copy = PalmFile("PalmData", fileName);
  std::error_code ec;
  // An article converted once is never converted again.
  if (source.empty() || copy.empty() || std::filesystem::exists(copy, ec) ||
      !std::filesystem::copy_file(source, copy, std::filesystem::copy_options::none, ec))
    return;
  std::string text;
  if (!ReadTextFile(copy, text)) {
    fileName.clear();
    return;
  }
  auto part = [&](size_t at, size_t n) { return at < fileName.size() ? fileName.substr(at, n) : std::string(); };
  std::string dateLine = "<br>(" + part(0, 4) + "/" + part(4, 2) + "/" + part(6, 2) + "   " + part(8, 2) + ":" +
                         part(10, 2) + ")<br>";
  ToPalmText(copy, dateLine + text);
}

}  // namespace cv::devxfer
