// The web engine keeps its cache and stored data in "corvane" folders inside the XDG cache and data
// folders (one per program), not in folders named after whichever program (here the test) opened the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pagehost/ProgramWebContext.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::pagehost::PageResource;
using cv::pagehost::WebKitPageHost;

namespace {

class LoadWatch : public cv::pagehost::IPageEvents {
 public:
  bool OnBeforeNavigate(const std::string&) override { return false; }
  void OnDocumentComplete(const std::string& url) override { loaded.push_back(url); }
  void OnContextMenu(int, int) override {}
  std::vector<std::string> loaded;
};

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace

TEST(WebFolders, CacheAndDataLiveUnderCorvaneInTheXdgFolders) {
  // GLib reads the XDG variables once, at the first question: set them before anything asks.
  cv::test::TempDir xdg;
  fs::create_directories(xdg / "cache");
  fs::create_directories(xdg / "data");
  ::setenv("XDG_CACHE_HOME", (xdg / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  ASSERT_NE(g_get_prgname(), nullptr);
  ASSERT_STRNE(g_get_prgname(), "corvane") << "the test must run under a name of its own";

  const std::string program = g_get_prgname();
  EXPECT_EQ(cv::pagehost::ProgramWebCacheFolder(), (xdg / "cache" / "corvane" / "webkit" / program).string());
  EXPECT_EQ(cv::pagehost::ProgramWebDataFolder(), (xdg / "data" / "corvane" / "webkit" / program).string());

  {
    LoadWatch watch;
    WebKitPageHost host([](const std::string&) -> std::optional<PageResource> {
      return PageResource{"text/html", "<html><body><p>folders</p><script>localStorage.setItem('k', 'v');</script>"
                                       "</body></html>", ""};
    });
    host.SetEvents(&watch);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), host.Widget());
    gtk_widget_show_all(window);
    ASSERT_TRUE(host.Navigate("res://test/folders.htm"));
    EXPECT_TRUE(cv::test::PumpUntil([&] { return !watch.loaded.empty(); })) << "the page never loaded";
    // The engine makes its folders as it starts its processes and stores the page's data.
    EXPECT_TRUE(cv::test::PumpUntil(
        [&] { return fs::exists(xdg / "cache" / "corvane") && fs::exists(xdg / "data" / "corvane"); }));
    gtk_widget_destroy(window);
  }

  // One context serves every page of the process.
  EXPECT_EQ(cv::pagehost::ProgramWebContext(), cv::pagehost::ProgramWebContext());
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(cv::pagehost::ProgramWebContext());
  EXPECT_STREQ(webkit_website_data_manager_get_base_cache_directory(manager),
               (xdg / "cache" / "corvane" / "webkit" / program).c_str());

  // Nothing under the program's own name (other libraries, such as the GL driver, keep their own folders).
  for (const char* root : {"cache", "data"}) {
    for (const std::string& name : Entries(xdg / root))
      EXPECT_NE(name, program) << "the web engine wrote " << name << " into the XDG " << root << " folder";
  }
  EXPECT_TRUE(fs::exists(xdg / "cache" / "corvane" / "webkit" / program) ||
              fs::exists(xdg / "data" / "corvane" / "webkit" / program))
      << "the web engine wrote nothing under corvane";
}
