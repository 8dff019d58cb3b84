// cvstore: command-line driver of the article store for tests and benchmarks.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "store/ArticleStore.h"
#include "tools/LineEscape.h"
#include "tools/cvstore/UpdateVerb.h"
#include "platform/GuardedMain.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kIndexFileName;

namespace {

// The first argument picks a verb, and the verb's return value goes back through main as the exit
// status. The dump verb is done here in full: it loads the index, builds the whole listing in
// memory under the store's lock and prints it in one write, reporting index damage only after
// that. The other verbs receive the arguments behind their name and parse them themselves.
// LoadFolderIndex is the loading step lent to verbs such as update; it turns a damaged index into
// a message, where the dump makes it a status.
constexpr char kAbout[] =
    "cvstore: looks at and changes an articles folder's article store without a window.\n"
    "  dump    prints the index: the sort mode, then one line per article, the article that arrived last\n"
    "          first (the articles of one update in the reverse of the order they were added): id, flags\n"
    "          (hex), received, last viewed, file name, title, source, primary category, secondary\n"
    "          category, region, author, date, year; tab-separated, with backslash, NUL, TAB, CR and LF\n"
    "          written as \\\\ \\0 \\t \\r \\n\n"
    "  update  runs one news update of the due scripts of the folder's scripts folder, as the update\n"
    "          button does; with --images it fetches the articles' pictures, without it none\n"
    "  search  searches the folder's articles for up to three terms\n"
    "  export  writes the folder's articles as a book source\n"
    "  publish puts the folder's pages on the FTP server of the stored settings\n";
// Goes to stdout when asked for and to stderr after bad arguments. The statuses are per verb: 3 is
// a damaged index for dump but a script's error for update, whose 3 and 4 are the constants in
// UpdateVerb.h, so text and constants have to change together.
constexpr char kUsage[] =
    "usage: cvstore dump ARTICLES_DIR\n"
    "       cvstore update ARTICLES_DIR [--images]\n"
    "       cvstore search ARTICLES_DIR [--whole-word] [--match-case] TERM1 [AND|OR TERM2 [AND|OR TERM3]]\n"
    "       cvstore export ARTICLES_DIR OUT [--period N] [--bv2]\n"
    "       cvstore publish ARTICLES_DIR\n"
    "export writes the book mark-up of the articles of ARTICLES_DIR/aml (with --bv2 a BV2 book) to OUT;\n"
    "N is the export-period choice: 0 All (default), 1 Last 3 Days, 2 Last Week, 3 Last 2 Weeks, 4 Last Year.\n"
    "publish runs the FTP publishing step of a news update with the stored FTP settings and prints\n"
    "PUT <remote path> per stored file, then UPLOADED <pages> and RESULT <code> (0 published,\n"
    "1 connection failed, 2 publishing not set up, 3 a transfer timed out and publishing stopped).\n"
    "update prints ROW <text> per line of the news-updating panel, ARTICLE <file>\\t<title>\\t<source> per\n"
    "article it added to the index, ERROR <script>\\t<text> per error a script logged, then ADDED <count>.\n"
    "Exit status: 0 done; 1 the folder cannot be used or the output cannot be written; 2 bad arguments;\n"
    "dump: 3 the index is damaged (the records before the damage are printed);\n"
    "update: 3 a script logged an error, 4 an article file, the article index or the script list could not\n"
    "be written (an ERROR line says which; 4 wins over 3);\n"
    "update, search, publish: 5 the articles folder is in use by the Corvane window or another tool that\n"
    "changes it (nothing was changed; try again once it has let the folder go).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Loads the folder's index file and prints the sort mode, then every record in the
// all-articles order, one tab-separated line each, its texts escaped (tools/LineEscape.h).
int Dump(const std::filesystem::path& folder) {
  // With an error_code, a missing or unreadable path gives false instead of an exception, and so
  // ends in the message and status 1.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "cvstore: %s is not a folder\n", folder.c_str());
    return 1;
  }
  CArticleStore store;
  store.SetArticlesFolder(folder);
  store.SetSettingsReadOnly(true);
  std::string error;
  // A load error is only remembered here, so that the records read before the damage still get
  // printed.
  const int sort = store.LoadIndex(folder / kIndexFileName, &error);
  // Held until the function returns, because the loop works on pointers to the store's own
  // records.
  auto lock = store.Lock();
  std::string out = "sort " + std::to_string(sort) + "\n";
  // The longest text is 42 characters: three numbers of up to 10 digits, 8 hex digits and 4 tabs.
  // A further column has to fit in what is left.
  char numbers[64];
  for (const CArticleRecord* r : store.GetAllArticles()) {
    std::snprintf(numbers, sizeof numbers, "%" PRIu32 "\t%08" PRIx32 "\t%" PRIu32 "\t%" PRIu32 "\t", r->articleId,
                  r->flags, r->receivedTime, r->lastViewed);
    out += numbers;
    // These eight columns follow the four numbers and each ends in a tab; the year comes last and
    // ends the line, which makes 13 columns in the order kAbout lists them.
    for (const std::string_view text : std::initializer_list<std::string_view>{r->fileName.view(), r->title.view(), r->source.str(), r->primaryCategory.str(),
                                        r->secondaryCategory.str(), r->region.str(), r->author.str(), r->dateText.str()}) {
      out += cv::tools::EscapeField(text);
      out += '\t';
    }
    out += cv::tools::EscapeField(r->year);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output may sit in the stdio buffer until now, so a full disk can first show here. This
  // failure's 1 wins over the 3 of a damaged index.
  if (std::fflush(stdout) != 0) return 1;
  if (!error.empty()) {
    std::fprintf(stderr, "cvstore: %s\n", error.c_str());
    return 3;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kAbout, stdout);
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Dump takes exactly one folder; with more or fewer arguments no line below matches and Usage
  // returns 2.
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  // Skips the program name and the verb: "cvstore update DIR --images" hands over two arguments,
  // DIR and --images.
  if (argc >= 2 && std::strcmp(argv[1], "update") == 0) return RunUpdateVerb(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return RunExportVerb(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "publish") == 0) return RunPublishVerb(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "search") == 0) return RunSearchVerb(argc - 2, argv + 2);
  return Usage();
}

}  // namespace

// The sort mode that LoadIndex returns is dropped; only Dump prints it.
void LoadFolderIndex(CArticleStore& store, const std::filesystem::path& folder) {
  store.SetArticlesFolder(folder);
  std::string error;
  store.LoadIndex(folder / kIndexFileName, &error);
  if (!error.empty()) std::fprintf(stderr, "cvstore: %s\n", error.c_str());
}

int main(int argc, char** argv) {
  return cv::GuardedMain("cvstore", 1, [&] { return Run(argc, argv); });
}
