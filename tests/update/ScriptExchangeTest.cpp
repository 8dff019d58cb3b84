// The daily exchange with the maker's script server and the web check page, against a loopback server.
#include <gtest/gtest.h>

#include <filesystem>

#include "publish/ServerServices.h"
#include "store/BigLog.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "update/ScriptNames.h"
#include "update/ScriptRegistry.h"

using cv::store::SetBigLogArticlesFolder;
using cv::publish::CRemoteStopCheckPage;
using cv::publish::CScriptServerExchange;

namespace fs = std::filesystem;
using cv::test::HttpRoute;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::update {
namespace {

HttpRoute Text(const std::string& body) { return HttpRoute{200, "", {{"Content-Type", "text/plain"}}, body}; }

// The script text uses bare line feeds, while the exchange stores scripts with carriage return
// plus line feed, so a test comparing a stored file must convert first. The picture addresses are
// built on base, which keeps their downloads on the test's own server. The source value matters
// twice: it becomes the record's name and the file name of the logo, as in logos/NewOne.
std::string ScriptText(const std::string& source, const std::string& base) {
  return "BEGIN_DEF\n  HS_VERSION 1.008\n  Start_URL \"http://" + source + ".example/\"\n  source \"" + source +
         "\"\n  IMAGE_LOGO \"" + base + "/img/" + source + ".gif\"\n  IMAGE_FAVICON \"" + base + "/img/" + source +
         ".ico\"\n  CALL Main\nEND\n";
}

TEST(ServerLists, RecordsFieldsAndHostileReplies) {
  struct Case {
    const char* what;
    std::string reply;
    size_t entries;
  };
  // A record starts at the marker and needs five fields, each closed by a separator. In the second
  // case "4" is not closed, so that record is dropped and the one before it survives. In the third
  // case the first record may not borrow separators from the next one, and the next one, with an
  // empty title and "1" as its file name, gives no entry either.
  const Case cases[] = {
      {"two records, text around them", "junk<NEWLINE>A|||a[01]harvo.txt|||3|||1|||2|||tail<NEWLINE>B|||B.TXT|||x|||0|||7|||",
       2},
      {"the last record lacks a separator", "<NEWLINE>A|||aharvo.txt|||3|||1|||2|||<NEWLINE>B|||bharvo.txt|||4", 1},
      {"a separator only in the next record", "<NEWLINE>A|||aharvo.txt<NEWLINE>|||1|||1|||1|||1|||", 0},
      {"nothing", "", 0},
      {"no marker", "A|||aharvo.txt|||3|||1|||2|||", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseServerScriptList(c.reply).size(), c.entries) << c.what;
  }
  const auto entries = ParseServerScriptList(cases[0].reply);
  EXPECT_EQ(entries[0], (ScriptServerEntry{"A", "a[01]harvo.txt", 3, 1, 2}));
  EXPECT_EQ(entries[1], (ScriptServerEntry{"B", "b.txt", 0, 0, 7})) << "lower-cased, atoi numbers";
  // The space before the second id checks that leading blanks do not spoil the number: " 2" still
  // reads as 2.
  const auto categories = ParseServerCategoryList("<NEWLINE>1|||Ireland|||1|||<NEWLINE> 2|||Tech|||2|||");
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[1].id, 2);
  EXPECT_EQ(categories[1].name, "Tech");
}

class ScriptExchange : public ::testing::Test {
 protected:
  // The server must be running before base is read from it. The scripts folder has to exist
  // because Installed writes straight into it; logos and Lozenge are left out, so the exchange has
  // to create the icon folder itself. The registry gets pointers to the two vectors, so whatever
  // an exchange changes can be read directly from scripts and categories.
  void SetUp() override {
    ASSERT_NE(server.Start(), 0);
    folder = roots.Home() / "articles";
    for (const char* sub : {"scripts", "aml", "logs"}) fs::create_directories(folder / sub);
    SetBigLogArticlesFolder(folder);
    registry = std::make_unique<CScriptRegistry>(&scripts, &categories, folder);
    base = server.BaseUrl();
  }
  // The log folder is set through a free function and not through a fixture member, so it would
  // otherwise still point at this test's folder when the next one starts.
  void TearDown() override { SetBigLogArticlesFolder({}); }
  // Puts a script in place as if an earlier exchange had installed it: a file plus a record in
  // memory, with nothing saved to the registry files. The key must equal the part of the file name
  // before the bracket, "old" for old[01]harvo.txt, since that is how server entries find their
  // record. The "old ..." content shows later whether the file was overwritten.
  void Installed(const std::string& file, const std::string& key, int enabled = 1) {
    WriteAll(folder / "scripts" / file, "old " + file);
    ScriptRecord r;
    r.key = key;
    r.name = key;
    r.enabled = enabled;
    scripts.push_back(r);
  }
  // Sorted because directory iteration has no defined order and the tests compare whole lists. The
  // path converts to std::string implicitly, which works where the native path type is
  // std::string.
  std::vector<std::string> ScriptFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / "scripts")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Builds a fresh exchange for each call, so nothing carries over between two runs except the
  // registry, its vectors and the files. The reports are appended and not cleared: a test that
  // runs two exchanges sees the lines of both. The added slash, absent in the tests that build
  // their own exchange, shows that both forms of the address work.
  void Exchange(bool redownload = false) {
    CScriptServerExchange exchange(base + "/");
    exchange.UpdateScriptsFromServer(*registry, redownload, [this](const std::string& t) { reports.push_back(t); });
  }
  // The recursive iterator yields directories as well as files, so a newly created folder shows up
  // in the list under its own name.
  std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) all.push_back(fs::relative(e.path(), dir));
    std::sort(all.begin(), all.end());
    return all;
  }

  cv::test::TempRoots roots;
  cv::test::LoopbackHttpServer server;
  fs::path folder;
  std::string base;
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  std::unique_ptr<CScriptRegistry> registry;
  std::vector<std::string> reports;
};

// The installed set covers each outcome of the version comparison: old is behind the server (1
// against 3), same is level (4 and 4), off is behind but disabled, gone is behind but its download
// fails. abc has no entry of its own; it is there because its key is the beginning of abcd.
TEST_F(ScriptExchange, InstallsNewScriptsReplacesOlderOnesAndKeepsWhatFails) {
  Installed("old[01]harvo.txt", "old");
  Installed("same[04]harvo.txt", "same");
  Installed("off[01]harvo.txt", "off", 0);
  Installed("abc[01]harvo.txt", "abc");
  Installed("gone[01]harvo.txt", "gone");
  server.AddRoute("/categorystats_delmo.php",
                  Text("<NEWLINE>1|||Ireland|||1|||<NEWLINE>2|||Technology|||2|||<NEWLINE>3|||Sport|||2|||"));
  // The three numbers are version, enabled flag and category id. File names are lower-cased before
  // use, so NewOne_harvo.txt is requested as newone_harvo.txt and gives the key newone_. The last
  // five entries after Gone's neighbours include names that must leave no file: one without the
  // harvo.txt ending, two with path parts, and one far longer than usual file systems accept.
  server.AddRoute("/scriptstats_delmo.php",
                  Text("<NEWLINE>New One|||NewOne_harvo.txt|||2|||1|||2|||"
                       "<NEWLINE>New Two|||newtwoharvo.txt|||1|||0|||3|||"
                       "<NEWLINE>Old|||oldharvo.txt|||3|||1|||1|||"
                       "<NEWLINE>Same|||sameharvo.txt|||4|||1|||1|||"
                       "<NEWLINE>Off|||offharvo.txt|||9|||1|||1|||"
                       "<NEWLINE>Abcd|||abcdharvo.txt|||5|||1|||3|||"
                       "<NEWLINE>Gone|||goneharvo.txt|||2|||1|||1|||"
                       "<NEWLINE>Mapping|||CategoryMasterMapping.txt|||9|||1|||1|||"
                       "<NEWLINE>Evil|||../../evilharvo.txt|||1|||1|||1|||"
                       "<NEWLINE>Evil2|||/etc/passwdharvo.txt|||1|||1|||1|||"
                       "<NEWLINE>" + std::string(100000, 'x') + "|||" + std::string(5000, 'y') + "harvo.txt|||1|||1|||1|||"));
  server.AddRoute("/HarvoScripts/newone_harvo.txt", Text(ScriptText("NewOne", base)));
  // This script has no source and no start address, and it follows New One in the list, so values
  // left over from the previous download would show in its record. Its line ends are already
  // complete and must not be doubled.
  server.AddRoute("/HarvoScripts/newtwoharvo.txt", Text("BEGIN_DEF\r\nCALL Main\r\nEND\r\n"));
  server.AddRoute("/HarvoScripts/oldharvo.txt", Text(ScriptText("Old", base)));
  server.AddRoute("/HarvoScripts/abcdharvo.txt", Text(ScriptText("Abcd", base)));
  server.AddRoute("/HarvoScripts/goneharvo.txt", HttpRoute{404, "", {}, "no such script"});
  server.AddRoute("/HarvoScripts/categorymastermapping.txt", Text("mapping"));
  server.AddRoute("/img/NewOne.gif", Text("GIF89a-logo"));
  server.AddRoute("/img/NewOne.ico", Text("icon"));
  // A failing picture must not hold back the script itself: Old is still updated to version 3.
  server.AddRoute("/img/Old.gif", HttpRoute{500, "", {}, "broken"});
  fs::create_directories(folder / "logos");
  WriteAll(folder / "logos" / "Old", "the old logo");
  // Taken after the fixture files are written and before the exchange runs, so that the check at
  // the end looks at new paths alone.
  const std::vector<std::string> before = FilesBelow(roots.Home());

  Exchange();

  // The version goes into the name with two digits, so 3 becomes old[03]harvo.txt, and the file of
  // the replaced version is gone. Where nothing was fetched or the fetch failed, the old name
  // stays.
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"abc[01]harvo.txt", "abcd[05]harvo.txt", "gone[01]harvo.txt",
                                                     "newone_[02]harvo.txt", "newtwo[01]harvo.txt", "off[01]harvo.txt",
                                                     "old[03]harvo.txt", "same[04]harvo.txt"}));
  EXPECT_EQ(ReadAll(folder / "scripts" / "newtwo[01]harvo.txt"), "BEGIN_DEF\r\nCALL Main\r\nEND\r\n");
  std::string oldWithCr;
  for (char c : ScriptText("Old", base)) oldWithCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadAll(folder / "scripts" / "old[03]harvo.txt"), oldWithCr);
  // Old comes before Abcd in the server's list but is reported after it: additions are reported
  // first, then updates.
  EXPECT_EQ(reports, (std::vector<std::string>{"<i>New One Added</i>", "<i>New Two Added</i>", "<i>Abcd Added</i>",
                                               "<i>Old Updated</i>"}));
  // Logo and icon of the new source; a failed logo download keeps the old picture.
  EXPECT_EQ(ReadAll(folder / "logos" / "NewOne"), "GIF89a-logo");
  EXPECT_EQ(ReadAll(folder / "Lozenge" / "NewOneloz.ico"), "icon");
  EXPECT_EQ(ReadAll(folder / "logos" / "Old"), "the old logo");

  // Records: new ones with the script's values (or none), categories from the server.
  auto find = [&](const std::string& key) -> const ScriptRecord& {
    // The key must belong to an existing record, because the iterator is dereferenced without
    // comparing it to the end. The result refers into scripts and is valid until that vector
    // changes.
    return *std::find_if(scripts.begin(), scripts.end(), [&](const auto& r) { return r.key == key; });
  };
  EXPECT_EQ(find("newone_").name, "NewOne");
  EXPECT_EQ(find("newone_").siteUrl, "http://NewOne.example/");
  EXPECT_EQ(find("newone_").categoryId, 2);
  EXPECT_EQ(find("newtwo").name, "") << "not the values of the script downloaded before it";
  EXPECT_EQ(find("newtwo").siteUrl, "");
  EXPECT_EQ(find("newtwo").enabled, 0);
  EXPECT_EQ(find("abc").categoryId, 0) << "the entry of abcd never touches abc";
  EXPECT_EQ(find("abcd").categoryId, 3);
  EXPECT_EQ(find("old").categoryId, 1);

  // Group number 1 is stored as "Country". The third category starts hidden although New Two and
  // Abcd are filed under it, so having scripts is not what makes a category shown.
  ASSERT_EQ(categories.size(), 3u);
  EXPECT_EQ(categories[0].shown, 1);
  EXPECT_EQ(categories[0].group, "Country");
  EXPECT_EQ(categories[1].shown, 1);
  EXPECT_EQ(categories[2].shown, 0);

  // Nothing outside the articles folder's scripts, logos and icons appeared.
  for (const std::string& file : FilesBelow(roots.Home())) {
    if (std::find(before.begin(), before.end(), file) != before.end()) continue;
    // Lozenge and logs are matched without a closing slash so that the folder entry itself passes
    // too, not just the files in it.
    EXPECT_TRUE(file.find("articles/scripts/") == 0 || file.find("articles/logos/") == 0 ||
                file.find("articles/Lozenge") == 0 || file.find("articles/logs") == 0)
        << file;
  }
}

// Categories are matched by id, not by name or position. The reply lists 3 before 1, yet Ireland
// keeps index 0 and takes its new name, Tech stays although the reply omits it, and Sport is
// appended at index 2.
TEST_F(ScriptExchange, LaterExchangesKeepShownFlagsAndRedownloadOnlyWhenAsked) {
  categories = {{"Ireland", "Country", 1, 1, 0}, {"Tech", "General", 2, 2, 1}};
  Installed("same[04]harvo.txt", "same");
  server.AddRoute("/categorystats_delmo.php",
                  Text("<NEWLINE>3|||Sport|||2|||<NEWLINE>1|||Republic of Ireland|||1|||"));
  server.AddRoute("/scriptstats_delmo.php", Text("<NEWLINE>Same|||sameharvo.txt|||4|||1|||2|||"));
  server.AddRoute("/HarvoScripts/sameharvo.txt", Text("BEGIN_DEF\nsource \"Same\"\nEND\n"));
  Exchange();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(ReadAll(folder / "scripts" / "same[04]harvo.txt"), "old same[04]harvo.txt");
  ASSERT_EQ(categories.size(), 3u);
  EXPECT_EQ(categories[0].name, "Republic of Ireland");
  EXPECT_EQ(categories[0].shown, 0) << "the user's choice stays";
  EXPECT_EQ(categories[2].id, 3);
  EXPECT_EQ(categories[2].shown, 0) << "a category added later starts hidden";

  // Installed and offered version are both 4, so the first run left the file alone; the redownload
  // flag overrides that comparison. The name stays the same and the content is replaced.
  Exchange(true);
  EXPECT_EQ(reports, (std::vector<std::string>{"<i>Same Updated</i>"}));
  EXPECT_EQ(ReadAll(folder / "scripts" / "same[04]harvo.txt"), "BEGIN_DEF\r\nsource \"Same\"\r\nEND\r\n");
}

// The report lines are mark-up of the updating panel; a title from the server is text in them.
TEST_F(ScriptExchange, TitlesFromTheServerReachTheReportAsText) {
  Installed("same[04]harvo.txt", "same");
  server.AddRoute("/categorystats_delmo.php", Text("<NEWLINE>1|||Ireland|||1|||"));
  server.AddRoute("/scriptstats_delmo.php",
                  Text("<NEWLINE>Tom & <b onclick=x>Jerry</b>|||tomharvo.txt|||1|||1|||1|||"
                       "<NEWLINE><img src=x>|||sameharvo.txt|||5|||1|||1|||"));
  server.AddRoute("/HarvoScripts/tomharvo.txt", Text("BEGIN_DEF\nsource \"Tom\"\nEND\n"));
  server.AddRoute("/HarvoScripts/sameharvo.txt", Text("BEGIN_DEF\nsource \"Same\"\nEND\n"));
  Exchange();
  EXPECT_EQ(reports, (std::vector<std::string>{"<i>Tom &amp; &lt;b onclick=x&gt;Jerry&lt;/b&gt; Added</i>",
                                               "<i>&lt;img src=x&gt; Updated</i>"}));
}

// A run of control characters and blanks inside a name becomes one space, and at the ends it is
// removed: "\r\nSport\r\n" gives "Sport", and "Arts\rand\x01\tCrafts" gives "Arts and Crafts". A
// file name is treated more strictly: the Split entry, with a break in its name, is not installed
// at all. The values read from a downloaded script are cleaned as well, hence the breaks in its
// address and source.
TEST_F(ScriptExchange, LineBreaksFromTheServerNeverSplitTheRegistryFiles) {
  Installed("old[01]harvo.txt", "old");
  server.AddRoute("/categorystats_delmo.php",
                  Text("<NEWLINE>1|||Ireland|||1|||<NEWLINE>2|||Tech\nNews|||2|||<NEWLINE>3|||\r\nSport\r\n|||2|||"
                       "<NEWLINE>4|||Arts\rand\x01\tCrafts|||2|||"));
  server.AddRoute("/scriptstats_delmo.php",
                  Text("<NEWLINE>New\r\nOne|||newoneharvo.txt|||2|||1|||2|||"
                       "<NEWLINE>Split|||split\nharvo.txt|||1|||1|||2|||"
                       "<NEWLINE>Old|||oldharvo.txt|||1|||1|||4|||"));
  server.AddRoute("/HarvoScripts/newoneharvo.txt",
                  Text("BEGIN_DEF\n  Start_URL \"http://new.example/\nx\"\n  source \"New\nOne\"\nEND\n"));
  Exchange();

  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"newone[02]harvo.txt", "old[01]harvo.txt"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"<i>New One Added</i>"}));
  ASSERT_EQ(categories.size(), 4u);
  EXPECT_EQ(categories[1].name, "Tech News");
  EXPECT_EQ(categories[2].name, "Sport");
  EXPECT_EQ(categories[3].name, "Arts and Crafts");
  // What the exchange left in memory is what the files give back, the user's choices included.
  categories[2].shown = 1;
  ASSERT_TRUE(registry->SaveCategories());
  ASSERT_TRUE(registry->Save());
  // A second registry on the same folder loads into vectors of its own, so the comparison sees
  // what was written to disk and not the data still in memory.
  std::vector<ScriptRecord> loadedScripts;
  std::vector<ScriptCategory> loadedCategories;
  CScriptRegistry loaded(&loadedScripts, &loadedCategories, folder);
  loaded.LoadCategories();
  loaded.LoadScriptData(&loadedScripts);
  EXPECT_EQ(loadedCategories, categories);
  EXPECT_EQ(loadedScripts, scripts);
  auto newOne = std::find_if(scripts.begin(), scripts.end(), [](const auto& r) { return r.key == "newone"; });
  ASSERT_NE(newOne, scripts.end());
  EXPECT_EQ(newOne->name, "New One");
  EXPECT_EQ(newOne->siteUrl, "http://new.example/ x");

  // The next exchange finds every category where the first left it: none comes back new and hidden.
  categories = loadedCategories;
  Exchange();
  EXPECT_EQ(categories, loadedCategories);
}

// The script list offers a newer version of old, so an exchange that carried on after the failed
// category list would visibly replace the file. The request count shows that it stops before
// asking for the second list.
TEST_F(ScriptExchange, UnreachableListsChangeNothing) {
  Installed("old[01]harvo.txt", "old");
  server.AddRoute("/categorystats_delmo.php", HttpRoute{500, "", {}, "down"});
  server.AddRoute("/scriptstats_delmo.php", Text("<NEWLINE>Old|||oldharvo.txt|||3|||1|||1|||"));
  Exchange();
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"old[01]harvo.txt"}));
  EXPECT_EQ(server.CountRequests("/scriptstats_delmo.php"), 0);

  // Without an address nothing is asked of anyone, and the log says so once.
  CScriptServerExchange none("");
  none.UpdateScriptsFromServer(*registry, false, nullptr);
  none.CheckInternalScripts(*registry, false, nullptr);
  const std::string log = ReadAll(folder / "logs" / "CorvaneBigLog.txt");
  // Equal first and last positions mean at most one occurrence, but they are also equal when the
  // text is missing, so the next check is needed to prove it is there. Two calls on the same
  // object must leave a single line.
  EXPECT_EQ(log.find("No script server address is set"), log.rfind("No script server address is set"));
  EXPECT_NE(log.find("No script server address is set"), std::string::npos);
}

// The internal script is found through its file alone; no record is set up for it. The version
// comes from the page, so 02 replaces the [01] file of exactly that key, and corvanenewsextra,
// which begins with the same letters, stays. The page's second script leaves no file.
TEST_F(ScriptExchange, TheInternalScriptLandsInTheScriptsFolderUnderItsVersion) {
  WriteAll(folder / "scripts" / "corvanenews[01]harvo.txt", "old");
  WriteAll(folder / "scripts" / "corvanenewsextra[01]harvo.txt", "other key");
  server.AddRoute("/HarvoScripts/InternalScripts.html",
                  Text("<html><hsscript>corvanenewsharvo.txt<hsversion>02</hsversion></hsscript>"
                       "<hsscript>second.txt<hsversion>9</hsversion></hsscript></html>"));
  server.AddRoute("/HarvoScripts/corvanenewsharvo.txt", Text("new\n"));
  CScriptServerExchange exchange(base);
  exchange.CheckInternalScripts(*registry, false, nullptr);
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"corvanenews[02]harvo.txt", "corvanenewsextra[01]harvo.txt"}));
  EXPECT_EQ(ReadAll(folder / "scripts" / "corvanenews[02]harvo.txt"), "new\r\n");
  exchange.CheckInternalScripts(*registry, false, nullptr);
  EXPECT_EQ(server.CountRequests("/HarvoScripts/corvanenewsharvo.txt"), 1) << "present: not fetched again";
  exchange.CheckInternalScripts(*registry, true, nullptr);
  EXPECT_EQ(server.CountRequests("/HarvoScripts/corvanenewsharvo.txt"), 2) << "a full update fetches it again";

  // In turn: a path leading upwards, a name with nothing before harvo.txt, a slash in the name, a
  // path inside the version, and a version of four digits. The full update flag is set so that a
  // file already present cannot be the reason for skipping the download. The count stays at the
  // two files from above.
  for (const char* hostile : {"../x<hsversion>1", "harvo.txt<hsversion>1", "a/bharvo.txt<hsversion>1",
                              "okharvo.txt<hsversion>1/../2", "okharvo.txt<hsversion>1234"}) {
    server.AddRoute("/HarvoScripts/InternalScripts.html",
                    Text(std::string("<hsscript>") + hostile + "</hsversion></hsscript>"));
    exchange.CheckInternalScripts(*registry, true, nullptr);
    EXPECT_EQ(ScriptFiles().size(), 2u) << hostile;
  }
}

TEST_F(ScriptExchange, TheCheckPageStopsUpdatesOnlyWithItsKeyword) {
  struct Case {
    const char* what;
    HttpRoute page;
    bool allows;
  };
  // The keyword is compared without regard to case, in the tag as well as in its value. The
  // missing page carries the stop keyword in its body on purpose: the body of a failed reply does
  // not count.
  const Case cases[] = {
      {"keyword in mixed case", Text("<META NAME=\"keywords\" content=\"Stop\">"), false},
      {"other keywords", Text("<meta name=\"keywords\" content=\"news\">"), true},
      {"page missing", HttpRoute{404, "", {}, "<meta name=\"keywords\" content=\"stop\">"}, true},
  };
  for (const Case& c : cases) {
    server.AddRoute("/check/webstats.htm", c.page);
    // The class appends the page name itself, so it gets the folder address and requests
    // /check/webstats.htm.
    CRemoteStopCheckPage page(base + "/check");
    EXPECT_EQ(page.PageAllowsUpdates(), c.allows) << c.what;
  }
  // Nothing is expected to listen on port 1, so the connection fails. A page that can't be
  // reached, like an empty address, lets updates go on; stopping them takes a page that was
  // actually delivered.
  CRemoteStopCheckPage unreachable("http://127.0.0.1:1");
  EXPECT_TRUE(unreachable.PageAllowsUpdates());
  CRemoteStopCheckPage none("");
  EXPECT_TRUE(none.PageAllowsUpdates());
}

}  // namespace
}  // namespace cv::update
