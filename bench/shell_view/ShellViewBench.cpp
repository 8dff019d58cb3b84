// Timed driver: the subject list over a store of 100,000 articles, drawn through the list control and the frame's answers.
//
// Usage: bench_shell_view [--articles N] [--corpus sitegen-corpus.txt] [--rounds N] [--width W] [--height H]
// The corpus is the output of sitegen.py --corpus-only (in the shared bench folder beside the repository);
// without one, titles are made up from a fixed word list.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "listctl/CairoListSurface.h"
#include "platform/comreg/comreg.h"
#include "platform/registry.h"
#include "shell/FrameMessages.h"
#include "shell/ListAnswers.h"
#include "shell/ListBridge.h"
#include "store/ArticleStore.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace cv;
using namespace cv::shell;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

struct Source {
  std::string section;
  std::string iso;
  std::string title;
};

std::vector<Source> FromCorpus(const std::string& path, size_t limit) {
  std::vector<Source> out;
  std::ifstream file(path);
  std::string line;
  while (out.size() < limit && std::getline(file, line)) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1),
                 t4 = line.find('\t', t3 + 1);
    if (t3 == std::string::npos) continue;
    out.push_back({line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1, t3 - t2 - 1),
                   line.substr(t3 + 1, (t4 == std::string::npos ? line.size() : t4) - t3 - 1)});
  }
  return out;
}

std::vector<Source> Generated(size_t count) {
  static const char* words[] = {"market", "rain", "election", "cup", "court", "vaccine", "storm", "talks",
                                "budget", "river", "school", "museum", "strike", "bridge", "festival", "summit"};
  static const char* sections[] = {"world", "business", "sport", "science", "health", "politics", "travel", "tech"};
  std::vector<Source> out(count);
  for (size_t i = 0; i < count; ++i) {
    std::string title;
    for (size_t w = 0; w < 6 + i % 5; ++w) title += std::string(w ? " " : "") + words[(i * 7 + w * 13) % 16];
    char iso[32];
    std::snprintf(iso, sizeof iso, "2024-%02zu-%02zuT%02zu:%02zu:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    out[i] = {sections[i % 8], iso, title};
  }
  return out;
}

// The frame's side of the subject list: the same answers the main frame gives.
class Owner : public MessageTarget {
 public:
  explicit Owner(CArticleStore& store) : store_(store) {}
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg == WM_LIST_GET_ITEM_DATA) {
      AnswerSubjectRow(store_, nullptr, looks_, *reinterpret_cast<ListRowData*>(lParam));
      ++rows;
    }
    return 0;
  }
  long rows = 0;

 private:
  CArticleStore& store_;
  CSourceLookCache looks_;
};

// The page-less host of the list: a fake page with one element, so the sink connects as in the program.
struct Page : pagehost::IPageHost {
  void SetEvents(pagehost::IPageEvents*) override {}
  bool Navigate(const std::string&) override { return true; }
  pagehost::PageCallResult CallFunction(const std::string&, const std::vector<std::string>&) override { return {}; }
  bool ShowElement(const std::string&, bool) override { return false; }
  bool NavigateFrame(const std::string&, const std::string&) override { return false; }
  bool HasFrameDocument(const std::string&) override { return false; }
  std::optional<std::string> GetInputValue(const std::string&, const std::string&) override { return {}; }
  uint64_t ConnectElement(const std::string&, pagehost::ElementEvent, pagehost::ElementHandler) override { return 0; }
  void DisconnectElement(uint64_t) override {}
  uint64_t ConnectSurface(const std::string&, pagehost::SurfaceHandler) override { return 1; }
  void ShowSurfaceImage(uint64_t, const std::string&) override {}
  void ShowFindBar() override {}
};

void Report(const char* what, double totalMs, int rounds) {
  std::printf("%-42s %9.3f ms per round (%d rounds)\n", what, totalMs / rounds, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 100000;
  int rounds = 500;
  int width = 300;
  int height = 800;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--articles") && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc) corpus = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: bench_shell_view [--articles N] [--corpus sitegen-corpus.txt] [--rounds N] [--width W] "
                   "[--height H]\n");
      return argc > 1 && !std::strcmp(argv[1], "--help") ? 0 : 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / "corvane-bench-shell-view";
  fs::create_directories(dir);
  ::setenv("CORVANE_CONFIG", dir.c_str(), 1);
  std::string error;
  const fs::path library = fs::canonical("/proc/self/exe").parent_path() / "libBv3VList.so";
  if (comreg::RegisterServer(library, &error) != comreg::kOk) {
    std::fprintf(stderr, "bench_shell_view: cannot register %s: %s\n", library.c_str(), error.c_str());
    return 1;
  }

  auto t = Clock::now();
  const std::vector<Source> sources = corpus.empty() ? Generated(count) : FromCorpus(corpus, count);
  CArticleStore store;
  store.SetSettingsReadOnly(true);
  store.SetArticlesFolder(dir);
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    const std::string stamp = s.iso.substr(0, 4) + s.iso.substr(5, 2) + s.iso.substr(8, 2) + s.iso.substr(11, 2) +
                              s.iso.substr(14, 2);
    auto record = std::make_unique<CArticleRecord>();
    char hex[40];
    std::snprintf(hex, sizeof hex, "%032zx", i);
    record->SetFileNameAndDerived(stamp + "_" + s.section + "_" + hex + "0.aml");
    record->SetTitle(s.title);
    record->receivedTime = static_cast<uint32_t>(1700000000 + i);
    record->flags = i % 3 == 0 ? 0u : kArticleUnread;
    store.AddArticle(std::move(record));
  }
  std::printf("%d articles in the view (%s), list %d x %d\n", store.GetViewCount(),
              corpus.empty() ? "made-up titles" : corpus.c_str(), width, height);
  std::printf("%-42s %9.1f ms\n", "build the store", Ms(t));

  Page page;
  Owner owner(store);
  CListControlEventSink sink;
  if (!sink.Connect(&page, "SubjectList")) {
    std::fprintf(stderr, "bench_shell_view: the list control cannot be created\n");
    return 1;
  }
  sink.SetOwner(&owner);
  sink.Resize(width, height);
  sink.SetItemCount(store.GetViewCount());
  sink.SelectItem(store.GetViewCount() / 2);

  // A full repaint: every visible row asked of the frame (GetItemData round trip through the
  // control's event, the sink's message and the store) and drawn with cairo.
  listctl::CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  auto paint = [&] {
    cairo_t* cr = cairo_create(image.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
      listctl::CairoListSurface surface(cr);
      sink.Control()->OnDraw(surface, {0, 0, width, height});
    }
    cairo_destroy(cr);
    cairo_surface_flush(image.get());
  };
  paint();  // layout and the first icons
  owner.rows = 0;
  t = Clock::now();
  for (int r = 0; r < rounds; ++r) paint();
  Report("full repaint (rows asked + drawn)", Ms(t), rounds);
  const long rowsPerRepaint = owner.rows / rounds;

  // The same repaint as the page receives it: drawn and encoded as PNG.
  std::string png;
  t = Clock::now();
  for (int r = 0; r < rounds; ++r) sink.Render(&png);
  Report("full repaint as PNG for the page", Ms(t), rounds);

  // GetItemData alone: the control's event through the sink to the frame's answer.
  const int32_t first = store.GetViewCount() / 2;
  t = Clock::now();
  long answered = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int32_t row = first; row < first + rowsPerRepaint; ++row) {
      std::string text, second, icon;
      listctl::ColorRef color = 0;
      int32_t flag = 0;
      sink.GetItemData(row, text, second, icon, color, flag);
      answered += static_cast<long>(text.size());
    }
  }
  const double rowMs = Ms(t);
  Report("GetItemData for one page of rows", rowMs, rounds);
  std::printf("%-42s %9.3f us (%ld rows per repaint, %zu PNG bytes, %ld chars)\n", "GetItemData per row",
              rowMs * 1000.0 / (static_cast<double>(rounds) * std::max(1L, rowsPerRepaint)), rowsPerRepaint,
              png.size(), answered);
  sink.Disconnect();
  fs::remove_all(dir);
  return 0;
}
