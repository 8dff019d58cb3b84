// bench_frame_index: an articles folder whose index holds the articles of a corpus of bench/make_site.py, for the start-up bench.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kArticleUnread;
using enum cv::store::CategoryKind;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;

namespace {

// Turns the lines of a tab-separated corpus into article records, saves them as one index file and
// then writes the registry settings that make the program open that folder. main reads line by
// line until enough lines are accepted, registering each record's category values and source
// before it hands the record to the store. The settings are written only after the index has been
// saved, so a failed save leaves them untouched. An exception is printed and gives exit code 1,
// while wrong usage gives 2.
int Usage() {
  std::fprintf(stderr,
               "usage: bench_frame_index CORPUS ARTICLES_DIR [COUNT [PURGE]]\n"
               "  Registers COUNT (default 100000) articles of a corpus of bench/make_site.py (id TAB section TAB iso-date TAB\n"
               "  title ...) in a new article store of ARTICLES_DIR and saves its index; sets the desktop\n"
               "  settings of the current config root so that the program starts without updating, and without\n"
               "  purging unless PURGE gives the purge setting (1 three days ... 4 one month; 0 never).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3 || std::string(argv[1]) == "--help") return Usage();
    // std::stoul throws on text that is not a number, and the handler at the end of main turns
    // that into a message and exit code 1.
    const size_t count = argc > 3 ? std::stoul(argv[3]) : 100000;
    const DWORD purge = argc > 4 ? static_cast<DWORD>(std::stoul(argv[4])) : 0;
    std::ifstream corpus(argv[1]);
    if (!corpus) {
      std::fprintf(stderr, "bench_frame_index: cannot read %s\n", argv[1]);
      return 1;
    }
    const fs::path folder = argv[2];
    fs::create_directories(folder);
    CArticleStore store;
    store.SetArticlesFolder(folder);
    std::string line;
    size_t n = 0;
    // n counts accepted articles, not lines read, so skipped lines do not use up COUNT and the ids
    // stay without gaps.
    while (n < count && std::getline(corpus, line)) {
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
      if (t3 == std::string::npos) continue;
      const size_t t4 = line.find('\t', t3 + 1);
      std::string section = line.substr(t1 + 1, t2 - t1 - 1);
      const std::string iso = line.substr(t2 + 1, t3 - t2 - 1);  // 2024-06-01T07:47:00Z
      // The file name below takes characters up to position 15 of the date, the last digit of the
      // minutes, so 16 is the shortest usable length. An empty section has no first letter to
      // capitalise.
      if (iso.size() < 16 || section.empty()) continue;
      section[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(section[0])));
      char hex[33];
      // 32 hex digits and the terminator fill the 33 bytes exactly. The first article gets 31
      // zeros and a 1, and the running number keeps names distinct within equal minutes and
      // sections.
      std::snprintf(hex, sizeof hex, "%032zx", n + 1);
      auto r = std::make_unique<CArticleRecord>();
      // 2024-06-01T07:47:00Z in section world, as the first article, becomes 202406010747_World_,
      // the 32 digits and .aml. This must come before the category calls below, which read source,
      // year and dateText that nothing else here sets.
      r->SetFileNameAndDerived(iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + iso.substr(11, 2) +
                               iso.substr(14, 2) + "_" + section + "_" + hex + ".aml");
      r->title = line.substr(t3 + 1, (t4 == std::string::npos ? line.size() : t4) - t3 - 1);
      r->secondaryCategory = section;
      // Each further article is dated one second further back from the current time, so the first
      // corpus line is the newest.
      r->receivedTime = static_cast<uint32_t>(std::time(nullptr)) - static_cast<uint32_t>(n);
      r->articleId = static_cast<uint32_t>(n + 1);
      r->flags = kArticleUnread;
      store.AddCategoryValue(kCategorySecondary, r->secondaryCategory);
      store.AddCategoryValue(kCategoryNewsSource, r->source);
      store.AddSource(r->source);
      store.AddCategoryValue(kCategoryYear, r->year);
      store.AddCategoryValue(kCategoryDate, r->dateText);
      // The move leaves r null, so every use of the record has to come before it.
      store.AddArticle(std::move(r));
      ++n;
    }
    std::string error;
    if (!store.SaveIndex(folder / std::string(kIndexFileName), &error)) {
      std::fprintf(stderr, "bench_frame_index: %s\n", error.c_str());
      return 1;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteString("ArticlesFolder", folder.string());
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("purgeVal", purge);
    key.WriteDWord("SavedVersionMinor", 26);
    key.WriteDWord("WinStart", 0);
    std::printf("%zu articles\n", n);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frame_index: %s\n", e.what());
    return 1;
  }
}
