// Timed driver: parses one book mark-up file into the working database and reports the speed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "bookc/BookMessages.h"
#include "bookc/ParseRun.h"
#include "bookc/SqlStatement.h"
#include "platform/GuardedMain.h"

namespace {

using namespace cv::bookc;

// Counts messages by kind; prints the first few problems so a broken input shows.
class CountingListener : public CMessageListener {
 public:
  void OnProgress(int, unsigned) override {}
  void Output(int kind, const std::u16string& text) override {
    // The mask keeps the index inside the four counters whatever kind arrives: kind 5, for
    // example, is counted in slot 1.
    ++counts[kind & 3];
    if (kind != kMessageInformation && shown < 5) {
      ++shown;
      std::fprintf(stderr, "message: %s\n", U16ToUtf8(text).c_str());
    }
  }
  const char16_t* GetString(unsigned id) override { return BookMessageText(id); }
  int counts[4] = {0, 0, 0, 0};
  int shown = 0;
};

// User and system time of the whole process, all threads together, so on several cores the
// difference between two calls can exceed the wall time.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: bench_bookc_parse BOOK.txt [ROUNDS]\n"
                "Parses the book mark-up file into an in-memory working database (with the finish: category\n"
                "and selection tables, heading order) ROUNDS times (default 3) and prints the best time.\n");
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "bench_bookc_parse: usage: bench_bookc_parse BOOK.txt [ROUNDS]\n");
    return 2;
  }
  const std::string path = argv[1];
  // Text that is not a number becomes 0 here and is turned away by the check below.
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 3;
  if (rounds < 1) {
    std::fprintf(stderr, "bench_bookc_parse: ROUNDS must be at least 1\n");
    return 2;
  }
  // The starting value is larger than a real round can take, so the first round replaces it.
  double best = 1e30, bestCpu = 0;
  long long bytes = 0, paragraphs = 0;
  for (int r = 0; r < rounds; ++r) {
    CountingListener listener;
    // Listener and run are new in each round, so counts and database contents don't carry over.
    CParseRun run;
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    const bool ok = run.Run(Utf8ToU16(path), &listener);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Both clocks are read before the paragraph count and the file size are fetched, which keeps
    // those steps out of the figures.
    const double cpu = CpuSeconds() - cpu0;
    if (!ok) {
      std::fprintf(stderr, "bench_bookc_parse: the parse of %s failed\n", path.c_str());
      return 1;
    }
    CSqlStatement st(run.Database());
    // Stays 0 when the query gives no row.
    int64_t n = 0;
    if (st.Query("SELECT COUNT(*) FROM tbl_Para") && st.Step()) st.GetColumnLong(0, n);
    paragraphs = n;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      // The size is found by seeking to the end and asking for the position.
      std::fseek(f, 0, SEEK_END);
      bytes = std::ftell(f);
      std::fclose(f);
    }
    std::printf("round %d: %.3f s wall, %.3f s CPU, warnings %d, errors %d\n", r + 1, wall, cpu, listener.counts[0],
                listener.counts[1] + listener.counts[2]);
    if (wall < best) {
      best = wall;
      // The CPU time kept is that of the fastest round by wall time, which need not be the
      // smallest CPU time seen.
      bestCpu = cpu;
    }
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // The speeds divide by the best wall time: 20,000,000 bytes in 0.5 s print as 40.0 MB/s. The
  // peak memory covers all rounds, and Linux reports it in kilobytes, hence the division by 1024.
  std::printf("parse: %lld bytes, %lld paragraphs, best %.3f s wall (%.3f s CPU), %.1f MB/s, %.0f paragraphs/s, "
              "peak RSS %ld MB\n",
              bytes, paragraphs, best, bestCpu, static_cast<double>(bytes) / best / 1e6,
              static_cast<double>(paragraphs) / best, u.ru_maxrss / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("bench_bookc_parse", 1, [&] { return Run(argc, argv); });
}
