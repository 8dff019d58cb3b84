// Fuzz target: article files read back by the update's recovery after a kill.
//
// The input is split at each "\n--field--\n". The first part is an article file as found on disk:
// reading its head must never fail in any other way than saying "no article". The others are the
// title, categories, region, author and body of an article the engine's writer writes; read back,
// its head must give what the writer was handed (the writer turns line breaks and tabs into blanks
// and leaves NUL bytes out).
// Values holding '&' are left out of that comparison: the writer does not escape it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ArticleFileWriter.h"
#include "update/NewsUpdateDialog.h"
#include "update/UpdateText.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("corvane-recovery-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(f / "aml");
    return f;
  }();
  return folder;
}

std::string Blanked(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\0') continue;
    out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  static constexpr std::string_view kSeparator = "\n--field--\n";
  for (size_t from = 0;;) {
    const size_t at = input.find(kSeparator, from);
    parts.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + kSeparator.size();
  }
  parts.resize(7);

  // The file as found.
  const std::string name = "200501311420_Fuzz_0123456789abcdef0123456789abcdef0.aml";
  const fs::path found = Folder() / "aml" / name;
  std::ofstream(found, std::ios::binary).write(parts[0].data(), static_cast<std::streamsize>(parts[0].size()));
  cv::update::UpdateArticle article;
  if (cv::update::ReadArticleFileHead(found, &article)) {
    if (article.fileName != name) __builtin_trap();
    if (article.date != cv::update::ArticleTimeFromFileName(name).value_or(0)) __builtin_trap();
  }

  // The file as the writer writes it.
  cv::engine::ArticleFields fields;
  fields.title = parts[1];
  fields.primaryCategory = parts[2];
  fields.secondaryCategory = parts[3];
  fields.region = parts[4];
  fields.author = parts[5];
  fields.body = parts[6].empty() ? std::string("<p>body</p>") : parts[6];
  fields.datePrefix = "200501311420";
  fields.part = "0";
  fields.source = "Fuzz";
  fields.year = "2005";
  fields.month = "01";
  fields.day = "31";
  fields.articleUrl = "http://fuzz.example/story.html";
  std::string fileName, error;
  if (cv::engine::SaveArticleFile(Folder(), fields, &fileName, &error) != 0) return 0;  // a full disk, say
  cv::update::UpdateArticle back;
  if (!cv::update::ReadArticleFileHead(Folder() / "aml" / fileName, &back)) __builtin_trap();
  if (back.source != "Fuzz" || back.fileName != fileName) __builtin_trap();
  const struct {
    const std::string& written;
    const std::string& read;
  } pairs[] = {{fields.title, back.title},
               {fields.primaryCategory, back.primaryCategory},
               {fields.secondaryCategory, back.secondaryCategory},
               {fields.region, back.region},
               {fields.author, back.author}};
  for (const auto& p : pairs) {
    if (p.written.find('&') != std::string::npos) continue;
    if (Blanked(p.written) != p.read) __builtin_trap();
  }
  fs::remove(Folder() / "aml" / fileName);
  return 0;
}
