// Frame services: a site script added from copied text, and the article mail link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/ClipboardScript.h"
#include "shell/MailLink.h"
#include "shell/PageState.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// Answers the questions in order and records every box.
struct ScriptUi {
  explicit ScriptUi(std::vector<int> a) : answers(std::move(a)) {}
  std::vector<int> answers;
  std::vector<std::string> asked;
  std::vector<std::string> pageBoxes;
  ClipboardScriptUi Make() {
    return {[this](const std::string& heading, UINT flags, const std::string&) {
              pageBoxes.push_back(heading + "/" + MessageBoxIconName(flags));
            },
            [this](const std::string& text, const std::string& caption, UINT) {
              asked.push_back(caption + ": " + text);
              if (answers.empty()) return IDNO;
              const int a = answers.front();
              answers.erase(answers.begin());
              return a;
            }};
  }
};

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
    std::string name = "stale";
    EXPECT_EQ(FindScriptSourceName(c.text, &name), c.found) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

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
    EXPECT_EQ(fs::path(file).filename().string(), file);
  }
}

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

  ScriptUi keep({IDYES, IDNO});
  EXPECT_EQ(AddScriptFromText("SOURCE \"Daily News\"\nnew", dir.Path(), keep.Make()), TRUE);
  ASSERT_EQ(keep.asked.size(), 2u);
  EXPECT_NE(keep.asked[1].find("A script with the same name exist"), std::string::npos);
  EXPECT_EQ(test::ReadAll(file), "DEF\r\nSOURCE = \"Daily News\"\r\nEND\r\n") << "the user kept the old file";

  ScriptUi overwrite({IDYES, IDYES});
  EXPECT_EQ(AddScriptFromText("SOURCE \"Daily News\"\nnew", dir.Path(), overwrite.Make()), TRUE);
  EXPECT_EQ(test::ReadAll(file), "SOURCE \"Daily News\"\r\nnew");
  EXPECT_TRUE(yes.pageBoxes.empty());
}

TEST(FrameServices, TextWithoutSourceShowsHowToCopyAScript) {
  test::TempDir dir;
  ScriptUi ui({IDYES});
  EXPECT_EQ(AddScriptFromText("just some text", dir.Path(), ui.Make()), FALSE);
  EXPECT_EQ(ui.pageBoxes, std::vector<std::string>{"No Harvo Script Found/info"});
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_FALSE(fs::exists(dir.Path() / "scripts"));
  EXPECT_NE(NoScriptFoundMessage().find(kMakerWebAddress), std::string::npos);
}

TEST(FrameServices, UnsafeScriptNameWritesInsideTheScriptsFolder) {
  test::TempDir dir;
  ScriptUi ui({IDYES});
  EXPECT_EQ(AddScriptFromText("SOURCE \"../evil/x\"\nEND", dir.Path(), ui.Make()), TRUE);
  EXPECT_TRUE(fs::exists(dir.Path() / "scripts" / ".._evil_x_harvo.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "evil"));
}

TEST(FrameServices, MailLinkEncodesTitleAndAddress) {
  EXPECT_EQ(BuildArticleMailLink("Rain & Sun: 5%", "http://news.example/a b?x=1&y=ä"),
            "mailto:?subject=Rain%20%26%20Sun%3A%205%25 (Corvane)&body=http%3A%2F%2Fnews%2Eexample%2Fa+b%3Fx%3D1%26y%"
            "3D%C3%A4%0AThis article was located by Corvane, the free news distiller from www.veltrane.example "
            "available for Windows XP.");
}

TEST(FrameServices, OnlyMailAndWebLinksLeaveTheProgram) {
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "res://CVNewUI.exe/x", "ftp://h/x", "",
                          "mailto", "/bin/sh -c 'x'"})
    EXPECT_FALSE(OpenExternalLink(url)) << url;
}

}  // namespace
}  // namespace cv::shell
