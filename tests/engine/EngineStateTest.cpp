// The engine's state objects built directly: link lists, the article draft and its date, the loaded script.
#include <gtest/gtest.h>

#include "engine/ArticleDraft.h"
#include "engine/EngineErrors.h"
#include "engine/EngineMessages.h"
#include "engine/LinkLists.h"
#include "engine/LoadedScript.h"
#include "engine/ScriptEngine.h"

namespace cv::engine {
namespace {

// List 2 takes one ordinary entry, list 3 is filled to its limit and list 1 stays empty, so each
// refusal below can be told apart by the list it touches.
TEST(LinkLists, AppendsEnterTheSeenLinksAndBoundsRefuseWithoutChangingAList) {
  LinkLists links;
  std::string error;
  links.AddStart("http://h/Start");
  EXPECT_TRUE(links.IsSeen("HTTP://H/start"));  // seen links ignore ASCII case
  // Appending also marks the link as seen, which is why the upper-case "A" variant is recognised
  // two lines further down.
  ASSERT_EQ(links.Append(2, "http://h/a", &error), kOk);
  EXPECT_EQ(links.List(2), std::vector<std::string>{"http://h/a"});
  EXPECT_TRUE(links.IsSeen("http://h/A"));
  links.Clear(2);
  EXPECT_TRUE(links.List(2).empty());
  EXPECT_TRUE(links.IsSeen("http://h/a"));  // LIST_CLEAR keeps the seen links

  // The same text is appended every time and accepted, so duplicates count toward the entry limit
  // like other entries.
  for (size_t i = 0; i < kMaxListEntries; ++i) ASSERT_EQ(links.Append(3, "x", &error), kOk);
  EXPECT_EQ(links.Append(3, "y", &error), kErrSyntax);
  EXPECT_EQ(error, msg::ListFull(3, kMaxListEntries));
  EXPECT_EQ(links.List(3).size(), kMaxListEntries);

  EXPECT_EQ(links.Replace(1, 0, "past the end", &error), kOk);  // nothing there: nothing happens
  EXPECT_TRUE(links.List(1).empty());
  // This single entry is as long as the whole byte limit. List 3 still holds its one-byte entries,
  // so even an append to the empty list 1 is refused.
  const std::string huge(kMaxListBytes, 'z');
  EXPECT_EQ(links.Append(1, huge, &error), kErrSyntax);
  EXPECT_EQ(error, msg::ListsTooLong(kMaxListBytes));
  // Replacing goes through the same byte limit as appending, and a refused replacement must leave
  // the old entry in place.
  EXPECT_EQ(links.Replace(3, 0, huge, &error), kErrSyntax);
  EXPECT_EQ(links.List(3)[0], "x");

  // Unlike Clear, which empties one list and keeps the seen links, Reset forgets both.
  links.Reset();
  EXPECT_FALSE(links.IsSeen("http://h/a"));
  EXPECT_TRUE(links.List(3).empty());
}

TEST(ArticleDraft, FollowOnPagesCollectUntilTheQueueIsEmpty) {
  ArticleDraft a;
  a.body = "one";
  a.followOnQueue = {"http://h/2"};
  // The queue still holds a page, so the call moves the body into articleText, switches
  // followOnMode on and returns false to say the article is not complete yet.
  EXPECT_FALSE(a.CollectFollowOnPage());  // the first page of a multi-page article
  EXPECT_TRUE(a.followOnMode);
  // Emptying the queue by hand stands in for taking the last page; the next collect then finds
  // nothing left to wait for.
  a.followOnQueue.clear();
  a.body = "two";
  bool tooLong = false;
  EXPECT_TRUE(a.CollectFollowOnPage(&tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_FALSE(a.followOnMode);
  // The pages are joined in the order they were collected, with no separator: "one" and "two" give
  // "onetwo".
  EXPECT_EQ(a.articleText, "onetwo");

  // After a write the draft falls back to its defaults. The category returns to "Unspecified"
  // rather than to an empty string.
  a.ClearWritten();
  EXPECT_EQ(a.articleText, "");
  EXPECT_EQ(a.primaryCategory, "Unspecified");
  EXPECT_TRUE(a.date.AllEmpty());
}

TEST(ArticleDraft, AnArticleOverItsBoundIsDroppedWithItsQueue) {
  ArticleDraft a;
  a.followOnMode = true;
  // Two bytes are left free, so the two-byte body "bb" lands exactly on the limit and the one-byte
  // "c" after it is the first to go over.
  a.articleText = std::string(kMaxArticleBytes - 2, 'a');
  a.followOnQueue = {"http://h/3", "http://h/4"};
  a.body = "bb";
  bool tooLong = false;
  EXPECT_FALSE(a.CollectFollowOnPage(&tooLong));  // exactly at the bound: kept
  EXPECT_FALSE(tooLong);
  a.body = "c";
  // The result is false here as it was for the page that fitted, so only tooLong tells a dropped
  // article from one still waiting for pages.
  EXPECT_FALSE(a.CollectFollowOnPage(&tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_TRUE(a.articleText.empty());
  EXPECT_TRUE(a.followOnQueue.empty());
  EXPECT_FALSE(a.followOnMode);
}

TEST(DateParts, CompletionFromNowPaddingAndRollOver) {
  const std::time_t now = 1797502800;  // 2026-12-17 10:20 UTC; the tests run with TZ=UTC
  // Empty parts are filled from now: 2004-3-5 without a time becomes 2004-03-05 10:20. A day past
  // the month's end rolls over: February 2004 has 29 days, so day 31 becomes March 2. Month 13, or
  // a month and day without a year, is invalid and replaces all the parts with now.
  const struct {
    DateParts in;
    DateParts out;
    bool invalid;
  } cases[] = {
      {{}, {"2026", "12", "17", "10", "20"}, false},
      {{"2004", "3", "5", "", ""}, {"2004", "03", "05", "10", "20"}, false},
      {{"2004", "2", "31", "1", "2"}, {"2004", "03", "02", "01", "02"}, false},  // past the month's end
      {{"2004", "13", "5", "1", "2"}, {"2026", "12", "17", "10", "20"}, true},
      {{"", "3", "5", "1", "2"}, {"2026", "12", "17", "10", "20"}, true},
  };
  for (const auto& c : cases) {
    DateParts d = c.in;
    bool invalid = false;
    // The parts are completed in place, so d is a copy and c.in keeps the original input for the
    // checks below.
    const std::time_t when = CompleteDateParts(d, now, &invalid);
    EXPECT_EQ(invalid, c.invalid) << c.in.year << "-" << c.in.month;
    EXPECT_EQ(d.year + d.month + d.day + d.hour + d.minute,
              c.out.year + c.out.month + c.out.day + c.out.hour + c.out.minute);
    // Where a date was given and is valid, the returned time must come from the completed parts
    // and not simply be now.
    if (!c.invalid && !c.in.AllEmpty()) {
      EXPECT_NE(when, now);
    }
  }
}

TEST(LoadedScript, LoadsFromMemoryAndReportsEachFaultyLine) {
  LoadedScript script;
  std::vector<std::string> reports;
  const int r = LoadScriptText(
      "BEGIN_DEF\r\n source \"S\"\r\n CALL Main\r\nEND\r\n"
      "BEGIN_PROCESS Main\n SECTION_FROM \"<a>\" TO \"</a>\"\n DOWNLOAD_PAGE\nEND\n"
      "BEGIN_PROCESS Main\nEND\nJUNK",
      &script, [&](int code, int line, const std::string& text) {
        reports.push_back(std::to_string(code) + " " + std::to_string(line) + " " + text);
      });
  EXPECT_EQ(r, kErrSyntax);
  EXPECT_EQ(reports, (std::vector<std::string>{"-301 9 Syntax Error: A process already exist by this name.",
                                               "-301 10 Syntax Error: No commands allowed here.",  // its END
                                               "-301 11 Syntax Error: Unknown command.",
                                               "-301 11 Syntax Error: No commands allowed here."}));
  EXPECT_EQ(script.def.source, "S");
  EXPECT_EQ(script.def.CALL, "Main");
  // The rejected duplicate adds no process and leaves the first Main intact.
  ASSERT_EQ(script.processes.size(), 1u);
  EXPECT_EQ(script.processes[0].sectionStart, "<a>");
  // SECTION_FROM was stored in sectionStart, so only DOWNLOAD_PAGE remains as a line to run, still
  // carrying its line number 7 from the script.
  ASSERT_EQ(script.processes[0].lines.size(), 1u);
  EXPECT_EQ(script.processes[0].lines[0].lineNumber, 7);
  EXPECT_EQ(script.FindProcess("Main"), 0);
  EXPECT_EQ(script.FindProcess("main"), -1);  // process names keep their case
  EXPECT_EQ(script.RawLine(2), " source \"S\"");  // CR LF read as one line end
  // The script has 11 lines; asking for one past the end gives an empty string.
  EXPECT_EQ(script.RawLine(12), "");
  script.ClearProcesses();
  EXPECT_EQ(script.FindProcess("Main"), -1);
  // Adding Main succeeds only because clearing has freed the name.
  EXPECT_TRUE(script.AddProcess("Main"));
}

}  // namespace
}  // namespace cv::engine
