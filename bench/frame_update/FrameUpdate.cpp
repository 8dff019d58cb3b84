// bench_frame_update: one news update run by the program's window on its real page, timed from inside.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/desktop/DesktopServices.h"
#include "shell/desktop/GtkFrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "store/ArticleStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: bench_frame_update [--limit SECONDS] [--no-balloons]\n"
               "  Opens the program's window on its page (a display is needed: run it under xvfb-run) with the\n"
               "  articles folder and settings of $CORVANE_HOME and $CORVANE_CONFIG, presses the update button\n"
               "  and waits until the update has ended and the window shows every new article (at most\n"
               "  --limit seconds, default 900); --no-balloons turns the balloons off first. Meanwhile a\n"
               "  thread of its own posts a message to the main thread every 50 ms, one at a time, as the page\n"
               "  posts a command; its wait is how long a command would wait.\n"
               "  Prints one line of key=value figures, times in seconds from the button's press:\n"
               "  last_article (the last registration), ended (the update's end), settled (the list's count\n"
               "  and header show every article), added, probes, probe_max and probe_p99 (the longest and\n"
               "  the 99th-percentile wait), probe_max_at (when the longest began), probes_over_0.5 (waits above\n"
               "  half a second).\n");
  return out == stdout ? 0 : 2;
}

// Measures how long a posted message waits for the main thread: posted from a thread of its own
// (a main thread that is stuck would not run a timer of its own loop), one in flight at a time, so
// a main thread busy for a second shows as one wait of a second.
class Probe final : public cv::MessageTarget {
 public:
  static constexpr cv::UINT kProbe = cv::WM_APP + 0x77;

  // Any thread.
  void Tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inFlight_) return;
    inFlight_ = true;
    posted_ = Clock::now();
    cv::PostMessage(this, kProbe);
  }
  cv::LRESULT OnMessage(cv::UINT msg, cv::WPARAM, cv::LPARAM) override {
    if (msg != kProbe) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_ = false;
    lastAnswer_ = Clock::now();
    if (measuring_) {
      waits_.push_back(Seconds(posted_, lastAnswer_));
      if (waits_.back() > longest_) {
        longest_ = waits_.back();
        longestAt_ = posted_;
      }
    }
    return 0;
  }
  // When the longest answered wait began.
  Clock::time_point LongestAt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestAt_;
  }
  void Measure(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    measuring_ = on;
  }
  // The wait of the probe still in flight counts too: a main thread that never answers again must
  // not look quick.
  std::vector<double> Waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> all = waits_;
    if (inFlight_) all.push_back(Seconds(posted_, Clock::now()));
    return all;
  }
  Clock::time_point LastAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAnswer_;
  }

 private:
  std::mutex mutex_;
  bool inFlight_ = false;
  bool measuring_ = false;
  Clock::time_point posted_{};
  Clock::time_point lastAnswer_{};
  std::vector<double> waits_;
  double longest_ = 0;
  Clock::time_point longestAt_{};
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int Run(int limitSeconds, bool balloons) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_frame_update: no display (run it under xvfb-run)\n");
    return 1;
  }
  cv::SetMainThread();
  if (!balloons) CRegistryKey(HKEY_LOCAL_MACHINE, cv::store::kSettingsKeyPath).WriteDWord("ShowBalloons", 0);
  using namespace cv::shell;
  std::unique_ptr<CMainFrame> frame;
  auto host = std::make_unique<cv::pagehost::WebKitPageHost>([&frame](const std::string& url) {
    return LoadPageResource(url, frame ? frame->ArticlesFolder() : std::filesystem::path());
  });
  host->LoadEarly(kMainPageUrl);
  auto window = std::make_unique<GtkFrameWindow>(host->Widget());
  const auto mainWindow = [&window]() -> GtkWindow* { return window ? window->Window() : nullptr; };
  frame = std::make_unique<CMainFrame>(host.get(), window.get(),
                                       MakeDesktopServices(mainWindow, [&frame] { return frame.get(); }));
  ConnectDesktopServices(*frame, mainWindow);
  window->SetFrame(frame.get());
  // A question (there should be none) is answered No rather than waiting for a person.
  frame->SetQuestionAsker([](const std::string&, const std::string&) { return 7; });
  frame->SetNoticeShower([](const std::string&) {});
  if (frame->OnCreate() != 0) {
    std::fprintf(stderr, "bench_frame_update: the main window could not be created\n");
    return 1;
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  const auto loopUntil = [&](const auto& done) {
    while (!done() && Clock::now() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return done();
  };
  if (!loopUntil([&] { return Contains(frame->StartupTrace(), "page set up") && window->IsVisible(); })) {
    std::fprintf(stderr, "bench_frame_update: the window did not come up\n");
    return 1;
  }
  // The start's own work (the list's first pictures, the news stand) is done before the press.
  const Clock::time_point calm = Clock::now() + std::chrono::seconds(2);
  loopUntil([&] { return Clock::now() >= calm; });

  cv::store::CArticleStore* store = frame->GetArticleStore();
  int before = 0;
  {
    auto lock = store->Lock();
    before = store->GetArticleCount();
  }

  // The last registration, seen from a thread of its own (the main thread may be busy).
  std::atomic<bool> sampling{true};
  std::mutex sampleLock;
  int lastCount = before;
  Clock::time_point lastChange{};
  std::thread sampler([&] {
    while (sampling) {
      int count = 0;
      {
        auto lock = store->Lock();
        count = store->GetArticleCount();
      }
      {
        std::lock_guard<std::mutex> lock(sampleLock);
        if (count != lastCount) {
          lastCount = count;
          lastChange = Clock::now();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  Probe probe;
  probe.Measure(true);
  std::atomic<bool> ticking{true};
  std::thread ticker([&] {
    while (ticking) {
      probe.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const Clock::time_point start = Clock::now();
  frame->OnPageCommand(kCmdUpdateNow);

  Clock::time_point ended{};
  Clock::time_point lastLook{};
  const auto header = [&] {
    const auto r = host->RunFunction("return document.getElementById('HeaderText').textContent;", {}, false);
    return r.ok && r.isString ? r.text : std::string();
  };
  bool shown = false;
  const bool settled = loopUntil([&] {
    if (shown) return true;
    const auto& trace = frame->StartupTrace();
    if (ended == Clock::time_point{}) {
      if (!Contains(trace, "update ended")) return false;
      ended = Clock::now();
    }
    // Everything posted before the end has been handled once a probe posted after it is answered;
    // then the list shows the store's count. The header is read at most every 50 ms: each reading
    // is a page call, and the main thread must not spend its time answering the bench.
    if (probe.LastAnswer() <= ended) return false;
    if (Clock::now() - lastLook < std::chrono::milliseconds(50)) return false;
    lastLook = Clock::now();
    int count = 0;
    {
      auto lock = store->Lock();
      count = store->GetViewCount();
    }
    const std::string text = header();
    std::string tail(1, '/');
    tail += std::to_string(count);
    shown = text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    return shown;
  });
  const Clock::time_point done = Clock::now();
  probe.Measure(false);
  ticking = false;
  ticker.join();
  sampling = false;
  sampler.join();

  std::vector<double> waits = probe.Waits();
  std::sort(waits.begin(), waits.end());
  const double maxWait = waits.empty() ? 0 : waits.back();
  const double p99 = waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  const long over = std::count_if(waits.begin(), waits.end(), [](double w) { return w > 0.5; });
  int after = 0;
  {
    auto lock = store->Lock();
    after = store->GetArticleCount();
  }
  std::printf("last_article=%.3f ended=%.3f settled=%.3f added=%d probes=%zu probe_max=%.3f probe_max_at=%.3f "
              "probe_p99=%.3f probes_over_0.5=%ld complete=%d\n",
              lastChange == Clock::time_point{} ? 0.0 : Seconds(start, lastChange),
              ended == Clock::time_point{} ? -1.0 : Seconds(start, ended), Seconds(start, done), after - before,
              waits.size(), maxWait,
              probe.LongestAt() == Clock::time_point{} ? -1.0 : Seconds(start, probe.LongestAt()), p99, over,
              settled ? 1 : 0);
  std::fflush(stdout);

  frame.reset();
  window.reset();
  host.reset();
  return settled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int limit = 900;
    bool balloons = true;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--help") return Usage(stdout);
      if (arg == "--no-balloons") {
        balloons = false;
      } else if (arg == "--limit" && i + 1 < argc) {
        limit = std::atoi(argv[++i]);
        if (limit <= 0) return Usage(stderr);
      } else {
        std::fprintf(stderr, "bench_frame_update: unknown argument %s\n", arg.c_str());
        return Usage(stderr);
      }
    }
    return Run(limit, balloons);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frame_update: %s\n", e.what());
    return 1;
  }
}
