// Timed driver: synchronisations of 500 articles with pictures to a fresh cvdevice handheld, each paired with
// a copy of the same bytes over a Unix socket (the anchor); prints the medians and their ratio.
//
// The articles come from a site written by the project's generator, for example
//   python3 bench/make_site.py --articles 500 --sections 10 --seed 1 --out /tmp/site500
//   build/bin/bench_devxfer_sync --site /tmp/site500 --work /tmp/devxfer-bench [--pairs 7]
// Each article page's story becomes an article file of the articles folder, its pictures the
// folder's picture files, as the engine would have written them. The package is installed once
// (timed apart); then each pair runs one synchronisation to a handheld whose data folder is
// empty, and copies the files that synchronisation left on the handheld into a fresh folder
// through another process over a Unix socket: once plainly, once with each file and its folder
// flushed to the disk (the anchor the ratio is taken against).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/devxfer_sync/CopyAnchor.h"
#include "devxfer/DeviceInstall.h"
#include "devxfer/PocketPCSync.h"
#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "platform/rapi/RapiProtocol.h"
#include "platform/registry.h"
#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::PalmTransferSettings;
using cv::store::PpcTransferSettings;
using cv::store::kArticleUnread;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Returns the text between the first from and the next to after it. A missing marker gives an
// empty string, just as empty content does, and BuildArticles skips a page on either for its story
// or title.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from);
  if (a == std::string::npos) return {};
  a += from.size();
  size_t b = text.find(to, a);
  return b == std::string::npos ? std::string() : text.substr(a, b - a);
}

// Writes the site's articles into folder as article files with local pictures; returns how many.
int BuildArticles(const fs::path& site, const fs::path& folder, int limit, uint64_t* pictureBytes) {
  // The folders must exist before the copies and article files below are written into them.
  for (const char* sub : {"aml", "images", "logos", "Lozenge", "logs"}) fs::create_directories(folder / sub);
  std::vector<fs::path> pages;
  for (const auto& section : fs::directory_iterator(site)) {
    // Each directory of the site counts as a section except the two that hold shared files.
    if (!section.is_directory() || section.path().filename() == "img" || section.path().filename() == "static")
      continue;
    for (const auto& page : fs::directory_iterator(section.path())) {
      std::string name = page.path().filename().string();
      // Article pages are recognised by name: longer than six characters, starting with 'a' and a
      // digit. "a12.html" is taken, "index.html" is not.
      if (name.size() > 6 && name[0] == 'a' && std::isdigit(static_cast<unsigned char>(name[1]))) pages.push_back(page);
    }
  }
  // Numbers, times and file names are given out in this order, so sorting makes the same site
  // produce the same articles each time.
  std::sort(pages.begin(), pages.end());
  CArticleStore store;
  store.SetArticlesFolder(folder);
  // Group 1 is the picture's path alone, so the replacement below can leave the rest of the tag as
  // it is.
  std::regex picture("<img src=\"(/img/[^\"]+)\"");
  int count = 0;
  const uint32_t base = 1765900800;
  for (const fs::path& page : pages) {
    if (count >= limit) break;
    std::string html;
    if (!cv::paths::ReadFile(page, &html)) continue;
    std::string story = Between(html, "<!--STORY-->", "<!--/STORY-->");
    std::string title = Between(story, "<h1 class=\"headline\">", "</h1>");
    // A skipped page doesn't advance count, so the ids and digests of the written articles have no
    // gaps.
    if (story.empty() || title.empty()) continue;
    std::string source = page.parent_path().filename().string();
    source[0] = char(std::toupper(static_cast<unsigned char>(source[0])));
    char digest[33];
    // The running number as 32 hexadecimal digits stands in for a digest: the first article gets
    // 31 zeros and a 1. The buffer's 33rd byte is for the terminator.
    std::snprintf(digest, sizeof digest, "%032x", count + 1);
    int k = 0;
    std::string body;
    size_t last = 0;
    for (std::sregex_iterator it(story.begin(), story.end(), picture), end; it != end; ++it) {
      fs::path local = folder / "images" / (std::string(digest) + "_" + std::to_string(++k));
      std::error_code ec;
      // The leading slash of the matched path is dropped because joining an absolute path to site
      // would discard site and look in the root folder.
      fs::copy_file(site / (*it)[1].str().substr(1), local, fs::copy_options::overwrite_existing, ec);
      *pictureBytes += fs::file_size(local, ec);
      // Copies the story up to the path and puts the local file's path in its place. In ab<img
      // src="/img/p.png">c the path starts at 12 and is 10 long, so 12 characters are copied, the
      // local path follows, and last becomes 22.
      body += story.substr(last, size_t(it->position(1)) - last) + local.string();
      last = size_t(it->position(1) + it->length(1));
    }
    // Adds what follows the last picture, or the whole story when it has none, as last is then
    // still 0.
    body += story.substr(last);
    for (char& c : body)
      if (c == '\n') c = ' ';
    // Each article is dated ten minutes before the one written ahead of it: the fourth, with count
    // 3, lies 1,800 seconds before base.
    uint32_t received = base - uint32_t(count) * 600;
    std::time_t t = received;
    std::tm utc{};
    // UTC keeps the time stamp in the file name independent of the machine's time zone.
    gmtime_r(&t, &utc);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &utc);
    std::string fileName = std::string(stamp) + "_" + source + "_" + digest + "1.aml";
    // The files need not be flushed to the disk, since they are input for this run and are made
    // outside the timed part.
    cv::paths::WriteFileAtomic(folder / "aml" / fileName,
                               "<new>" + title + "\r\n<catset>Source=" + source + "</catset>\r\n\r\n<base href=\"http://" +
                                   "127.0.0.1/\">\r\n" + body + "\r\n<BR><HR>Original URL: <a href=\"http://127.0.0.1/" +
                                   page.filename().string() + "\">x</a><HR>\r\n",
                               nullptr, cv::paths::Durability::Unsynced);
    // A source's logo is a copy of the first picture of its earliest article that has one; the
    // check stops later articles from replacing it.
    if (!fs::exists(folder / "logos" / source)) {
      std::error_code ec;
      fs::path any = folder / "images" / (std::string(digest) + "_1");
      if (fs::exists(any)) fs::copy_file(any, folder / "logos" / source, ec);
    }
    auto r = std::make_unique<CArticleRecord>();
    // The name is set first, so the explicit values below win over anything derived from it.
    r->SetFileNameAndDerived(fileName);
    r->title = title;
    r->source = source;
    r->author = Between(story, "<span class=\"author\">", "</span>");
    r->primaryCategory = source;
    r->receivedTime = received;
    r->articleId = uint32_t(count + 1);
    r->flags = kArticleUnread;
    // The store takes over the record here; r must not be used afterwards.
    store.AddArticle(std::move(r), false);
    ++count;
  }
  store.SaveIndex(folder / kIndexFileName);
  return count;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4, 9
// gives 3; an empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A folder that can't be opened counts as empty, so a synchronisation that stored nothing shows up
// as 0 files.
size_t CountFiles(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (const auto& f : fs::directory_iterator(folder, ec)) n += f.is_regular_file();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // This test comes before the option parsing because CopyOverSocket starts this same program with
  // exactly these four arguments. Such a process only receives and must not touch the work folder.
  if (argc == 5 && std::string(argv[1]) == "--receive-copy")
    return bench::ReceiveCopy(std::atoi(argv[2]), argv[3],
                              std::string(argv[4]) == "fsync" ? bench::CopyDurability::FilesAndFolder
                                                              : bench::CopyDurability::None);
  std::string site, work, bin;
  int articles = 500, pairs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::puts(
          "usage: bench_devxfer_sync --site SITE_DIR --work WORK_DIR [--articles N] [--pairs N] [--bin BIN_DIR]\n"
          "Synchronises N articles of the site to a fresh cvdevice handheld, paired with copies of the same\n"
          "bytes over a Unix socket, and prints the medians and the ratio to the copy that flushes each file.");
      return 0;
    }
    // Past --help each option takes a value, so this one check covers every ++i in the chain
    // below.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_devxfer_sync: a value is missing after %s\n", a.c_str());
      return 2;
    }
    if (a == "--site") site = argv[++i];
    else if (a == "--work") work = argv[++i];
    else if (a == "--articles") articles = std::atoi(argv[++i]);
    else if (a == "--pairs") pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--bin") bin = argv[++i];
    else {
      std::fprintf(stderr, "bench_devxfer_sync: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (site.empty() || work.empty()) {
    std::fprintf(stderr, "bench_devxfer_sync: --site and --work are needed\n");
    return 2;
  }
  std::error_code ec;
  // The link gives the program's real path however it was started. The path is needed to start the
  // copy's receiver, and its folder is where cvdevice is looked for unless --bin names another.
  fs::path selfExe = fs::read_symlink("/proc/self/exe", ec);
  fs::path self = selfExe.parent_path();
  fs::path binDir = bin.empty() ? self : fs::path(bin);
  // Deletes everything under the work folder, so --work must name a folder that holds nothing
  // worth keeping.
  fs::remove_all(work, ec);
  fs::create_directories(fs::path(work) / "config");
  ::setenv("CORVANE_CONFIG", (fs::path(work) / "config").c_str(), 1);
  // Set before the first registry key is opened below, so that the settings written by this run go
  // to a file in the work folder.
  cv::reg::SetStoreFile(fs::path(work) / "config" / "registry.db");
  fs::path folder = fs::path(work) / "articles", handheld = fs::path(work) / "handheld";
  fs::path socket = fs::path(work) / "hh.sock";
  fs::create_directories(handheld);

  uint64_t pictureBytes = 0;
  // May be fewer than asked for when the site has fewer usable pages; each synchronisation is
  // later checked against this number, not against --articles.
  int built = BuildArticles(site, folder, articles, &pictureBytes);
  uint64_t articleBytes = 0;
  for (const auto& f : fs::directory_iterator(folder / "aml")) articleBytes += f.file_size();
  std::printf("articles %d (article files %" PRIu64 " bytes, pictures %" PRIu64 " bytes)\n", built, articleBytes,
              pictureBytes);
  std::printf("load at start: %s\n", LoadAverage().c_str());

  std::string device = (binDir / "cvdevice").string();
  std::vector<std::string> args{device, "--root", handheld.string(), "--socket", socket.string()};
  std::vector<char*> argv2;
  // As in the copy, the pointers refer to strings in args, which must outlive the spawn call.
  for (auto& s : args) argv2.push_back(s.data());
  argv2.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, device.c_str(), nullptr, nullptr, argv2.data(), environ) != 0) {
    std::fprintf(stderr, "bench_devxfer_sync: cannot start %s\n", device.c_str());
    return 1;
  }
  // The handheld needs time to create its socket. The loop tries to connect every 10 ms, up to 500
  // times or about five seconds, and closes the trial connection at once.
  for (int i = 0; i < 500; ++i) {
    int fd = cv::rapi::ConnectUnix(socket.string());
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  settings.WriteDWord("ppcArticleCount", 0);
  settings.WriteDWord("ppcSyncImages", 1);
  // A second store, filled from the index that BuildArticles saved, so the synchronisation starts
  // from what is on the disk.
  CArticleStore store;
  store.SetArticlesFolder(folder);
  store.LoadIndex(folder / kIndexFileName);
  store.SetTransferSettings(PalmTransferSettings{}, PpcTransferSettings{1, 1, 0, 0});
  cv::devxfer::DeviceSyncContext context;
  context.engine.socketPath = socket.string();
  context.programFolder = binDir;
  uint64_t sent = 0;
  // The sent byte count is picked out of the engine's log lines. The prefix is 13 characters long,
  // so "bytes sent - 4096" gives 4096; changing that line's wording without this test would leave
  // the count stale.
  context.echo = [&](const std::string& line) {
    if (line.rfind("bytes sent - ", 0) == 0) sent = std::strtoull(line.c_str() + 13, nullptr, 10);
  };

  // The package first: a run that finds no library installs it and then goes on.
  auto t0 = Clock::now();
  {
    // The engine lives only in this block and is destroyed before the first timed synchronisation.
    // The printed install time starts at t0 and so includes the connection.
    cv::devxfer::CCvSyncEngine engine(context.engine);
    BOOL connected = FALSE;
    engine.InitiateSession(&connected);
    uint32_t code = cv::devxfer::InstallDeviceCab(engine.Session(), binDir / "PPCData");
    uint64_t package = fs::file_size(binDir / "PPCData" / "Corvane.arm.CAB", ec) +
                       fs::file_size(binDir / "PPCData" / "CVInstall.arm.dll", ec);
    std::printf("install: code %u, %.3f s, %" PRIu64 " bytes\n", code, Seconds(Clock::now() - t0), package);
  }

  const fs::path data = handheld / "CvData";
  const std::vector<std::string> folders{"Aml", "Images", "Icons", "Logos"};
  std::vector<double> syncs, cpus, plains, flushed;
  // Filled after the first good synchronisation and reused for the later pairs, so all copies
  // carry the same bytes.
  std::vector<bench::CopiedFile> files;
  uint64_t copyBytes = 0;
  bool failed = false;
  for (int pair = 0; pair < pairs && !failed; ++pair) {
    // Each pair has to begin with an empty data folder; files left from the last pair could spare
    // the synchronisation work that the copies still do.
    fs::remove_all(data, ec);
    rusage before{}, after{};
    // RUSAGE_SELF covers this process alone, so the difference is the desktop's share; the
    // handheld's CPU time is reported at the end with that of the other children.
    getrusage(RUSAGE_SELF, &before);
    auto t1 = Clock::now();
    int result = cv::devxfer::CPocketPCSync(store).SyncWithPPC(context);
    double wall = Seconds(Clock::now() - t1);
    getrusage(RUSAGE_SELF, &after);
    // Seconds and microseconds are subtracted apart, and a negative microsecond part comes out
    // right: from 1.9 s to 2.1 s is 1 - 0.8 = 0.2 s.
    double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                 double(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                 double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                 double(after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    size_t onHandheld = CountFiles(data / "Aml"), pictures = CountFiles(data / "Images");
    std::printf("pair %d: sync result %d, %.3f s wall, %.3f s desktop CPU, %" PRIu64
                " bytes sent, %zu articles and %zu pictures on the handheld\n",
                pair + 1, result, wall, cpu, sent, onHandheld, pictures);
    // A partial synchronisation would be compared with a copy of other content, so the run fails.
    // It leaves by break, not return, so that the handheld process is still stopped below.
    if (result != 1 || onHandheld != size_t(built)) {
      std::fprintf(stderr, "bench_devxfer_sync: the synchronisation did not store every article\n");
      failed = true;
      break;
    }
    syncs.push_back(wall);
    cpus.push_back(cpu);
    if (files.empty()) {
      // The files are read back from the handheld's folder, not from the articles folder, so the
      // copy moves just what the synchronisation left there.
      files = bench::CollectFiles(data, folders);
      for (const auto& f : files) copyBytes += f.bytes.size();
      std::printf("anchor: %zu files, %" PRIu64 " bytes\n", files.size(), copyBytes);
    }
    const fs::path plain = fs::path(work) / "copy-plain", synced = fs::path(work) / "copy-fsync";
    // CopyOverSocket refuses a destination that exists, so the folders of the previous pair must
    // go first.
    fs::remove_all(plain, ec);
    fs::remove_all(synced, ec);
    // The path passed here is the program itself, not its folder self, because it is what gets
    // started as the receiver.
    double p = bench::CopyOverSocket(files, plain, bench::CopyDurability::None, selfExe);
    double f = bench::CopyOverSocket(files, synced, bench::CopyDurability::FilesAndFolder, selfExe);
    std::printf("pair %d: copy %.3f s, copy with fsync per file and folder %.3f s\n", pair + 1, p, f);
    if (p < 0 || f < 0) {
      std::fprintf(stderr, "bench_devxfer_sync: the copy failed\n");
      failed = true;
      break;
    }
    plains.push_back(p);
    flushed.push_back(f);
    // Makes each finished pair visible at once when the output goes to a file or a pipe.
    std::fflush(stdout);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (failed) return 1;
  rusage child{};
  // This counts only children that have been waited for, so it has to follow the handheld's
  // waitpid; the receivers were waited for in CopyOverSocket.
  getrusage(RUSAGE_CHILDREN, &child);
  std::printf("child processes (the handheld host, the copies' receivers) CPU: %.3f s user, %.3f s system\n",
              double(child.ru_utime.tv_sec) + double(child.ru_utime.tv_usec) / 1e6,
              double(child.ru_stime.tv_sec) + double(child.ru_stime.tv_usec) / 1e6);
  // The ratios below are taken between these medians; they are not medians of the pairs' own
  // ratios.
  const double sync = Median(syncs), plain = Median(plains), synced = Median(flushed);
  std::printf("load at end: %s\n", LoadAverage().c_str());
  std::printf("median of %zu: sync %.3f s (desktop CPU %.3f s), copy %.3f s, copy with fsync %.3f s\n", syncs.size(),
              sync, Median(cpus), plain, synced);
  // A median of zero would make the division meaningless, so the ratio is then printed as 0.
  std::printf("ratio: sync / copy with fsync per file and folder = %.2f x; sync / plain copy = %.1f x\n",
              synced > 0 ? sync / synced : 0.0, plain > 0 ? sync / plain : 0.0);
  return 0;
}
