// Timed driver: builds, saves, loads, sorts, filters and searches an article store of 100,000 records.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <vector>

#include "engine/CategoryMapping.h"
#include "platform/registry.h"
#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kArticleUnread;
using enum cv::store::CategoryKind;
using cv::store::kIndexFileName;
using cv::store::kSortModeCount;
using cv::store::kSortNewestFirst;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One article's data as plain values, ready before any store exists. The registering, comparing
// and distinct-value runs all build their records from it through ToRecord, so the cost of
// inventing text shows up under "make inputs" and not in the store's own figures.
struct Input {
  std::string fileName, title, author, primary, secondary, region;
  // Both times are Unix seconds in UTC. A lastViewed of 0 goes with an article that still carries
  // the unread flag.
  uint32_t received = 0, lastViewed = 0, flags = 0;
};

// Fill picks an entry with % 8, so the divisor and the length of this list must change together.
// The empty last entry gives some articles no region.
const char* kRegions[] = {"Europe", "Asia", "Africa", "Americas", "Oceania", "Middle East", "Arctic", ""};

// Scrambles a number reproducibly, so runs with the same options work on the same data. Each step
// can be undone, so different inputs give different outputs. Zero stays zero: Mix(0) is 0.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

// Joins two mixed 64-bit values, each padded to 16 digits, which with the terminator fills the 33
// bytes exactly. Different seeds differ in the first half already, so article numbers yield
// distinct names.
std::string Hex32(uint64_t seed) {
  char out[33];
  std::snprintf(out, sizeof out, "%016" PRIx64 "%016" PRIx64, Mix(seed), Mix(seed + 0x9e3779b97f4a7c15ULL));
  return out;
}

// The rest of a record, derived from its number the same way for both input kinds.
void Fill(Input& in, uint64_t n, const std::string& stamp, const std::string& section, uint32_t received) {
  // One hash supplies the fields below, each from a different shift so that they vary separately.
  // For n = 0 the hash is 0: no author, the first primary category, region "Europe", already read,
  // and viewed at the very second it was received.
  const uint64_t h = Mix(n);
  std::string source = section;
  // Only the first letter changes, so "sport" becomes "Sport". The cast to unsigned char matters
  // because toupper is undefined for negative char values.
  if (!source.empty()) source[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
  // The name has the form 202001010000_World_<32 hex digits>0.aml. ToRecord hands it to
  // SetFileNameAndDerived and sets no source, year or date text itself, so a change of layout here
  // reaches what Register adds for those kinds.
  in.fileName = stamp + "_" + source + "_" + Hex32(n) + "0.aml";
  // About one article in five has no author. As 400 is a multiple of 5, the others never get a
  // number divisible by 5, which leaves at most 320 different names.
  in.author = h % 5 == 0 ? "" : "Author " + std::to_string(h % 400);
  in.primary = cv::engine::kPrimaryCategories[(h >> 8) % cv::engine::kPrimaryCategories.size()];
  in.secondary = section;
  in.region = kRegions[(h >> 16) % 8];
  in.received = received;
  // About a third of the articles count as read.
  const bool read = (h >> 24) % 3 == 0;
  in.flags = read ? 0u : kArticleUnread;
  // A read article was viewed 0 to 86,399 seconds after it arrived, so less than a day later. An
  // unread one keeps 0.
  in.lastViewed = read ? received + static_cast<uint32_t>((h >> 32) % 86400) : 0;
}

// Lines of the corpus of bench/make_site.py: id TAB section TAB iso-date TAB title TAB paragraphs...
std::vector<Input> FromCorpus(const std::string& path, size_t limit) {
  std::vector<Input> out;
  std::ifstream file(path);
  std::string line;
  // The limit is tested first, so no line is read once enough articles are collected. A corpus
  // that can't be opened yields an empty list.
  while (out.size() < limit && std::getline(file, line)) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1),
           t4 = line.find('\t', t3 + 1);
    if (t3 == std::string::npos) continue;
    const std::string section = line.substr(t1 + 1, t2 - t1 - 1);
    const std::string iso = line.substr(t2 + 1, t3 - t2 - 1);  // 2024-06-01T07:47:00Z
    // Sixteen characters reach to the end of the minutes, "2024-06-01T07:47", so the fixed offsets
    // below stay inside the string.
    if (iso.size() < 16) continue;
    // Drops the separators: 2024-06-01T07:47:00Z becomes 202406010747, the same twelve-digit form
    // that Generated gets from strftime.
    const std::string stamp = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2);
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2024-06 is stored as 124 and 5.
    tm.tm_year = std::atoi(iso.substr(0, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(iso.substr(5, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(iso.substr(8, 2).c_str());
    tm.tm_hour = std::atoi(iso.substr(11, 2).c_str());
    tm.tm_min = std::atoi(iso.substr(14, 2).c_str());
    Input in;
    // The title ends at the fourth tab, or at the end of the line when no paragraphs follow. The
    // paragraphs are not kept.
    in.title = line.substr(t3 + 1, (t4 == std::string::npos ? line.size() : t4) - t3 - 1);
    // timegm reads the fields as UTC whatever the local time zone. The seconds in the corpus are
    // not parsed; the article number modulo 60 stands in for them, which spreads articles of the
    // same minute. Numbers count accepted lines, so skipped lines leave no gaps.
    Fill(in, out.size(), stamp, section, static_cast<uint32_t>(timegm(&tm)) + static_cast<uint32_t>(out.size() % 60));
    out.push_back(std::move(in));
  }
  return out;
}

std::vector<Input> Generated(size_t count) {
  static const char* words[] = {"market", "rain", "election", "cup", "court", "vaccine", "storm", "talks",
                                "budget", "river", "school", "museum", "strike", "bridge", "festival", "court",
                                "minister", "record", "harvest", "summit", "trial", "flood", "launch", "deal"};
  static const char* sections[] = {"world", "business", "sport", "science", "health",
                                   "politics", "travel", "culture", "tech", "local"};
  std::vector<Input> out(count);
  const uint32_t start = 1577836800;  // 2020-01-01
  for (size_t i = 0; i < count; ++i) {
    // The offset of 17 gives title and section a different hash from the one Fill computes for the
    // same article from plain i.
    const uint64_t h = Mix(i + 17);
    std::string title;
    // Titles have 6 to 11 words. The word index below is taken modulo 24, the length of the list,
    // and "court" stands in it twice, so it turns up about twice as often as the others.
    for (int w = 0; w < 6 + int(h % 6); ++w) {
      if (w) title += ' ';
      title += words[Mix(h + w) % 24];
    }
    // Articles arrive ten minutes apart, oldest first: 100,000 of them cover 60,000,000 seconds,
    // or about 694 days. The 32-bit sum would wrap after roughly 4.5 million articles.
    const uint32_t received = start + static_cast<uint32_t>(i * 600);
    const std::time_t t = received;
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Twelve digits and the terminator fit. The first article gets 202001010000.
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &tm);
    // Fill leaves the title alone, so both input kinds have to set it themselves.
    out[i].title = title;
    Fill(out[i], i, stamp, sections[h % 10], received);
  }
  return out;
}

// Milliseconds since the given point, on a clock that changes to the system time don't disturb.
// Every call reads the clock anew, so work done between a step and its call of Ms counts as part
// of that step.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Linux gives ru_maxrss in kilobytes. It is the highest value the process has reached and doesn't
// fall when memory is freed, so a later step also shows the peaks of earlier ones. The load-only
// runs use a fresh process for that reason.
long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Builds a record that the caller owns and then moves into a store. Callers pass the index plus
// one as id, so ids start at 1.
std::unique_ptr<CArticleRecord> ToRecord(const Input& in, uint32_t id) {
  auto r = std::make_unique<CArticleRecord>();
  r->SetFileNameAndDerived(in.fileName);
  r->title = in.title;
  r->author = in.author;
  r->primaryCategory = in.primary;
  r->secondaryCategory = in.secondary;
  r->region = in.region;
  r->receivedTime = in.received;
  r->lastViewed = in.lastViewed;
  r->flags = in.flags;
  r->articleId = id;
  return r;
}

// What the update's registration does with the store for one article.
void Register(CArticleStore& store, const Input& in, uint32_t id) {
  // The record must stay here until the end: the calls below read its category values through r,
  // and AddArticle takes it away by move.
  auto r = ToRecord(in, id);
  store.AddCategoryValue(kCategoryPrimary, r->primaryCategory);
  store.AddCategoryValue(kCategoryRegion, r->region);
  store.AddCategoryValue(kCategorySecondary, r->secondaryCategory);
  store.AddCategoryValue(kCategoryNewsSource, r->source);
  store.AddCategoryValue(kCategoryAuthor, r->author);
  store.AddSource(r->source);
  store.AddCategoryValue(kCategoryYear, r->year);
  store.AddCategoryValue(kCategoryDate, r->dateText);
  store.AddArticle(std::move(r));
}

void Report(const char* what, double ms, const char* extra = "") {
  // RunChild parses this line, so the figure must stay directly in front of " ms", and no " ms"
  // may come before it in the text.
  std::printf("%-44s %10.2f ms  peak %6ld MB %s\n", what, ms, PeakKb() / 1024, extra);
}

// The same records with a value of their own in every category kind (author, source, date,
// categories, region), saved and loaded again: the case where the value lists grow with the store.
void DistinctValues(const std::vector<Input>& inputs, const fs::path& dir) {
  // A folder of its own keeps this index from replacing the one in dir, which a later --load-only
  // run reads.
  const fs::path folder = dir / "distinct";
  fs::create_directories(folder);
  CArticleStore store;
  store.SetArticlesFolder(folder);
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto r = ToRecord(inputs[i], static_cast<uint32_t>(i + 1));
    const std::string n = std::to_string(i);
    // Replaces the name ToRecord has set and derives its fields again. The first eight digits, the
    // day, are kept, and the time becomes 0000: article 7 is called 202001010000_S7_<hex>.aml,
    // which gives it a source of its own.
    r->SetFileNameAndDerived(inputs[i].fileName.substr(0, 8) + "0000_S" + n + "_" + Hex32(i) + ".aml");
    r->author = "Author " + n;
    r->primaryCategory = "Primary " + n;
    r->secondaryCategory = "Section " + n;
    r->region = "Region " + n;
    store.AddArticle(std::move(r));
  }
  std::string error;
  if (!store.SaveIndex(folder / kIndexFileName, &error)) {
    std::fprintf(stderr, "save failed: %s\n", error.c_str());
    return;
  }
  // A second, empty store, so that everything counted below has come from the index.
  CArticleStore loaded;
  loaded.SetArticlesFolder(folder);
  const auto t = Clock::now();
  loaded.LoadIndex(folder / kIndexFileName, &error);
  char line[96];
  std::snprintf(line, sizeof line, "(%d records, %d authors)", loaded.GetArticleCount(),
                loaded.GetValueCount(kCategoryAuthor));
  Report("load index, every value distinct", Ms(t), line);
}

int LoadOnly(const fs::path& dir) {
  // The clock starts before the store is constructed, so its setup is part of the figure. The
  // index must already be in the folder, from a full run or from Compare.
  const auto t = Clock::now();
  CArticleStore store;
  store.SetArticlesFolder(dir);
  std::string error;
  store.LoadIndex(dir / kIndexFileName, &error);
  char extra[64];
  std::snprintf(extra, sizeof extra, "(%d records%s)", store.GetArticleCount(), error.empty() ? "" : ", damaged");
  Report("load only (fresh process)", Ms(t), extra);
  return error.empty() ? 0 : 1;
}

// ---- side by side with the anchors: SQLite reading the same rows, and the same bytes written
// with fsync and rename ----

constexpr const char* kAnchorDb = "anchor.db";

// The store's rows as an SQLite table (one transaction), for the reading anchor.
bool WriteAnchorDb(const CArticleStore& store, const fs::path& path) {
  // Starts from nothing, since CREATE TABLE would fail on a database left by an earlier run.
  // Removing a path that doesn't exist is no error.
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // BEGIN opens one transaction around all the inserts. Without it SQLite would commit each row by
  // itself, which is far slower.
  bool ok = sqlite3_exec(db,
                         "CREATE TABLE articles(fileName TEXT, title TEXT, author TEXT, secondary TEXT, "
                         "primaryCategory TEXT, region TEXT, received INTEGER, lastViewed INTEGER, "
                         "articleId INTEGER, flags INTEGER); BEGIN",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO articles VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK;
  for (const CArticleRecord* r : store.GetAllArticles()) {
    if (!ok) break;
    // SQLite numbers parameters from 1. The six texts and then the four numbers must be bound in
    // the column order of the table, where secondary comes before primaryCategory.
    int i = 1;
    // SQLITE_STATIC makes SQLite use the text in place without copying it, so the records must
    // stay unchanged until the row has been stepped. The store owns them throughout the loop.
    for (const std::string_view text : {std::string_view(r->fileName), std::string_view(r->title),
                                        std::string_view(r->author), std::string_view(r->secondaryCategory),
                                        std::string_view(r->primaryCategory), std::string_view(r->region)})
      sqlite3_bind_text(insert, i++, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    // Bound as 64-bit values, so unsigned numbers above 2,147,483,647 don't turn negative.
    for (const uint32_t v : {r->receivedTime, r->lastViewed, r->articleId, r->flags}) sqlite3_bind_int64(insert, i++, v);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    // A stepped statement must be reset before it can take the next row's values.
    sqlite3_reset(insert);
  }
  // Finalizing comes before closing, because sqlite3_close refuses while a statement is still
  // open. A null statement is accepted here.
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The anchor of the load: every row and column read in a fresh process, as a program keeping
// its articles in SQLite would at start.
int SqliteLoadOnly(const fs::path& dir) {
  const auto t = Clock::now();
  sqlite3* db = nullptr;
  // Read-only mode makes a missing database an error; the default mode would create an empty one.
  if (sqlite3_open_v2((dir / kAnchorDb).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT fileName, title, author, secondary, primaryCategory, region, received, lastViewed, "
                     "articleId, flags FROM articles",
                     -1, &select, nullptr);
  size_t rows = 0;
  // Adds up lengths, last bytes and numbers, so every column is really fetched and its content
  // used. The remainder printed at the end lets runs over the same table be compared.
  uint64_t sum = 0;
  while (select && sqlite3_step(select) == SQLITE_ROW) {
    for (int c = 0; c < 6; ++c) {
      const unsigned char* text = sqlite3_column_text(select, c);
      // The length is asked for after the text, since fetching the text may convert the value and
      // change its size. A length of 0 keeps the next line from reading before the start.
      const int n = sqlite3_column_bytes(select, c);
      sum += static_cast<uint64_t>(n) + (n > 0 ? text[n - 1] : 0);
    }
    for (int c = 6; c < 10; ++c) sum += static_cast<uint64_t>(sqlite3_column_int64(select, c));
    ++rows;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  char extra[64];
  std::snprintf(extra, sizeof extra, "(%zu rows, check %llu)", rows, static_cast<unsigned long long>(sum % 1000));
  Report("sqlite load only (fresh process)", Ms(t), extra);
  return 0;
}

// The anchor of the save: the same bytes to a temporary file, fsync, rename.
double WriteWithFsyncAndRename(const std::string& bytes, const fs::path& path) {
  const auto t = Clock::now();
  const fs::path temp = path.string() + ".tmp";
  // The temporary name lies beside the target, so the rename stays within one file system and
  // replaces the old file in a single step.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  size_t done = 0;
  // write may accept fewer bytes than it was offered, so the loop goes on from where the last call
  // stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // Renaming comes after fsync and close, so the final name is moved only once the data has been
  // handed to the disk. The time returned includes this step.
  fs::rename(temp, path);
  return Ms(t);
}

// The figure a child run printed ("... 12.34 ms ...").
double RunChild(const std::string& command) {
  // The command goes through the shell. Reading to the end and then pclose, which waits for the
  // child, keeps one measurement from overlapping the next.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256];
  // Stays -1 when no line carries a figure. If several do, the last one counts.
  double ms = -1;
  while (std::fgets(line, sizeof line, pipe)) {
    const char* at = std::strstr(line, " ms");
    if (!at) continue;
    // Walks back from " ms" over digits and points: in "process)      12.34 ms" it stops at the 1,
    // and strtod reads 12.34.
    const char* start = at;
    while (start > line && (start[-1] == '.' || std::isdigit(static_cast<unsigned char>(start[-1])))) --start;
    ms = std::strtod(start, nullptr);
  }
  ::pclose(pipe);
  return ms;
}

// Takes a copy, so sorting leaves the caller's list in measured order. For an even count it
// averages the two middle values: 3, 1, 2, 10 gives 2.5. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) < 0) return "?";
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Saves and fresh-process loads beside their anchors, in interleaved pairs; prints medians and ratios.
int Compare(const std::vector<Input>& inputs, const fs::path& dir, int pairs, const std::string& self) {
  CArticleStore store;
  store.SetArticlesFolder(dir);
  for (size_t i = 0; i < inputs.size(); ++i) store.AddArticle(ToRecord(inputs[i], static_cast<uint32_t>(i + 1)));
  const fs::path index = dir / kIndexFileName;
  std::string error;
  // This save isn't timed. It supplies the bytes for the write anchor and fails early if the
  // folder can't be written.
  if (!store.SaveIndex(index, &error)) {
    std::fprintf(stderr, "save failed: %s\n", error.c_str());
    return 1;
  }
  std::string bytes;
  {
    // Reading the saved index back makes the anchor write exactly as many bytes, with the same
    // content, as the store does.
    std::ifstream in(index, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!WriteAnchorDb(store, dir / kAnchorDb)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / kAnchorDb).c_str());
    return 1;
  }
  std::printf("%zu articles, index %.1f MB, SQLite table %.1f MB; %d interleaved pairs, load average %s\n",
              inputs.size(), static_cast<double>(bytes.size()) / 1e6,
              static_cast<double>(fs::file_size(dir / kAnchorDb)) / 1e6, pairs, LoadAverage().c_str());

  std::vector<double> save, saveAnchor, load, loadAnchor;
  // Appended rather than joined with +: GCC 12 at -O3 takes the joined form for an overlapping copy.
  std::string quoted = "'";
  // The single quotes let the shell in RunChild take a folder name with spaces as one argument.
  quoted.append(dir.string()).append("'");
  // Each round measures all four figures one after another, so a change in the machine's load
  // touches both sides of a ratio about equally.
  for (int i = 0; i < pairs; ++i) {
    auto t = Clock::now();
    store.SaveIndex(index, &error);
    save.push_back(Ms(t));
    saveAnchor.push_back(WriteWithFsyncAndRename(bytes, dir / "anchor.dat"));
    // The child reads the index saved at the top of this round, in a process that holds none of
    // this one's memory.
    load.push_back(RunChild(self + " --dir " + quoted + " --load-only"));
    loadAnchor.push_back(RunChild(self + " --dir " + quoted + " --sqlite-load-only"));
  }
  // The ratio is the store's median over the anchor's: 30 ms against 20 ms prints 1.50, and a
  // value below 1 means the store was faster.
  const auto row = [](const char* what, const std::vector<double>& ours, const char* anchor,
                      const std::vector<double>& theirs) {
    std::printf("%-36s %8.1f ms   %-36s %8.1f ms   ratio %.2f\n", what, Median(ours), anchor, Median(theirs),
                Median(ours) / Median(theirs));
  };
  row("save index", save, "same bytes, fsync + rename", saveAnchor);
  row("load index (fresh process)", load, "SQLite, same rows (fresh process)", loadAnchor);
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 100000;
  std::string corpus;
  fs::path dir;
  bool loadOnly = false;
  bool sqliteLoadOnly = false;
  // Zero selects the full run; a positive number leads to Compare alone.
  int pairs = 0;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value but comes last fails the i + 1 < argc test and ends in the
    // usage text with exit code 2.
    if (!std::strcmp(argv[i], "--articles") && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc) corpus = argv[++i];
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--load-only")) loadOnly = true;
    else if (!std::strcmp(argv[i], "--sqlite-load-only")) sqliteLoadOnly = true;
    else if (!std::strcmp(argv[i], "--compare") && i + 1 < argc) pairs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_store_index [--articles N] [--corpus corpus.txt] [--dir DIR] [--compare PAIRS]\n"
                   "                         [--load-only] [--sqlite-load-only]\n"
                   "  --compare PAIRS  only the save and the fresh-process load, each beside its anchor (the same\n"
                   "                   bytes written with fsync and rename; SQLite reading the same rows), in\n"
                   "                   PAIRS interleaved pairs: medians and ratios\n");
      return 2;
    }
  }
  // The benchmark keeps its registry and files in its own folder, never the user's.
  if (dir.empty()) dir = fs::temp_directory_path() / "corvane-bench-store";
  fs::create_directories(dir);
  ::setenv("CORVANE_CONFIG", dir.c_str(), 1);
  // The folder, the environment variable and the registry are set before the first store is
  // created, in the child modes too.
  cv::reg::SetStoreFile(dir / "bench-registry.db");
  // Both load modes leave before any inputs are made, so their peak memory doesn't include them.
  if (loadOnly) return LoadOnly(dir);
  if (sqliteLoadOnly) return SqliteLoadOnly(dir);

  auto t = Clock::now();
  const std::vector<Input> inputs = corpus.empty() ? Generated(count) : FromCorpus(corpus, count);
  std::printf("%zu articles from %s\n", inputs.size(), corpus.empty() ? "the built-in generator" : corpus.c_str());
  Report("make inputs", Ms(t));
  // The resolved link gives the absolute path of the running program, so the children are the same
  // binary whatever the current directory.
  if (pairs > 0) return Compare(inputs, dir, pairs, fs::canonical("/proc/self/exe").string());
  // Holds back a tenth of the articles, at most 1,000, to time adding to a store that is already
  // full: 100,000 splits into 99,000 and 1,000, 500 into 450 and 50. With fewer than 10 articles
  // nothing is held back.
  const size_t extra = std::min<size_t>(1000, inputs.size() / 10);
  const size_t base = inputs.size() - extra;

  CArticleStore store;
  store.SetArticlesFolder(dir);
  t = Clock::now();
  for (size_t i = 0; i < base; ++i) Register(store, inputs[i], static_cast<uint32_t>(i + 1));
  Report("build: register articles one by one", Ms(t));
  t = Clock::now();
  for (size_t i = base; i < inputs.size(); ++i) Register(store, inputs[i], static_cast<uint32_t>(i + 1));
  // Milliseconds times 1,000 are microseconds. The lower bound of 1 avoids dividing by zero when
  // nothing was held back.
  const double perArticle = Ms(t) * 1000.0 / static_cast<double>(std::max<size_t>(extra, 1));
  char line[96];
  std::snprintf(line, sizeof line, "(%.1f us per article)", perArticle);
  Report("register the last 1,000 into the full store", Ms(t) * 1.0, line);

  const fs::path index = dir / kIndexFileName;
  t = Clock::now();
  std::string error;
  if (!store.SaveIndex(index, &error)) {
    std::fprintf(stderr, "save failed: %s\n", error.c_str());
    return 1;
  }
  std::snprintf(line, sizeof line, "(%.1f MB file)", static_cast<double>(fs::file_size(index)) / 1e6);
  Report("save index (temp file + rename)", Ms(t), line);

  CArticleStore loaded;
  loaded.SetArticlesFolder(dir);
  t = Clock::now();
  loaded.LoadIndex(index, &error);
  std::snprintf(line, sizeof line, "(%d records)", loaded.GetArticleCount());
  Report("load index", Ms(t), line);

  for (int mode = 0; mode < kSortModeCount; ++mode) {
    // Puts the shown row in the middle of the view before the clock starts, so each mode begins
    // from a comparable position.
    loaded.SetCurrentViewIndex(loaded.GetViewCount() / 2);
    t = Clock::now();
    loaded.SetSortMode(mode);
    std::snprintf(line, sizeof line, "sort view, mode %d (keeps the shown row)", mode);
    Report(line, Ms(t));
  }
  // Returns to one fixed order, so the steps below don't depend on which mode came last.
  loaded.SetSortMode(kSortNewestFirst);

  t = Clock::now();
  // Clearing lies inside the timing, so this figure and the next each cover dropping the old
  // filter as well as applying the new one.
  loaded.ClearFilters(TRUE);
  loaded.PushFilter(kCategoryNewsSource, 0, 0, TRUE);
  std::snprintf(line, sizeof line, "(%d rows)", loaded.GetViewCount());
  Report("filter: one news source", Ms(t), line);
  t = Clock::now();
  loaded.ClearFilters(TRUE);
  loaded.PushFilter(kCategoryPrimary, 0, 5, TRUE);
  std::snprintf(line, sizeof line, "(%d rows)", loaded.GetViewCount());
  Report("filter: not one primary category", Ms(t), line);
  t = Clock::now();
  loaded.ClearFilters(FALSE);
  Report("clear filters (all articles, sorted)", Ms(t));

  // One word, two words, a word missing from the generator's list paired with a common one, and
  // empty text.
  for (const char* text : {"market", "market court", "zzzz market", ""}) {
    t = Clock::now();
    loaded.QuickFilter(text);
    std::snprintf(line, sizeof line, "quick filter \"%s\" (%d rows)", text, loaded.GetViewCount());
    Report(line, Ms(t));
  }

  t = Clock::now();
  int found = 0;
  const int lookups = 1000;
  for (int i = 0; i < lookups; ++i) {
    BOOL ok = FALSE;
    // Mixing the counter scatters the lookups over the whole store, yet picks the same articles in
    // every run with the same inputs.
    loaded.FindViewIndex(inputs[static_cast<size_t>(Mix(static_cast<uint64_t>(i)) % inputs.size())].fileName, &ok);
    found += ok ? 1 : 0;
  }
  // With 1,000 lookups the total in milliseconds equals the microseconds for each: 5 ms in all is
  // 5 us apiece.
  std::snprintf(line, sizeof line, "(%.1f us each, %d found)", Ms(t) * 1000.0 / lookups, found);
  Report("find view index of 1,000 articles", Ms(t), line);

  t = Clock::now();
  // Summing and printing the sizes gives the titles a use, so the reads can't be dropped as dead
  // work.
  size_t bytes = 0;
  for (int row = 0; row < loaded.GetViewCount(); ++row) bytes += loaded.GetViewTitle(row).size();
  std::snprintf(line, sizeof line, "(%zu title bytes)", bytes);
  Report("read every view row's title", Ms(t), line);
  // Comes last because its extra stores raise the process's peak memory, which would otherwise
  // show in the figures of the steps above.
  DistinctValues(inputs, dir);
  std::printf("load alone with its own peak memory: bench_store_index --dir %s --load-only\n", dir.c_str());
  return 0;
}
