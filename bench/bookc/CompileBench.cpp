// Timed driver: the whole compile of a book with pictures and of the same book without them,
// by the real bv3c, against two anchors measured in the same run and interleaved with it:
//   floor      the work no compile can avoid: the text deflated (window bits 14, memory level
//              8, the default level) and every picture file copied once;
//   deflate    the text and every picture file each deflated once.
// The text-only book is measured against the text's deflate alone. Each figure is the median
// of the rounds; the ratios are medians of the rounds' own ratios. With --before, a second
// compiler (an earlier build) runs in the same rounds, the two taking turns at going first,
// and the ratios of both and of the one to the other are printed: figures before and after a
// change taken at one load.
//
//   bench_bookc_compile [--before OLD_BV3C] BV3C SITE_DIR BOOK.txt TEXT_ONLY_BOOK.txt PLAIN_TEXT.txt [ROUNDS]
//
// The pictures are the img sources of BOOK.txt, relative to its folder (bench/bookc/make_book.py
// writes such a book from a site made by bench/make_site.py).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Load() {
  std::string load = ReadFile("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// The picture sources of a book, once each, in the order they first appear.
std::vector<fs::path> Pictures(const fs::path& book) {
  const std::string text = ReadFile(book);
  std::vector<fs::path> out;
  std::set<std::string> seen;
  for (size_t at = text.find("<img src=\""); at != std::string::npos; at = text.find("<img src=\"", at + 1)) {
    const size_t from = at + 10, to = text.find('"', from);
    if (to == std::string::npos) break;
    const std::string src = text.substr(from, to - from);
    if (seen.insert(src).second) out.push_back(book.parent_path() / src);
  }
  return out;
}

// One deflate of the bytes as the book's blocks are made (one call that finishes the stream).
size_t Deflate(const std::string& data, std::vector<unsigned char>& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 14, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

struct Anchors {
  double textDeflate = 0, floor = 0, deflateAll = 0;
};

Anchors RunAnchors(const fs::path& plainText, const std::vector<fs::path>& pictures, const fs::path& work) {
  Anchors a;
  std::vector<unsigned char> out;
  // Files are read inside the timing: the compile reads them too.
  auto start = Clock::now();
  Deflate(ReadFile(plainText), out);
  a.textDeflate = Seconds(start);
  start = Clock::now();
  {
    std::ofstream copy(work / "pictures.copy", std::ios::binary);
    for (const fs::path& p : pictures) {
      const std::string bytes = ReadFile(p);
      copy.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  a.floor = a.textDeflate + Seconds(start);
  start = Clock::now();
  for (const fs::path& p : pictures) Deflate(ReadFile(p), out);
  a.deflateAll = a.textDeflate + Seconds(start);
  fs::remove(work / "pictures.copy");
  return a;
}

struct Run {
  double wall = 0, cpu = 0;
  long peakKb = 0;
  int status = -1;
};

Run RunBv3c(const std::string& bv3c, const fs::path& site, const fs::path& book, const fs::path& out) {
  Run r;
  // What is still buffered would be written twice: by this process and by the child.
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    const std::string articles = site.string(), src = book.string(), dst = out.string();
    execl(bv3c.c_str(), bv3c.c_str(), "--quiet", "--articles", articles.c_str(), src.c_str(), dst.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.wall = Seconds(start);
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The figures of one compiler over the rounds.
struct Series {
  std::vector<double> withPictures, textOnly, cpuPictures, cpuText, ratioFloor, ratioDeflate, ratioText;
  long peakPictures = 0, peakText = 0;
  double bookMb = 0;

  void Add(const Run& p, const Run& t, const Anchors& a) {
    withPictures.push_back(p.wall);
    textOnly.push_back(t.wall);
    cpuPictures.push_back(p.cpu);
    cpuText.push_back(t.cpu);
    ratioFloor.push_back(p.wall / a.floor);
    ratioDeflate.push_back(p.wall / a.deflateAll);
    ratioText.push_back(t.wall / a.textDeflate);
    peakPictures = std::max(peakPictures, p.peakKb);
    peakText = std::max(peakText, t.peakKb);
  }
  void Print(const char* name) const {
    std::printf("%sbook with pictures: %.3f s wall, %.3f s CPU, peak %ld MB, book %.1f MB\n", name, Median(withPictures),
                Median(cpuPictures), peakPictures / 1024, bookMb);
    std::printf("%stext-only book:     %.3f s wall, %.3f s CPU, peak %ld MB\n", name, Median(textOnly), Median(cpuText),
                peakText / 1024);
    std::printf("%sratio book / floor:             %.1f x\n", name, Median(ratioFloor));
    std::printf("%sratio book / deflate once:      %.1f x\n", name, Median(ratioDeflate));
    std::printf("%sratio text-only / text deflate: %.1f x\n", name, Median(ratioText));
  }
};

int Main(int argc, char** argv) {
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts("usage: bench_bookc_compile [--before OLD_BV3C] BV3C SITE_DIR BOOK.txt TEXT_ONLY_BOOK.txt PLAIN_TEXT.txt\n"
              "                           [ROUNDS]\n"
              "Times bv3c on a book with pictures and on the same book without them, interleaved with\n"
              "the anchors (the text deflated and the pictures copied; the text and the pictures\n"
              "deflated once), and prints the medians and the ratios. With --before, OLD_BV3C runs in\n"
              "the same rounds (the two take turns at going first) and the ratios of both and of BV3C\n"
              "to OLD_BV3C are printed.");
    return 0;
  }
  std::string before;
  int first = 1;
  if (argc >= 3 && std::string(argv[1]) == "--before") {
    before = argv[2];
    first = 3;
  }
  if (argc - first < 5) {
    std::fprintf(stderr,
                 "bench_bookc_compile: [--before OLD_BV3C] BV3C SITE_DIR BOOK.txt TEXT_ONLY_BOOK.txt PLAIN_TEXT.txt "
                 "[ROUNDS]\n");
    return 2;
  }
  const std::string bv3c = argv[first];
  const fs::path site = argv[first + 1], book = argv[first + 2], textBook = argv[first + 3], plainText = argv[first + 4];
  const int rounds = argc - first > 5 ? std::max(1, std::atoi(argv[first + 5])) : 5;
  const std::vector<fs::path> pictures = Pictures(book);
  uint64_t pictureBytes = 0;
  for (const fs::path& p : pictures) pictureBytes += fs::file_size(p);
  const fs::path work = fs::temp_directory_path() / ("bench_bookc_compile." + std::to_string(getpid()));
  fs::create_directories(work);
  std::printf("load before: %s\n", Load().c_str());
  std::printf("input: %s of text, %zu pictures of %.1f MB\n", plainText.filename().c_str(), pictures.size(),
              static_cast<double>(pictureBytes) / 1e6);

  std::vector<double> floor, deflateAll, textDeflate, afterToBefore, afterToBeforeText;
  Series now, then;
  for (int i = 0; i < rounds; ++i) {
    const Anchors a = RunAnchors(plainText, pictures, work);
    floor.push_back(a.floor);
    deflateAll.push_back(a.deflateAll);
    textDeflate.push_back(a.textDeflate);
    // Both books of one compiler, then of the other; who goes first alternates.
    auto both = [&](const std::string& compiler, Run& p, Run& t) {
      p = RunBv3c(compiler, site, book, work / "book.bv3");
      t = RunBv3c(compiler, site, textBook, work / "text.bv3");
      if (p.status != 0 || t.status != 0) {
        std::fprintf(stderr, "bench_bookc_compile: %s failed (%d, %d)\n", compiler.c_str(), p.status, t.status);
        return false;
      }
      return true;
    };
    Run p, t, op, ot;
    bool ok = true;
    if (!before.empty() && i % 2 == 1) ok = both(before, op, ot);
    ok = ok && both(bv3c, p, t);
    if (ok) now.bookMb = static_cast<double>(fs::file_size(work / "book.bv3")) / 1e6;
    if (ok && !before.empty() && i % 2 == 0) ok = both(before, op, ot);
    if (!ok) {
      fs::remove_all(work);
      return 1;
    }
    now.Add(p, t, a);
    std::printf("round %d: book %.3f s, text-only %.3f s; floor %.3f s, deflate once %.3f s, text deflate %.3f s\n",
                i + 1, p.wall, t.wall, a.floor, a.deflateAll, a.textDeflate);
    if (!before.empty()) {
      then.Add(op, ot, a);
      afterToBefore.push_back(p.wall / op.wall);
      afterToBeforeText.push_back(t.wall / ot.wall);
      std::printf("         before: book %.3f s, text-only %.3f s\n", op.wall, ot.wall);
    }
  }
  now.Print("");
  std::printf("anchors: floor %.3f s, deflate once %.3f s, text deflate %.3f s\n", Median(floor), Median(deflateAll),
              Median(textDeflate));
  if (!before.empty()) {
    then.bookMb = now.bookMb;
    then.Print("before: ");
    std::printf("after / before, book with pictures: %.2f x wall\n", Median(afterToBefore));
    std::printf("after / before, text-only book:     %.2f x wall\n", Median(afterToBeforeText));
  }
  std::printf("load after: %s\n", Load().c_str());
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_bookc_compile: %s\n", e.what());
    return 1;
  }
}
