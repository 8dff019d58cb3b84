// Article file names and the date-part range check.
#include <gtest/gtest.h>

#include "engine/ArticleNaming.h"

namespace cv::engine {
namespace {

// Checks the two halves of article naming: building a file name and reading date text.
// MakeArticleFileName joins date, source, a 32-digit digest of the address and the part number, so
// parts of one article share everything up to the part. DateTextToInt turns loose text into a
// number without failing, and IsValidDateParts then has to reject what is out of range.
TEST(ArticleNaming, NameIsDateSourceDigestPart) {
  EXPECT_EQ(MakeArticleFileName("200501311420", "Source", "http://127.0.0.1/x", "0"),
            "200501311420_Source_aeaff8beef645f8f6ecc4c7be1280c33" "0.aml");
  EXPECT_EQ(MakeArticleFileName("200501311420", "Source", "http://127.0.0.1/x", "12"),
            "200501311420_Source_aeaff8beef645f8f6ecc4c7be1280c33" "12.aml");
  // Two URLs differ only in the digest.
  const std::string a = MakeArticleFileName("200501311420", "S", "http://h/a", "0");
  const std::string b = MakeArticleFileName("200501311420", "S", "http://h/b", "0");
  ASSERT_EQ(a.size(), b.size());
  // The prefix "200501311420_S_" is 12 + 1 + 1 + 1 = 15 characters. The digest fills positions 15
  // to 46, and "0.aml" starts at 47.
  EXPECT_EQ(a.substr(0, 15), b.substr(0, 15));
  EXPECT_NE(a.substr(15, 32), b.substr(15, 32));
  EXPECT_EQ(a.substr(47), b.substr(47));
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is not a
// digit, so "2004-03" gives 2004. Text without leading digits gives 0, and values too large for an
// int are clamped to its limits.
TEST(ArticleNaming, DateTextToIntReadsLeadingDigits) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"", 0}, {"7", 7}, {"07", 7}, {"7th", 7}, {"  12", 12}, {"\t-3", -3}, {"+5", 5},
      {"March", 0}, {"x7", 0}, {"2004-03", 2004}, {"99999999999999", 2147483647}, {"-99999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTextToInt(c.text), c.value) << '"' << c.text << '"';
}

// Both ends of the ranges are tried, with years running from 1971 to 2500. An empty part counts as
// 0, which is fine for hour and minute but out of range for year, month and day. "7x" passes as
// month 7, while "March" reads as 0 and fails.
TEST(ArticleNaming, DatePartsBounds) {
  const struct {
    const char *y, *mo, *d, *h, *mi;
    bool valid;
  } cases[] = {
      {"1971", "1", "1", "0", "0", true},     {"2500", "12", "31", "23", "59", true},
      {"1970", "1", "1", "0", "0", false},    {"2501", "1", "1", "0", "0", false},
      {"2004", "0", "1", "0", "0", false},    {"2004", "13", "1", "0", "0", false},
      {"2004", "1", "0", "0", "0", false},    {"2004", "1", "32", "0", "0", false},
      {"2004", "1", "1", "24", "0", false},   {"2004", "1", "1", "0", "60", false},
      {"2004", "1", "1", "-1", "0", false},   {"2004", "1", "1", "", "", true},
      {"", "1", "1", "0", "0", false},        {"2004", "", "1", "0", "0", false},
      {"2004", "1", "", "0", "0", false},     {"2004", "7x", "5", "7", "5", true},
      {"2004", "02", "31", "00", "00", true},  // the month's length is not checked
      {"2004", "March", "5", "0", "0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDateParts(c.y, c.mo, c.d, c.h, c.mi), c.valid)
        << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi;
  }
}

}  // namespace
}  // namespace cv::engine
