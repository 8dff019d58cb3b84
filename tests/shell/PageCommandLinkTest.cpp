// Tests of the page-command link parser and the URL helpers the navigation decisions use.
#include <gtest/gtest.h>

#include <string>

#include "shell/view/PageCommandLink.h"

namespace cv::shell {
namespace {

TEST(ParseLinkNumber, AcceptsOnlyASpanConsumedWhole) {
  struct Case {
    const char* text;
    bool ok;
    unsigned long value;
  } cases[] = {
      {"100", true, 100}, {"0", true, 0},      {" 7", true, 7},   {"+7", true, 7},
      {"", false, 0},     {"7a", false, 0},    {"a7", false, 0},  {"7 ", false, 0},
      {" ", false, 0},    {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    unsigned long n = 12345;
    EXPECT_EQ(ParseLinkNumber(&n, s.data(), s.data() + s.size()), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(n, c.value) << '"' << c.text << '"';
  }
}

TEST(ParseLinkNumber, ReadsNoFurtherThanTheSpan) {
  const std::string s = "12:34";
  unsigned long n = 0;
  EXPECT_TRUE(ParseLinkNumber(&n, s.data(), s.data() + 2));
  EXPECT_EQ(n, 12u);
  EXPECT_FALSE(ParseLinkNumber(&n, s.data() + 2, s.data() + 2));
}

TEST(ParsePageCommandLink, FindsTheCommandOfBracketedLinks) {
  struct Case {
    const char* url;
    long command;  // -1: not a page command, navigates normally
  } cases[] = {
      {"app://<100:7:0>", 7},
      {"app://<100:300:0>", 300},
      {"app://<100:7:anything at all>", 7},
      {"res://CVNewUI.exe/x<100:11:0>tail", 11},
      {"<100:20:>", 20},
      {"app://<100:7>", -1},           // one colon only
      {"app://<101:7:0>", -1},         // not addressed to the program
      {"app://<100:seven:0>", -1},     // command not a number
      {"app://<100:7:0", -1},          // no closing bracket
      {"app://>100:7:0<", -1},         // brackets the wrong way round
      {"app://<100::0>", -1},          // empty command
      {"app://<:7:0>", -1},            // empty target
      {"app://<100:7a:0>", -1},
      {"app://100:7:0", -1},
      {"app://<100:7:0>x<100:9:0>", 7},  // the first bracket counts
      {"app://< 100:+7:0>", 7},         // blanks and a sign, as the conversion allows
      {"https://example.com/a:b:c", -1},
  };
  for (const Case& c : cases) {
    const auto r = ParsePageCommandLink(c.url);
    if (c.command < 0)
      EXPECT_FALSE(r.has_value()) << c.url;
    else
      EXPECT_EQ(r.value_or(999999), static_cast<unsigned long>(c.command)) << c.url;
  }
}

// WebKit hands links over percent-encoded where the link was relative or its scheme unknown;
// decoding once makes them the links the parser knows.
TEST(PercentDecodeOnce, GivesTheLinksAsWritten) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"res://CVNewUI.exe/%3C100:7:0%3E", "res://CVNewUI.exe/<100:7:0>"},
      {"res://CVNewUI.exe/%3C3:News%20Source%3E", "res://CVNewUI.exe/<3:News Source>"},
      {"app://<100:7:0>", "app://<100:7:0>"},
      {"a%2541", "a%41"},   // once, not twice
      {"100%", "100%"},     // a lone percent stays
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecodeOnce(c.in), c.out) << c.in;
  EXPECT_EQ(ParsePageCommandLink(PercentDecodeOnce("res://CVNewUI.exe/%3C100:7:0%3E")).value_or(0), 7u);
}

TEST(UrlScheme, IsTheLowerCasedPartBeforeTheFirstColon) {
  struct Case {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"http://a/", "http"},      {"HTTPS://a/", "https"},        {"res://CVNewUI.exe/x", "res"},
      {"EDBEvt:Name", "edbevt"},  {"file:///x?http://y", "file"}, {"javascript:alert('http:')", "javascript"},
      {"<3:Source>", ""},         {"no scheme here", ""},         {":x", ""},
      {"1http://x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
}

}  // namespace
}  // namespace cv::shell
