// The two plug-in libraries as an outside host sees them: loaded with dlopen, the callback set, pages counted.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "tests/plugins/FixtureSite.h"

namespace {

namespace fs = std::filesystem;

using Callback = void (*)(const char*, int);
using SiteLoaderFn = int (*)();
using SetCallBackFn = void (*)(Callback, int);

// The small host: loads one library by its file name and finds the two exports by name.
class PluginHost {
 public:
  explicit PluginHost(const std::string& library) {
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    handle_ = dlopen((fs::path(bin ? bin : "build/bin") / ("lib" + library + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    siteLoader_ = reinterpret_cast<SiteLoaderFn>(dlsym(handle_, "SiteLoader"));
    setCallBack_ = reinterpret_cast<SetCallBackFn>(dlsym(handle_, "SetCallBack"));
  }
  ~PluginHost() {
    if (handle_) dlclose(handle_);
  }
  bool Loaded() const { return siteLoader_ && setCallBack_; }
  int SiteLoader() const { return siteLoader_(); }
  void SetCallBack(Callback f, int context) const { setCallBack_(f, context); }

 private:
  void* handle_ = nullptr;
  SiteLoaderFn siteLoader_ = nullptr;
  SetCallBackFn setCallBack_ = nullptr;
};

std::vector<std::pair<std::string, int>> g_pages;
void CountPage(const char* title, int context) { g_pages.emplace_back(title, context); }

struct HostCase {
  const char* library;
  const char* site;
  const char* book;  // below the articles folder
  std::vector<std::string> titles;
  const char* banner;       // the banner's file name beside the book
  const char* articlePage;  // one article page of the fixture site, and where a picture may go in it
  const char* beforeMark;
  bool absolutePictures;    // the walk fetches only pictures named by a whole address
};

class PluginLibraries : public ::testing::TestWithParam<HostCase> {
 protected:
  // Serves the fixture site and points the plug-in's settings at it.
  void ServeSite(const HostCase& c) {
    ASSERT_GT(server_.Start(), 0);
    cv::test::ServeFixtureSite(server_, c.site, server_.BaseUrl());
    // The sites' addresses are settings of the plug-ins.
    CRegistryKey key(HKEY_CURRENT_USER, std::string("Software\\Veltrane Ltd.\\Corvane\\SiteLoader\\") + c.library);
    key.WriteString("RootUrl", server_.BaseUrl());
    key.WriteString("ImageRootUrl", server_.BaseUrl() + (std::string(c.site) == "diy" ? "" : "/imghost"));
  }
  fs::path Book(const HostCase& c) const { return roots_.Home() / "articles" / c.book; }

  cv::test::TempRoots roots_;
  cv::test::LoopbackHttpServer server_;
};

TEST_P(PluginLibraries, HostLoadsTheLibrarySetsTheCallbackAndCountsThePages) {
  const HostCase& c = GetParam();
  ServeSite(c);
  cv::test::LoopbackHttpServer& server = server_;

  PluginHost host(c.library);
  ASSERT_TRUE(host.Loaded()) << dlerror();
  g_pages.clear();
  host.SetCallBack(CountPage, 42);
  ASSERT_EQ(host.SiteLoader(), 0);
  ASSERT_EQ(g_pages.size(), c.titles.size());
  for (size_t i = 0; i < c.titles.size(); ++i) {
    EXPECT_EQ(g_pages[i].first, c.titles[i]);
    EXPECT_EQ(g_pages[i].second, 42);
  }
  // Pages and pictures alike go out under the plug-ins' own agent name.
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("User-Agent"), "Webtarn") << request.requestLine;
    EXPECT_EQ(request.Header("Accept"),
              "image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp, text/plain, text/html, text/htm")
        << request.requestLine;
  }
  const fs::path book = Book(c);
  const std::string first = cv::test::ReadAll(book);
  EXPECT_NE(first.find("\n<new>" + c.titles.back() + "\n"), std::string::npos);

  // A null callback switches reporting off; the run itself is the same.
  host.SetCallBack(nullptr, 0);
  g_pages.clear();
  ASSERT_EQ(host.SiteLoader(), 0);
  EXPECT_TRUE(g_pages.empty());
  EXPECT_EQ(cv::test::ReadAll(book), first);
}

TEST_P(PluginLibraries, ASitePictureNeverTakesTheNameOfTheBookOrTheBanner) {
  const HostCase& c = GetParam();
  ServeSite(c);
  const std::string bookName = fs::path(c.book).filename().string();
  const std::string root = c.absolutePictures ? server_.BaseUrl() : "";
  const std::string pictures = "<img src=\"" + root + "/x/" + bookName + "\"><img src=\"" + root + "/x/" + c.banner + "\">";
  {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    std::string page = cv::test::ReadAll(fs::path(source ? source : ".") / "tests/plugins/sites" / c.site / c.articlePage);
    page = cv::test::Replaced(page, "@ROOT@", server_.BaseUrl());
    page = cv::test::Replaced(page, c.beforeMark, pictures + c.beforeMark);
    cv::test::HttpRoute route;
    route.body = page;
    server_.AddRoute(std::string("/") + c.articlePage, route);
    cv::test::HttpRoute picture;
    picture.body = "GIF89a not a book";
    server_.AddRoute("/x/" + bookName, picture);
    server_.AddRoute(std::string("/x/") + c.banner, picture);
  }

  PluginHost host(c.library);
  ASSERT_TRUE(host.Loaded()) << dlerror();
  host.SetCallBack(nullptr, 0);
  ASSERT_EQ(host.SiteLoader(), 0);
  const std::string book = cv::test::ReadAll(Book(c));
  EXPECT_EQ(book.rfind("<meta>", 0), 0u) << book.substr(0, 40);
  // Both pictures keep their web addresses; the banner beside the book is the site's banner.
  EXPECT_NE(book.find(pictures), std::string::npos) << book;
  EXPECT_NE(cv::test::ReadAll(Book(c).parent_path() / c.banner), "GIF89a not a book");
  EXPECT_NE(book.find("<img src=\"" + (Book(c).parent_path() / c.banner).string() + "\">"), std::string::npos);
}

TEST_P(PluginLibraries, ABookThatCannotBeWrittenReturnsMinus102AndKeepsTheLastWholeOne) {
  const HostCase& c = GetParam();
  ServeSite(c);
  PluginHost host(c.library);
  ASSERT_TRUE(host.Loaded()) << dlerror();
  host.SetCallBack(nullptr, 0);
  ASSERT_EQ(host.SiteLoader(), 0);
  const std::string first = cv::test::ReadAll(Book(c));
  ASSERT_GT(first.size(), 200u);

  // A disk that fills up half way through the book (the fixture pictures are far smaller).
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = first.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int r = host.SiteLoader();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_EQ(r, -102);
  EXPECT_EQ(cv::test::ReadAll(Book(c)), first);
  for (const auto& entry : fs::directory_iterator(Book(c).parent_path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

  // With room again the next run writes the book as before.
  ASSERT_EQ(host.SiteLoader(), 0);
  EXPECT_EQ(cv::test::ReadAll(Book(c)), first);
}

INSTANTIATE_TEST_SUITE_P(
    BothSites, PluginLibraries,
    ::testing::Values(HostCase{"Larkcast_Homes_DIY_Guide", "diy",
                               "Bookvault Files/Larkcast Homes - DIY Guide/Larkcast_Homes_DIY_Guide.txt",
                               {"Put up a shelf", "Tile a wall", "Sand a floor"},
                               "banner.gif",
                               "homes/diy/diy_guide/walls/tiles.shtml",
                               "<!--middle contents start-->",
                               false},
                      HostCase{"Larkcast_Medical_Notes", "medical",
                               "Bookvault Files/Larkcast_Medical_Notes/Larkcast_Medical_Notes.txt",
                               {"Asthma", "Hay fever"},
                               "v3_ukfs_banner_rb.gif",
                               "1/low/health/medical_notes/hayfever.stm",
                               "<hr>",
                               true}),
    [](const auto& info) { return std::string(info.param.site); });

TEST(PluginExports, OnlyTheTwoEntryPointsLeaveTheLibrary) {
  for (const char* library : {"Larkcast_Homes_DIY_Guide", "Larkcast_Medical_Notes"}) {
    PluginHost host(library);
    ASSERT_TRUE(host.Loaded()) << library;
  }
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  void* handle = dlopen((fs::path(bin ? bin : "build/bin") / "libLarkcast_Medical_Notes.so").c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  // The code it carries (here cv::paths::ArticlesFolder) stays inside.
  EXPECT_EQ(dlsym(handle, "_ZN2cv5paths14ArticlesFolderEv"), nullptr);
  dlclose(handle);
}

}  // namespace
