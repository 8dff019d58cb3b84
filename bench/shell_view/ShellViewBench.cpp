// Timed driver: the subject list over a store of 100,000 articles, drawn through the list control and the frame's answers.
//
// Usage: bench_shell_view [--articles N] [--corpus corpus.txt] [--rounds N] [--width W] [--height H]
// The corpus is the output of bench/make_site.py --corpus;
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
#include "platform/RegistryKey.h"
#include "platform/comreg/comreg.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/ListAnswers.h"
#include "shell/view/ListBridge.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kArticleUnread;
using cv::store::kSettingsKeyPath;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace cv;
using namespace cv::shell;

// Times the subject list in stages: building a store, repainting its middle page, encoding that
// page as PNG, fetching row data alone, and clicking rows until an article is shown. The first
// stages drive a list sink directly, with Owner answering its row requests from the store and Page
// standing in for the browser. The click stage then builds a second store inside a real main frame
// on a recording page. Settings and files go under one temporary folder, which is removed after a
// successful run. The list control's library has to be registered before a sink can connect.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// The raw text of one article. iso is later cut at fixed positions, so it must have the form
// 2024-06-01T07:47:00Z.
struct Source {
  std::string section;
  std::string iso;
  std::string title;
};

// Returns at most limit entries, fewer if the corpus is shorter, and none if the file cannot be
// opened.
std::vector<Source> FromCorpus(const std::string& path, size_t limit) {
  std::vector<Source> out;
  std::ifstream file(path);
  std::string line;
  while (out.size() < limit && std::getline(file, line)) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1),
                 t4 = line.find('\t', t3 + 1);
    if (t3 == std::string::npos) continue;
    // Without a fourth tab the title runs to the end of the line; otherwise the fields after it
    // are dropped.
    out.push_back({line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1, t3 - t2 - 1),
                   line.substr(t3 + 1, (t4 == std::string::npos ? line.size() : t4) - t3 - 1)});
  }
  return out;
}

// Uses no random numbers, so every run with the same count gets the same titles and dates.
std::vector<Source> Generated(size_t count) {
  static const char* words[] = {"market", "rain", "election", "cup", "court", "vaccine", "storm", "talks",
                                "budget", "river", "school", "museum", "strike", "bridge", "festival", "summit"};
  static const char* sections[] = {"world", "business", "sport", "science", "health", "politics", "travel", "tech"};
  std::vector<Source> out(count);
  for (size_t i = 0; i < count; ++i) {
    std::string title;
    // Titles have 6 to 10 words. As 13 and 16 share no factor, no word repeats within a title:
    // article 0 steps through 0, 13, 10, 7, 4, 1 and reads "market bridge school talks court
    // rain".
    for (size_t w = 0; w < 6 + i % 5; ++w) title += std::string(w ? " " : "") + words[(i * 7 + w * 13) % 16];
    char iso[32];
    // Days stop at 28, so the date is valid in every month. Article 30 gets 2024-07-03T06:30:00Z.
    std::snprintf(iso, sizeof iso, "2024-%02zu-%02zuT%02zu:%02zu:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    out[i] = {sections[i % 8], iso, title};
  }
  return out;
}

// The frame's side of the subject list: the same answers the main frame gives.
class Owner : public MessageTarget {
 public:
  // Only a reference is kept, so the store must outlive the owner.
  explicit Owner(CArticleStore& store) : store_(store) {}
  // lParam carries the address of a ListRowData that is filled in place, so the answer is ready
  // for the sender when the call returns. Other messages are ignored with 0.
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg == WM_LIST_GET_ITEM_DATA) {
      AnswerSubjectRow(store_, nullptr, looks_, *reinterpret_cast<ListRowData*>(lParam));
      ++rows;
    }
    return 0;
  }
  // Counts the rows asked for; main resets it after the first drawing to work out the rows per
  // repaint.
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
  // Gives a nonzero id, unlike ConnectElement, but drops the handler: no input ever arrives
  // through this page, and main calls the sink's methods itself.
  uint64_t ConnectSurface(const std::string&, pagehost::SurfaceHandler) override { return 1; }
  void ShowSurfaceImage(uint64_t, const std::string&) override {}
  void ShowFindBar() override {}
};

// rounds is the divisor and must not be zero; main keeps its own count at 1 or more and asks for
// at least 20 clicks.
void Report(const char* what, double totalMs, int rounds) {
  std::printf("%-42s %9.3f ms per round (%d rounds)\n", what, totalMs / rounds, rounds);
}

// An article file as the engine writes them: the title line, the category line, a blank line,
// the base line and a body of some paragraphs with a picture.
std::string ArticleFileText(const Source& s, const std::string& name) {
  std::string body;
  for (int p = 0; p < 12; ++p) body += "<p>" + s.title + " " + s.title + " " + s.title + " and more on it.</p>\r\n";
  return "<new>" + s.title + "\r\n<catset>Source=" + s.section + "</catset>\r\n\r\n<base href=\"http://news.example/" +
         name + "\">\r\n" + body + "<img src=\"images/x_1.png\"><BR><HR>Original URL:<a href =http://news.example/>x</a><HR>";
}

// Returns the mean milliseconds per click, or -1 if the frame cannot be created or a click shows
// no article. It fills the frame's own store, writes article files for the first page of rows,
// completes the page load and then presses one row after another.
double ClickToArticle(const fs::path& dir, const std::vector<Source>& sources, int width, int height, int clicks) {
  // The home folder lies inside dir, so main's final cleanup removes it too. The variable is set
  // before the frame is constructed.
  const fs::path home = dir / "home";
  ::setenv("CORVANE_HOME", home.c_str(), 1);
  const fs::path folder = home / "articles";
  fs::create_directories(folder / "aml");
  {
    // The block closes the key before the frame is created. The settings turn off purging and
    // updating at the start, so neither disturbs the articles or the timing.
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("purgeVal", 0);
    settings.WriteDWord("AutoUpdate", 0);
    settings.WriteDWord("FirstTime", 0);
  }
  // The page is declared before the frame that gets its address, so it is destroyed after it. Its
  // elements, content frame and function are in place before OnCreate runs.
  pagehost::FakePageHost page;
  for (const char* id : {"SubjectList", "IDCategoryList"}) page.AddElement(id);
  page.AddFrame(kContentFrame, false);
  page.DefineFunction("CV_AddHeaderText", "");
  CMainFrame frame(&page, nullptr, FrameServices::Absent());
  if (frame.OnCreate() != 0) {
    std::fprintf(stderr, "bench_shell_view: the main frame was not created\n");
    return -1;
  }
  CArticleStore& store = *frame.GetArticleStore();
  // Rows are taken as 20 pixels high, here and in the click position below; a height of 800 gives
  // 40 rows.
  const int rows = height / 20;
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    const std::string stamp = s.iso.substr(0, 4) + s.iso.substr(5, 2) + s.iso.substr(8, 2) + s.iso.substr(11, 2) +
                              s.iso.substr(14, 2);
    char hex[40];
    std::snprintf(hex, sizeof hex, "%032zx", i);
    auto record = std::make_unique<CArticleRecord>();
    record->SetFileNameAndDerived(stamp + "_" + s.section + "_" + hex + "0.aml");
    record->SetTitle(s.title);
    record->receivedTime = static_cast<uint32_t>(1700000000 + i);
    store.AddArticle(std::move(record));
  }
  store.ClearFilters(FALSE);
  // Only rows that will be clicked need a file on disk. The name is asked of the view, since its
  // order need not be the order of adding, and every file gets the first article's text because
  // only the name has to match.
  for (int row = 0; row < rows && row < store.GetViewCount(); ++row) {
    const std::string name = store.GetViewFileName(row);
    paths::WriteFileAtomic(folder / "aml" / name, ArticleFileText(sources[0], name));
  }
  // The load is completed and the messages waiting after it are handled before the list gets its
  // size, so the clicks meet a list that is set up.
  page.SimulateDocumentComplete(kMainPageUrl);
  cv::PumpWaitingMessages();
  pagehost::SurfaceInput size;
  size.kind = pagehost::SurfaceInput::Size;
  size.width = width;
  size.height = height;
  page.FireSurface("SubjectList", size);
  CListControlEventSink::LoadListPicture("res://lists/SubjectList.png");

  // rfind with position 0 is a prefix test: it looks for a recorded navigation of the content
  // frame to the composed article page.
  auto shown = [&] {
    const auto& trace = page.Trace();
    return std::any_of(trace.begin(), trace.end(), [](const std::string& l) {
      return l.rfind("frame Bv3PageFrame res://articles/temp.html", 0) == 0;
    });
  };
  double total = 0;
  double worst = 0;
  for (int c = 0; c < clicks; ++c) {
    // Clearing the record first keeps an earlier click's navigation from passing for this one.
    page.ClearTrace();
    pagehost::SurfaceInput press;
    press.kind = pagehost::SurfaceInput::Down;
    press.x = 60;
    // The press lands 5 pixels below the row's top edge: click 3 gives y = 65, inside the fourth
    // row. With 40 rows, click 41 wraps round to row 1 at y = 25.
    press.y = (c % rows) * 20 + 5;
    const auto t = Clock::now();
    // Only the press is timed. The release follows outside the measurement, so that the next press
    // starts with the button up.
    page.FireSurface("SubjectList", press);
    const double ms = Ms(t);
    pagehost::SurfaceInput release = press;
    release.kind = pagehost::SurfaceInput::Up;
    page.FireSurface("SubjectList", release);
    if (!shown()) {
      std::fprintf(stderr, "bench_shell_view: a click on row %d showed no article\n", c % rows);
      return -1;
    }
    total += ms;
    worst = std::max(worst, ms);
  }
  Report("click on a row to the article handed over", total, clicks);
  std::printf("%-42s %9.3f ms\n", "  slowest click", worst);
  return total / clicks;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 100000;
  int rounds = 500;
  int width = 300;
  int height = 800;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, fails the i + 1 test and ends in the usage text.
    // --rounds is raised to at least 1 because later figures are divided by it.
    if (!std::strcmp(argv[i], "--articles") && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc) corpus = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: bench_shell_view [--articles N] [--corpus corpus.txt] [--rounds N] [--width W] "
                   "[--height H]\n");
      // Asking for help as the first argument is a success; any other unknown argument exits with
      // 2.
      return argc > 1 && !std::strcmp(argv[1], "--help") ? 0 : 2;
    }
  }
  // Holds the configuration, the first store's folder and the click stage's home. The early error
  // returns below leave it in place.
  const fs::path dir = fs::temp_directory_path() / "corvane-bench-shell-view";
  fs::create_directories(dir);
  ::setenv("CORVANE_CONFIG", dir.c_str(), 1);
  std::string error;
  // The library is looked for beside the running executable, so the current directory does not
  // matter.
  const fs::path library = fs::canonical("/proc/self/exe").parent_path() / "libBv3VList.so";
  if (comreg::RegisterServer(library, &error) != comreg::kOk) {
    std::fprintf(stderr, "bench_shell_view: cannot register %s: %s\n", library.c_str(), error.c_str());
    return 1;
  }

  // The clock starts before the titles are read or made up, so the "build the store" figure
  // includes that work.
  auto t = Clock::now();
  const std::vector<Source> sources = corpus.empty() ? Generated(count) : FromCorpus(corpus, count);
  CArticleStore store;
  store.SetSettingsReadOnly(true);
  store.SetArticlesFolder(dir);
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    // The stamp keeps the digits down to the minute: 2024-07-03T06:30:00Z becomes 202407030630.
    const std::string stamp = s.iso.substr(0, 4) + s.iso.substr(5, 2) + s.iso.substr(8, 2) + s.iso.substr(11, 2) +
                              s.iso.substr(14, 2);
    auto record = std::make_unique<CArticleRecord>();
    char hex[40];
    std::snprintf(hex, sizeof hex, "%032zx", i);
    record->SetFileNameAndDerived(stamp + "_" + s.section + "_" + hex + "0.aml");
    record->SetTitle(s.title);
    record->receivedTime = static_cast<uint32_t>(1700000000 + i);
    // Articles 0, 3, 6 and so on are read and the other two thirds unread, so a page of rows mixes
    // both looks.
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
  // The owner is set before anything is drawn, because drawing asks it for the rows.
  sink.SetOwner(&owner);
  sink.Resize(width, height);
  sink.SetItemCount(store.GetViewCount());
  sink.SelectItem(store.GetViewCount() / 2);

  // A full repaint: every visible row asked of the frame (GetItemData round trip through the
  // control's event, the sink's message and the store) and drawn with cairo.
  listctl::CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // The white fill and a fresh context are part of each timed repaint, while the image is shared.
  // The inner block ends the surface before its context is destroyed.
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
  // The warm-up drawing's rows must not count towards the average taken below.
  owner.rows = 0;
  t = Clock::now();
  for (int r = 0; r < rounds; ++r) paint();
  Report("full repaint (rows asked + drawn)", Ms(t), rounds);
  // 20000 rows asked over 500 rounds make 40 per repaint. It is read before the PNG loop, whose
  // drawing may ask for more rows.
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
      // The strings are new for each row, so their allocation is part of the measured time.
      std::string text, second, icon;
      listctl::ColorRef color = 0;
      int32_t flag = 0;
      sink.GetItemData(row, text, second, icon, color, flag);
      // The sum is printed at the end, which keeps the fetched text in use.
      answered += static_cast<long>(text.size());
    }
  }
  const double rowMs = Ms(t);
  Report("GetItemData for one page of rows", rowMs, rounds);
  // Milliseconds become microseconds per row: 100 ms over 500 rounds of 40 rows is 100000 / 20000
  // = 5. The lower bound of 1 avoids a division by zero if the repaints asked for no rows.
  std::printf("%-42s %9.3f us (%ld rows per repaint, %zu PNG bytes, %ld chars)\n", "GetItemData per row",
              rowMs * 1000.0 / (static_cast<double>(rounds) * std::max(1L, rowsPerRepaint)), rowsPerRepaint,
              png.size(), answered);
  // The sink lets go of the page while page, owner and store still exist, and before the main
  // frame sets up a list of its own.
  sink.Disconnect();

  // A click on a row to the article handed to the browser: the main frame itself on the
  // recording page, with the same 100,000 articles. The press goes into the list control as the
  // page's canvas delivers it; the control reports the click, the frame reads the article file,
  // composes the page, writes "temp.html" and navigates the content frame to it.
  const double clickMs = ClickToArticle(dir, sources, width, height, std::max(20, rounds / 5));
  // A fifth of the rounds are clicks, but at least 20: 500 rounds give 100 and 50 give 20. A
  // negative result means the reason has already been printed.
  if (clickMs < 0) return 1;
  fs::remove_all(dir);
  return 0;
}
