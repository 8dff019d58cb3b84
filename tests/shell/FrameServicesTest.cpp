// Frame services: a site script added from copied text, the article mail link, the store's server steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "shell/panels/ClipboardScript.h"
#include "shell/view/MailLink.h"
#include "shell/view/PageState.h"
#include "shell/desktop/StoreServices.h"
#include "update/ScriptRegistry.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

using cv::store::kSettingsKeyPath;
using cv::update::CScriptRegistry;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// Answers the questions in order and records every box.
struct ScriptUi {
  explicit ScriptUi(std::vector<int> a) : answers(std::move(a)) {}
  // Taken from the front, one per question: with {IDYES, IDNO} the first question gets yes and the
  // second no.
  std::vector<int> answers;
  std::vector<std::string> asked;
  std::vector<std::string> pageBoxes;
  // The callbacks capture this, so the ScriptUi must outlive what Make returns; the tests keep it
  // in a local variable.
  ClipboardScriptUi Make() {
    return {[this](const std::string& heading, UINT flags, const std::string&) {
              pageBoxes.push_back(heading + "/" + MessageBoxIconName(flags));
            },
            [this](const std::string& text, const std::string& caption, UINT) {
              asked.push_back(caption + ": " + text);
              // A question beyond the prepared answers is still recorded and gets no, so it cannot
              // lead to an unplanned write.
              if (answers.empty()) return IDNO;
              const int a = answers.front();
              answers.erase(answers.begin());
              return a;
            }};
  }
};

// The keyword matches in any letter case, and the name is what lies between the next two quotes:
// Source="A" and "B" gives A. A keyword without a closed pair of quotes still counts as found,
// with an empty name.
TEST(FrameServices, ScriptNameComesFromTheQuotesAfterSource) {
  struct Case {
    const char* text;
    bool found;
    const char* name;
  } cases[] = {
      {"DEF\r\nsource = \"Daily News\"\r\nEND", true, "Daily News"},
      {"Source=\"A\" and \"B\"", true, "A"},
      {"sOuRcE \"Mixed Case\"", true, "Mixed Case"},
      {"SOURCE = Daily News", true, ""},       // no quotes: empty name
      {"SOURCE = \"unterminated", true, ""},   // one quote: empty name
      {"no script here \"x\"", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // The leftover value shows that the name is cleared even when no keyword is found.
    std::string name = "stale";
    EXPECT_EQ(FindScriptSourceName(c.text, &name), c.found) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

// Each forbidden character becomes one underscore, so x:*?"<>|y gets seven between x and y. Dots
// and the ü of Zürich stay as they are.
TEST(FrameServices, ScriptFileNamesStayInTheScriptsFolder) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Daily News", "Daily News_harvo.txt"},
      {"a/b\\c", "a_b_c_harvo.txt"},
      {"../../etc/passwd", ".._.._etc_passwd_harvo.txt"},
      {"x:*?\"<>|y", "x_______y_harvo.txt"},
      {"tab\there\nnl", "tab_here_nl_harvo.txt"},
      {"", "_harvo.txt"},
      {"Zürich", "Zürich_harvo.txt"},
  };
  for (const Case& c : cases) {
    const std::string file = ScriptFileNameFor(c.name);
    EXPECT_EQ(file, c.file);
    // Holds just when the name has no directory part.
    EXPECT_EQ(fs::path(file).filename().string(), file);
  }
}

// CR LF, LF and a lone CR each end a line; empty lines are dropped and the kept line ends become
// CR LF. A last line without an end stays that way, so "a\n\n\n\nb" gives "a\r\nb".
TEST(FrameServices, ScriptTextLosesItsEmptyLinesAndGetsCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\n\r\nb\r\n", "a\r\nb\r\n"},
      {"a\n\n\n\nb", "a\r\nb"},
      {"a\r\rb\r", "a\r\nb\r\n"},
      {"\r\n\r\na\r\n", "a\r\n"},
      {"a\n \nb", "a\r\n \r\nb"},  // a blank line is not empty
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptTextForFile(c.in), c.out) << c.in;
}

// The four runs share one file, so their order matters: the refusal must leave nothing, the first
// yes creates the file, and the last two runs find it already there.
TEST(FrameServices, ScriptFromTextIsWrittenAfterYesAndKeptOnNo) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "scripts" / "Daily News_harvo.txt";
  const std::string text = "DEF\r\n\r\nSOURCE = \"Daily News\"\r\n\r\n\r\nEND\r\n";

  ScriptUi no({IDNO});
  EXPECT_EQ(AddScriptFromText(text, dir.Path(), no.Make()), FALSE);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(no.asked.size(), 1u);
  EXPECT_EQ(no.asked[0],
            "Corvane: The harvo Script for Daily News has been found in the system Clipboard, \nwould you like "
            "Corvane add this to its available Harvo Scripts?");

  ScriptUi yes({IDYES});
  EXPECT_EQ(AddScriptFromText(text, dir.Path(), yes.Make()), TRUE);
  EXPECT_EQ(test::ReadAll(file), "DEF\r\nSOURCE = \"Daily News\"\r\nEND\r\n");

  // The second question comes up because the previous run left the file. Answering no keeps the
  // old text, yet the result is still TRUE, so TRUE does not mean that something was written.
  ScriptUi keep({IDYES, IDNO});
  EXPECT_EQ(AddScriptFromText("SOURCE \"Daily News\"\nnew", dir.Path(), keep.Make()), TRUE);
  ASSERT_EQ(keep.asked.size(), 2u);
  EXPECT_NE(keep.asked[1].find("A script with the same name exist"), std::string::npos);
  EXPECT_EQ(test::ReadAll(file), "DEF\r\nSOURCE = \"Daily News\"\r\nEND\r\n") << "the user kept the old file";

  ScriptUi overwrite({IDYES, IDYES});
  EXPECT_EQ(AddScriptFromText("SOURCE \"Daily News\"\nnew", dir.Path(), overwrite.Make()), TRUE);
  // The new text has no line end after its last line, and none is added.
  EXPECT_EQ(test::ReadAll(file), "SOURCE \"Daily News\"\r\nnew");
  EXPECT_TRUE(yes.pageBoxes.empty());
}

// Without the keyword the prepared yes goes unused: one information box appears and not even the
// scripts folder is created.
TEST(FrameServices, TextWithoutSourceShowsHowToCopyAScript) {
  test::TempDir dir;
  ScriptUi ui({IDYES});
  EXPECT_EQ(AddScriptFromText("just some text", dir.Path(), ui.Make()), FALSE);
  EXPECT_EQ(ui.pageBoxes, std::vector<std::string>{"No Harvo Script Found/info"});
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_FALSE(fs::exists(dir.Path() / "scripts"));
  EXPECT_NE(NoScriptFoundMessage().find(kMakerWebAddress), std::string::npos);
}

// Taken as a path from the scripts folder, ../evil/x would lead to the evil folder beside it,
// which the last check looks for. With its slashes replaced it is a plain file name.
TEST(FrameServices, UnsafeScriptNameWritesInsideTheScriptsFolder) {
  test::TempDir dir;
  ScriptUi ui({IDYES});
  EXPECT_EQ(AddScriptFromText("SOURCE \"../evil/x\"\nEND", dir.Path(), ui.Make()), TRUE);
  EXPECT_TRUE(fs::exists(dir.Path() / "scripts" / ".._evil_x_harvo.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "evil"));
}

// Two encodings meet in one link: a space is %20 in the subject but + in the address. The
// address's dot becomes %2E and its ä the UTF-8 bytes %C3%A4, while the fixed words around both
// parts go in unencoded.
TEST(FrameServices, MailLinkEncodesTitleAndAddress) {
  EXPECT_EQ(BuildArticleMailLink("Rain & Sun: 5%", "http://news.example/a b?x=1&y=ä"),
            "mailto:?subject=Rain%20%26%20Sun%3A%205%25 (Corvane)&body=http%3A%2F%2Fnews%2Eexample%2Fa+b%3Fx%3D1%26y%"
            "3D%C3%A4%0AThis article was located by Corvane, the free news distiller from www.veltrane.example "
            "available for Windows XP.");
}

// Just refused links are tried, so a passing run opens nothing. A bare "mailto" without its colon
// is refused too.
TEST(FrameServices, OnlyMailAndWebLinksLeaveTheProgram) {
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "res://CVNewUI.exe/x", "ftp://h/x", "",
                          "mailto", "/bin/sh -c 'x'"})
    EXPECT_FALSE(OpenExternalLink(url)) << url;
}

// The desktop's updates reach the script server and the web check page at the addresses of the
// settings, and nobody while those are empty.
TEST(StoreServerSteps, ReachOnlyTheAddressesOfTheSettings) {
  test::TempRoots roots;
  test::LoopbackHttpServer server;
  ASSERT_NE(server.Start(), 0);
  const auto text = [](const std::string& body) { return test::HttpRoute{200, "", {{"Content-Type", "text/plain"}}, body}; };
  // The keyword stop is what makes PageAllowsUpdates return false once the address is set.
  server.AddRoute("/check/webstats.htm", text(R"(<meta name="keywords" content="stop">)"));
  server.AddRoute("/srv/categorystats_delmo.php", text("<NEWLINE>1|||World|||2|||"));
  // Fields are separated by |||. The file name and the 3 come back in the saved name
  // daily[03]harvo.txt.
  server.AddRoute("/srv/scriptstats_delmo.php", text("<NEWLINE>Daily|||dailyharvo.txt|||3|||1|||1|||"));
  server.AddRoute("/srv/HarvoScripts/dailyharvo.txt", text("source \"Daily\"\n"));
  const fs::path articles = roots.Home() / "articles";
  fs::create_directories(articles / "scripts");
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  // The registry gets pointers to the two vectors, so they must outlive it; added scripts are read
  // from them directly.
  CScriptRegistry registry(&scripts, &categories, articles);

  FrameServices none = FrameServices::Absent();
  PlugStoreServerSteps(none);
  // With no address there is no page to ask, and updates count as allowed.
  EXPECT_TRUE(none.update.remoteStop->PageAllowsUpdates());
  none.update.exchange->UpdateScriptsFromServer(registry, false, nullptr);
  EXPECT_EQ(server.Requests().size(), 0u) << "no address, no request";
  EXPECT_TRUE(scripts.empty());

  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // This address has no closing slash and the next one has, yet the requests must arrive at
  // /check/webstats.htm and under /srv/.
  key.WriteString("WebCheckAddress", server.BaseUrl() + "/check");
  key.WriteString("ScriptServerAddress", server.BaseUrl() + "/srv/");
  FrameServices plugged = FrameServices::Absent();
  PlugStoreServerSteps(plugged);
  const FrameServices copy = plugged;  // the frame keeps a copy; the steps live on with it
  // Drops the original's hold on the steps, so the calls below work through the copy alone.
  plugged = FrameServices::Absent();
  EXPECT_FALSE(copy.update.remoteStop->PageAllowsUpdates());
  std::vector<std::string> rows;
  copy.update.exchange->UpdateScriptsFromServer(registry, false, [&](const std::string& t) { rows.push_back(t); });
  EXPECT_EQ(rows, std::vector<std::string>{"<i>Daily Added</i>"});
  EXPECT_TRUE(fs::exists(articles / "scripts" / "daily[03]harvo.txt"));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].name, "Daily");
}

}  // namespace
}  // namespace cv::shell
