// The searching and number primitives, edge cases first.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "engine/TextPrimitives.h"

namespace cv::engine {
namespace {

TEST(TextPrimitives, FindTextCases) {
  struct Case {
    const char* text;
    const char* pattern;
    int start;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {"Abc", "b", 0, false, 1},
      {"Abc", "B", 0, true, -1},
      {"Abc", "B", 0, false, 1},
      {"Abc", "", 0, false, -1},          // an empty pattern is never found
      {"abcabc", "abc", 1, false, 3},      // from start on
      {"abc", "c", 3, false, -1},          // start at the end
      {"abc", "c", 99, false, -1},         // start past the end
      {"abc", "a", -5, false, 0},          // a negative start searches the whole text
      {"\xC3\x84rger", "\xC3\xA4", 0, false, -1},  // only ASCII letters fold: UTF-8 bytes compare as they are
      {"X<B>y", "<b>", 0, false, 1},
      {"sECTION: s Section:", "section:", 1, false, 11},  // each case of the first letter is a candidate
      {"ss SsS sSx", "SSX", 0, false, 7},                 // the earlier candidate of either case first
      {"aaaaab", "AAB", 0, false, 3},                      // a candidate that fails does not skip the next
      {"<!-- <!--STORY-->", "<!--story-->", 0, false, 5},
      {"abc", "abcd", 0, false, -1},                       // longer than the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.text, c.pattern, c.start, c.caseSensitive), c.expected)
        << c.text << " / " << c.pattern << " from " << c.start;
  }
  EXPECT_EQ(FindChar("a.B", 'b', 0, false), 2);
  EXPECT_EQ(FindChar("a.B", 'b', 0, true), -1);
}

TEST(TextPrimitives, FindMarkerMovesPastTheMarkerOnlyWhenAsked) {
  int pos = -7;
  EXPECT_EQ(FindMarker("0123456789ABCdef", "abc", true, 0, &pos), 0);
  EXPECT_EQ(pos, 13);
  EXPECT_EQ(FindMarker("0123456789ABCdef", "abc", false, 0, &pos), 0);
  EXPECT_EQ(pos, 10);
  pos = -7;
  EXPECT_EQ(FindMarker("0123456789", "abc", true, 0, &pos), kMarkerNotFound);
  EXPECT_EQ(pos, -7);  // untouched on failure
}

TEST(TextPrimitives, CutBetweenCases) {
  struct Case {
    const char* text;
    const char* startMarker;
    const char* endMarker;
    bool includeStart, includeEnd;
    int result;
    const char* out;
  } cases[] = {
      {"x<b>y</b>z", "<B>", "</b>", false, false, 0, "y"},
      {"x<b>y</b>z", "<B>", "</b>", true, true, 0, "<b>y</b>"},
      {"x<b>y</b>z", "<b>", "</i>", false, false, kMarkerNotFound, "unchanged"},
      {"x<b>y</b>z", "<i>", "</b>", false, false, kMarkerNotFound, "unchanged"},
      // The end marker is searched after the start marker, never before it.
      {"END x START y END", "START", "END", false, false, 0, " y "},
      // With includeStart the end search begins at the start marker itself.
      {"ab", "ab", "b", true, false, 0, "a"},
      {"ab", "ab", "b", false, false, kMarkerNotFound, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(CutBetween(c.text, &out, c.startMarker, c.endMarker, c.includeStart, c.includeEnd, 0), c.result)
        << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(TextPrimitives, FindLastNoCaseLimitsToTheFront) {
  EXPECT_EQ(FindLastNoCase("a.b.c", ".", 3), 1);
  EXPECT_EQ(FindLastNoCase("a.b.c", ".", -1), 3);
  EXPECT_EQ(FindLastNoCase("a.b.c", ".", 1), -1);
  EXPECT_EQ(FindLastNoCase("xABxab", "Ab", -1), 4);
  EXPECT_EQ(FindLastNoCase("abc", "", -1), -1);
  EXPECT_EQ(FindLastNoCase("a.b", ".", 100), 1);
}

TEST(TextPrimitives, FindFirstOfPicksTheEarliestAndTheFirstListedOnATie) {
  int pos = -1;
  std::string which;
  EXPECT_EQ(FindFirstOf2("x href=\"a\"", "href=\"", "href=", false, 0, &pos, &which), 2);
  EXPECT_EQ(which, "href=\"");
  EXPECT_EQ(FindFirstOf2("x href=\"a\"", "href=", "href=\"", true, 0, &pos, &which), 7);
  EXPECT_EQ(which, "href=");
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(FindFirstOf2("ab cd", "CD", "ab", false, 0, &pos, &which), 0);
  EXPECT_EQ(which, "ab");

  pos = 42;
  EXPECT_EQ(FindFirstOf2("nothing", "x", "y", true, 0, &pos, &which), -1);
  EXPECT_EQ(which, "");
  EXPECT_EQ(pos, 42);

  EXPECT_EQ(FindFirstOf3("..c..b..a", "a", "b", "c", 0, &pos, &which), 2);
  EXPECT_EQ(which, "c");
  EXPECT_EQ(FindFirstOf4("<LINK>u</link> href='v'", "href=\"", "href='", "href=", "<link>", 0, &pos, &which), 0);
  EXPECT_EQ(which, "<link>");
  EXPECT_EQ(FindFirstOf4("a href='v'", "href=\"", "href='", "href=", "<link>", 0, &pos, &which), 2);
  EXPECT_EQ(which, "href='");  // ties with href= at the same place, listed earlier
}

TEST(TextPrimitives, ParseWholeIntCases) {
  struct Case {
    const char* text;
    int result;
    int value;
  } cases[] = {
      {"12", 0, 12}, {"12x", 1, 12}, {"", 0, 0},       {" -7", 0, -7},  {"+5", 0, 5},
      {"x", 1, 0},   {"-", 1, 0},    {"1 ", 1, 1},     {"2147483647", 0, INT_MAX},
      {"99999999999", 1, INT_MAX},   {"-99999999999", 1, INT_MIN},
  };
  for (const Case& c : cases) {
    int value = 12345;
    EXPECT_EQ(ParseWholeInt(c.text, &value), c.result) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(TextPrimitives, ParseWholeNumberCases) {
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"1.008", 0, 1.008}, {"0", 0, 0},   {"", 0, 0},       {" -2.5", 0, -2.5}, {"1e2", 0, 100},
      {"1.0x", 1, 1.0},    {"1,5", 1, 1}, {"abc", 1, 0},    {"inf", 1, 0},      {"+.5", 0, 0.5},
  };
  for (const Case& c : cases) {
    double value = 777;
    EXPECT_EQ(ParseWholeNumber(c.text, &value), c.result) << '"' << c.text << '"';
    if (c.result == 0 || c.value != 0) {
      EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(TextPrimitives, IntToText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
}

// A search reads about as far as its match: the text ends in memory that cannot be read, which a
// search going on past the match would touch. Looking for the other case of the first letter
// through the rest of the page on every call made a walk over a page of links quadratic.
TEST(TextPrimitives, FindNoCaseReadsNoFurtherThanItsMatch) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t readable = 4 * pageSize;
  void* map = mmap(nullptr, readable + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* base = static_cast<char*>(map);
  ASSERT_EQ(mprotect(base + readable, pageSize, PROT_NONE), 0);
  // The text claims to run on into the unreadable page, as a long page runs on past a match.
  const std::string_view text(base, readable + pageSize);
  for (const char* written : {"<a href=\"/x\">", "<A HREF=\"/x\">", "<a Href=\"/x\">"}) {
    std::memset(base, 'x', readable);
    std::memcpy(base + 100, written, std::strlen(written));
    for (const char* pattern : {"href=\"", "HREF=\"", "<"}) {
      EXPECT_EQ(FindNoCase(text, pattern, 0), pattern[0] == '<' ? 100u : 103u) << written << " " << pattern;
    }
  }
  // A match some windows on is found.
  std::memset(base, 'x', readable);
  std::memcpy(base + readable - 8, "HREF=\"", 6);
  EXPECT_EQ(FindNoCase(std::string_view(base, readable), "href=\"", 0), readable - 8);
  munmap(map, readable + pageSize);
}

}  // namespace
}  // namespace cv::engine
