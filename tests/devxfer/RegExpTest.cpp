// CRegExp: compile errors, leftmost-first matching, groups and substitution; the article rewrite for the handheld.
#include <gtest/gtest.h>

#include "devxfer/CRegExp.h"
#include "devxfer/CvSyncEngine.h"
#include "devxfer/DeviceHtml.h"
#include "tests/support/TestEnv.h"

#include <atomic>
#include <random>

using cv::devxfer::CCvSyncEngine;
using cv::devxfer::CRegExp;
using cv::devxfer::FindPictureTag;
using cv::devxfer::PictureTag;

namespace {

// Repeats need something to repeat that cannot match empty text, so "(a*)*", "(a|)+" and "^*" are
// refused while "(a*)?" passes. Nine nested groups compile and ten do not. A "]" right after "["
// or a "-" at the edge of a set is an ordinary character, and a last empty branch as in "a|b|" is
// allowed.
TEST(CRegExpTest, CompileRefusesMalformedPatterns) {
  struct Case {
    const char* pattern;
    bool ok;
  } cases[] = {
      {"", false},          {"a**", false},       {"a+?", false},        {"*a", false},
      {"a|+b", false},      {"(?a)", false},      {"(a", false},         {"a)", false},
      {"a\\", false},       {"[z-a]", false},     {"[abc", false},       {"(a*)*", false},
      {"(a|)+", false},     {"^*", false},        {"((((((((((a))))))))))", false},
      {"(((((((((a)))))))))", true},              {"[]a]", true},        {"[^-a]", true},
      {"[a-]", true},       {"(a*)?", true},      {"\\*", true},         {"a|b|", true},
  };
  for (const Case& c : cases) {
    CRegExp re;
    EXPECT_EQ(c.ok, bool(re.Compile(c.pattern))) << c.pattern;
  }
}

// Alternatives are tried in written order and the first that lets the rest match wins. On "abcd",
// "(a|ab)(c|bcd)" takes "a", fails "c" against "b", then takes "bcd", giving "abcd". With the
// branches swapped, "ab" and "c" fit at once and the match stops at "abc".
TEST(CRegExpTest, FindsTheLeftmostMatchAndItsFirstWayThrough) {
  struct Case {
    const char* pattern;
    const char* text;
    int offset;
    const char* whole;
    // Empty both for a pattern without groups and for a group that took no part, like "(y)?" on
    // "xz". A repeated group keeps its last round: "(a|b)+c" on "ababc" leaves "b".
    const char* group1;
  } cases[] = {
      {"(a|b)+c", "xxababc", 2, "ababc", "b"},
      {"(a|ab)(c|bcd)", "abcd", 0, "abcd", "a"},  // the first way, not the shortest
      {"(ab|a)(c|bcd)", "abcd", 0, "abc", "ab"},
      {"a*", "bbb", 0, "", ""},
      {"[]x]+", "ab]x]c", 2, "]x]", ""},
      {"[^0-9]+", "12ab3", 2, "ab", ""},
      {"^b", "ab", -1, "", ""},
      {"b$", "abb", 2, "b", ""},
      {"a.c", "a\nc", 0, "a\nc", ""},
      {"x(y)?z", "xz", 0, "xz", ""},
      {"\\.\\\\", "a.\\", 1, ".\\", ""},
      {"[a-c]+", "zzABCabcz", 5, "abc", ""},
  };
  for (const Case& c : cases) {
    CRegExp re;
    ASSERT_TRUE(re.Compile(c.pattern)) << c.pattern;
    EXPECT_EQ(c.offset, re.Find(c.text)) << c.pattern;
    // These hold for the row without a match too: after Find gives -1, the groups must read as
    // empty text.
    EXPECT_EQ(c.whole, re.Group(0)) << c.pattern;
    EXPECT_EQ(c.group1, re.Group(1)) << c.pattern;
  }
}

TEST(CRegExpTest, SubstituteUsesTheLastMatch) {
  CRegExp re;
  ASSERT_TRUE(re.Compile("(a)b"));
  bool ok = true;
  // Without an earlier Find there is nothing to insert, which is reported through the flag as well
  // as by the empty result.
  EXPECT_EQ("", re.Substitute("&", &ok));
  EXPECT_FALSE(ok);
  ASSERT_EQ(0, re.Find("ab"));
  EXPECT_EQ("ab-a-\\", re.Substitute("&-\\1-\\\\"));
  // "\0" is the whole match like a bare "&", and "\&" is a plain ampersand. An unknown escape such
  // as "\x" keeps its backslash, and a group the pattern lacks gives empty text.
  EXPECT_EQ("ab&a\\x[]", re.Substitute("\\0\\&\\1\\x[\\2]"));
  // A failed Find also drops the match from "ab", so the following substitution has nothing to
  // work with.
  EXPECT_EQ(-1, re.Find("xx"));
  EXPECT_EQ("", re.Substitute("&", &ok));
}

TEST(CRegExpTest, LongLinesCostNoStack) {
  std::string line(2'000'000, 'x');
  line += "<img src=\"c:\\a\\b.jpg\">";
  CRegExp re;
  ASSERT_TRUE(re.Compile("< *[iI][mM][gG]([^>]*)[sS][rR][cC] *= *\"([^\">]*\\\\([^\"\\\\>]*))\"([^>]*)>"));
  // The offset equals the length of the run of x's before the tag, so the matcher must get past
  // two million failed starts. Group 3 is the part of the path after its last backslash.
  EXPECT_EQ(2'000'000, re.Find(line));
  EXPECT_EQ("b.jpg", re.Group(3));
  CRegExp star;
  ASSERT_TRUE(star.Compile("x*y"));
  // Here no start can succeed, yet "x*" can run to the end of the text from each one. That work
  // grows with the square of the length, hence a much shorter text than above.
  EXPECT_EQ(-1, star.Find(std::string(5'000, 'x')));
}

// The one-pass finder against the pattern it stands for, on lines built from the pattern's own
// pieces so that near-misses of every kind come up.
TEST(PictureTagTest, FindsWhatThePatternFindsOnEveryLine) {
  const char* pieces[] = {"<", "<img", "< IMG", "<iMg", " ", "src", "SrC", "=", " = ", "\"", "\\", "/", ">", "a", "<img src=\""};
  CRegExp re;
  ASSERT_TRUE(re.Compile(cv::devxfer::kPictureTagPattern));
  // The fixed seed gives the same lines in every run, so a failure can be repeated.
  std::mt19937 random(48);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (int n = int(random() % 24); n > 0; --n) line += pieces[random() % std::size(pieces)];
    // The start may equal the line's length, which searches an empty rest.
    const size_t from = line.empty() ? 0 : random() % (line.size() + 1);
    const int expected = re.Find(std::string_view(line).substr(from));
    PictureTag tag;
    const bool found = FindPictureTag(line, from, tag);
    ASSERT_EQ(expected >= 0, found) << line << " from " << from;
    if (!found) continue;
    // Find counts from the cut-off text and the tag from the whole line: with from = 3 and a match
    // at 2, the tag starts at 5.
    EXPECT_EQ(from + size_t(expected), tag.start) << line;
    EXPECT_EQ(size_t(re.MatchLength()), tag.end - tag.start) << line;
    EXPECT_EQ(re.Group(1), tag.between) << line;
    EXPECT_EQ(re.Group(2), tag.src) << line;
    EXPECT_EQ(re.Group(4), tag.after) << line;
  }
}

// The rewrite needs files but no handheld, so the engine is built with default options and is not
// connected.
class ToDeviceHtmlTest : public ::testing::Test {
 protected:
  ToDeviceHtmlTest() : engine_({}) { engine_.SetArticlesFolder(dir_.Path() / "articles"); }
  // Puts two header lines before the body; they must not show up in the output. The same file is
  // overwritten by the next call, so one article exists at a time.
  std::string Article(const std::string& body) {
    std::string path = (dir_.Path() / "a.aml").string();
    cv::test::WriteAll(path, "<new>Title\r\n<catset>Source=X</catset>\r\n" + body);
    return path;
  }
  std::string Local(const std::string& name) { return (dir_.Path() / "articles" / "images" / name).string(); }
  cv::test::TempDir dir_;
  CCvSyncEngine engine_;
};

// A local picture's address becomes its index in the list, and a repeated path reuses its index,
// so a1.jpg is 0 both times. The tag is rebuilt as "<img ", the text before src, the new src
// between spaces, the text after it and ">", which explains the runs of blanks in the expected
// text.
TEST_F(ToDeviceHtmlTest, PictureTagsNameTheirIndexAndLinesJoin) {
  std::string body = "<p>one</p>\r\n<IMG SRC=\"c:\\articles\\images\\a1.jpg\">\r\nmid <img class=\"x\" src=\"" +
                     Local("b_2") + "\" alt=\"b\"> and <IMG SRC=\"c:\\articles\\images\\a1.jpg\">\r\n" +
                     "<img src=\"http://example.com/w.jpg\"><img src=\"pic.jpg\">\n";
  std::string out;
  std::vector<std::string> pictures{"stale"};
  ASSERT_TRUE(engine_.ToDeviceHtml(Article(body), out, &pictures));
  EXPECT_EQ("<p>one</p><img   src=\"0\" >mid <img  class=\"x\"  src=\"1\"  alt=\"b\"> and <img   src=\"0\" >"
            "<img src=\"http://example.com/w.jpg\"><img src=\"pic.jpg\">",
            out);
  // The list is emptied before it is filled, or "stale" would hold index 0 and shift the others.
  ASSERT_EQ(2u, pictures.size());
  EXPECT_EQ("c:\\articles\\images\\a1.jpg", pictures[0]);
  EXPECT_EQ(Local("b_2"), pictures[1]);

  // Without a list the local pictures go and the web ones stay.
  ASSERT_TRUE(engine_.ToDeviceHtml(Article(body), out, nullptr));
  EXPECT_EQ("<p>one</p>mid  and <img src=\"http://example.com/w.jpg\"><img src=\"pic.jpg\">", out);
}

// A footer followed by no more than a line end is removed. With 25 - 8 = 17 characters after it,
// it counts as article text and stays. An empty body is a success with empty output, unlike a
// missing file or an empty path.
TEST_F(ToDeviceHtmlTest, FooterIsCutOnlyAtTheEnd) {
  std::string footer = "<BR><HR>Original URL: <a href=\"http://x\">x</a><HR>";
  std::string out;
  ASSERT_TRUE(engine_.ToDeviceHtml(Article("text" + footer + "\r\n"), out, nullptr));
  EXPECT_EQ("text", out);
  std::string tail(25 - 8, 'z');
  ASSERT_TRUE(engine_.ToDeviceHtml(Article("text" + footer + tail), out, nullptr));
  EXPECT_EQ("text" + footer + tail, out);
  ASSERT_TRUE(engine_.ToDeviceHtml(Article(""), out, nullptr));
  EXPECT_EQ("", out);
  EXPECT_FALSE(engine_.ToDeviceHtml((dir_.Path() / "missing.aml").string(), out, nullptr));
  EXPECT_FALSE(engine_.ToDeviceHtml("", out, nullptr));
}

// A line of many picture tags that never close made the rewrite cubic in the line's length (a
// 17 KB line held a sync for over a minute); its work (the characters read and written) now
// grows with the line, with and without a picture list.
TEST_F(ToDeviceHtmlTest, TheRewriteLooksAtEachCharacterOfALineAFewTimes) {
  const char* units[] = {"<img src=\"\\a\"", "<img src=\"\\a\">", "<", "<img ", "src=\"/", "<img src=\"\\a\" x"};
  for (const char* unit : units) {
    // Each size is four times the one before, so work growing with the square would rise
    // sixteenfold and break the linear limit. For "<" at 4096 characters the limit is 10 * 4112 =
    // 41120 steps.
    for (size_t size : {4096u, 16384u, 65536u}) {
      std::string line;
      while (line.size() < size) line += unit;
      const std::string article = Article("<p>x</p>\r\n" + line + "\r\n");
      std::vector<std::string> pictures;
      // The cast gives both entries the same pointer type, without which the braced list would not
      // compile.
      for (std::vector<std::string>* list : {static_cast<std::vector<std::string>*>(nullptr), &pictures}) {
        // The counter runs on over the engine's calls, so the cost of one rewrite is a difference.
        const uint64_t before = engine_.RewriteSteps();
        std::string out;
        ASSERT_TRUE(engine_.ToDeviceHtml(article, out, list));
        EXPECT_LE(engine_.RewriteSteps() - before, 10 * (line.size() + 16)) << unit << " x " << size;
      }
    }
  }
}

TEST_F(ToDeviceHtmlTest, AStopReachesTheRewriteOfALongArticle) {
  std::atomic<bool> stop{true};
  cv::devxfer::SyncEngineOptions options;
  // The engine gets the flag's address, so a later change reaches it without a new engine. The
  // flag has to outlive the engine.
  options.stop = &stop;
  CCvSyncEngine engine(options);
  std::string line;
  while (line.size() < 100000) line += "<img src=\"\\a\"";
  std::string out;
  EXPECT_FALSE(engine.ToDeviceHtml(Article(line + "\r\n" + line + "\r\n"), out, nullptr));
  // A stop that is already set ends the rewrite before a character is counted.
  EXPECT_EQ(0u, engine.RewriteSteps());
  stop = false;
  EXPECT_TRUE(engine.ToDeviceHtml(Article(line + "\r\n" + line + "\r\n"), out, nullptr));
}

// Whatever folders the article names, the part after the last slash or backslash is looked up in
// the images folder: "C:\Windows\..\secret" becomes images/secret. A last part that is empty or
// ".." gives an empty path.
TEST_F(ToDeviceHtmlTest, PicturesAreOpenedOnlyByNameInTheImagesFolder) {
  auto images = dir_.Path() / "articles" / "images";
  EXPECT_EQ(images / "a1.jpg", engine_.PictureFile("c:\\articles\\images\\a1.jpg"));
  EXPECT_EQ(images / "secret", engine_.PictureFile("C:\\Windows\\..\\secret"));
  EXPECT_EQ(images / "b_2", engine_.PictureFile(Local("b_2")));
  EXPECT_TRUE(engine_.PictureFile("c:\\x\\..").empty());
  EXPECT_TRUE(engine_.PictureFile("c:\\x\\").empty());
}

// Logos may be named after hosts, so ".com" and ".net" must survive. Picture extensions are
// dropped regardless of case, as "Logo.JPG" shows.
TEST(DeviceFileNameTest, OnlyAPictureExtensionIsStripped) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/logos/abc.com", "abc.com"},     {"/a/logos/abc.net", "abc.net"},
               {"/a/Lozenge/Newsloz.ico", "Newsloz"}, {"c:\\x\\Logo.JPG", "Logo"},
               {"/a/logos/Daily", "Daily"},           {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(c.name, CCvSyncEngine::DeviceFileName(c.path)) << c.path;
}

}  // namespace
