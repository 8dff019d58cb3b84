// bench_bookjob: the road the user takes from articles to a book, timed by phase: the export of
// the articles folder to book mark-up, then the compile job (reading and parsing, finishing the
// working database, writing the book). Best of N runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bookc/BookCompileJob.h"
#include "bookc/BookMessages.h"
#include "bookc/BookSourceExporter.h"
#include "platform/GuardedMain.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace cv::bookc;

constexpr unsigned kMsgReading = 61209;
constexpr unsigned kMsgFinishing = 61210;
constexpr unsigned kMsgWriting = 61211;

// Notes when the compile reaches each phase (the job reports them as messages).
class PhaseListener : public CMessageListener {
 public:
  void OnProgress(int, unsigned) override {}
  void Output(int, const std::u16string&) override {}
  const char16_t* GetString(unsigned id) override {
    if (id == kMsgReading) reading = Clock::now();
    if (id == kMsgFinishing) finishing = Clock::now();
    if (id == kMsgWriting) writing = Clock::now();
    return BookMessageText(id);
  }
  Clock::time_point reading, finishing, writing;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Run(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) == "--help") {
    std::puts("usage: bench_bookjob ARTICLES_DIR OUT.bv3 [RUNS]\n"
              "Exports ARTICLES_DIR/aml to ARTICLES_DIR/bv3News.txt and compiles it through the compile job\n"
              "into OUT.bv3, RUNS times (default 3); prints the best run's seconds per phase.");
    return argc < 3 ? 2 : 0;
  }
  const std::filesystem::path folder = argv[1];
  const std::string out = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  double best[5] = {1e9, 0, 0, 0, 0};
  int exported = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    CBookSourceExporter exporter;
    exporter.SetArticlesFolder(folder);
    if (!exporter.ExportAllArticles(0, nullptr)) {
      std::fprintf(stderr, "bench_bookjob: the export failed: %s\n", exporter.GetError().c_str());
      return 1;
    }
    exported = exporter.GetExportedCount();
    const auto t1 = Clock::now();
    PhaseListener phases;
    CBookCompileJob job;
    job.SetArticlesFolder(folder);
    job.SetListener(&phases);
    if (!job.CompileExport(out)) {
      std::fprintf(stderr, "bench_bookjob: the compile failed\n");
      return 1;
    }
    const auto t2 = Clock::now();
    const double total = Seconds(t0, t2);
    if (total < best[0]) {
      best[0] = total;
      best[1] = Seconds(t0, t1);                    // export
      best[2] = Seconds(t1, phases.finishing);      // read and parse
      best[3] = Seconds(phases.finishing, phases.writing);  // finish the working database
      best[4] = Seconds(phases.writing, t2);        // write the book
    }
  }
  const auto share = [&](double s) { return 100.0 * s / best[0]; };
  std::printf("articles %d  book %ju bytes  best of %d\n", exported,
              static_cast<uintmax_t>(std::filesystem::file_size(out)), runs);
  std::printf("total   %7.3f s\n", best[0]);
  std::printf("export  %7.3f s  %5.1f %%\n", best[1], share(best[1]));
  std::printf("parse   %7.3f s  %5.1f %%\n", best[2], share(best[2]));
  std::printf("finish  %7.3f s  %5.1f %%\n", best[3], share(best[3]));
  std::printf("write   %7.3f s  %5.1f %%\n", best[4], share(best[4]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("bench_bookjob", 1, [&] { return Run(argc, argv); });
}
