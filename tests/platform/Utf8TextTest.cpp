// Text as sites write it: UTF-8 checks, character sets, character references and case folding.
#include <gtest/gtest.h>

#include "platform/Utf8Text.h"

namespace cv {
namespace {

TEST(Utf8Text, WellFormedUtf8IsToldFromOtherBytes) {
  for (const char* good : {"", "plain", "Neue Straße in Köln", "Жара в Москве", "日本の天気", "\xF0\x9F\x93\xB0"})
    EXPECT_TRUE(IsUtf8(good)) << good;
  // Windows-1252, a cut sequence, an over-long form, a surrogate, beyond U+10FFFF.
  for (const char* bad : {"Stra\xDF" "e", "K\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

TEST(Utf8Text, OlderTextAndDeclaredCharacterSetsBecomeUtf8) {
  // Text of an older version: UTF-8 stays, anything else is Windows-1252 (0x80 is the euro sign).
  EXPECT_EQ(TextAsUtf8("Stra\xDF" "e \x80" "3 \x93quoted\x94"), "Straße €3 “quoted”");
  EXPECT_EQ(TextAsUtf8("Straße"), "Straße");
  struct Case {
    const char* bytes;
    const char* charset;
    const char* text;  // nullptr: not converted
  };
  const Case cases[] = {
      {"Caf\xE9", "windows-1252", "Café"},
      {"Caf\xE9", "ISO-8859-1", "Café"},       // Latin-1 is read as Windows-1252, as browsers do
      {"\x93" "a\x94", "iso-8859-1", "“a”"},
      {"Caf\xE9", "\"Windows-1252\"", "Café"},  // quoted, any case
      {"\xF6\xC1\xD2", "koi8-r", "Жар"},
      {"\xC6\xE0\xF0\xE0", "windows-1251", "Жара"},
      {"Café", "utf-8", "Café"},
      {"Caf\xE9", "utf-8", nullptr},            // not UTF-8 after all
      {"Caf\xE9", "no-such-set", nullptr},
      {"Caf\xE9", "x;rm -rf", nullptr},
      {"Caf\xE9", "", nullptr},
  };
  for (const Case& c : cases) {
    const auto text = CharsetToUtf8(c.bytes, c.charset);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.charset;
    } else {
      ASSERT_TRUE(text.has_value()) << c.charset;
      EXPECT_EQ(*text, c.text) << c.charset;
    }
  }
}

TEST(Utf8Text, EveryCharacterReferenceIsDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"&#8220;Caf&eacute;&#8221;", "“Café”"},
      {"Ann O&#39;Neil", "Ann O'Neil"},
      {"it&rsquo;s &#233;t&#xE9; &#XE9;", "it’s été é"},
      {"&amp; &lt; &gt; &quot; &apos; &nbsp;", "& < > \" ' \u00A0"},
      {"&Zcaron;&zcaron; &hellip; &euro; &trade; &alpha;&Omega;", "Žž … € ™ αΩ"},
      {"&NotEqualTilde;", "\u2242\u0338"},         // a name of two code points
      {"&#150; &#146; &#128;", "– ’ €"},            // 128-159 name Windows-1252's characters
      {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
      {"&#72&#105", "Hi"},                          // a number ends with its digits
      {"AT&T, &unknown; &eacute &; &#; &#x; & alone", "AT&T, &unknown; &eacute &; &#; &#x; & alone"},
      {"&amp;#8220;", "&#8220;"},                   // decoded once
      {"", ""},
      {"\xF0\x9F\x93\xB0 &#x1F4F0;", "\xF0\x9F\x93\xB0 \xF0\x9F\x93\xB0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeCharacterReferences(in), out) << in;
}

// Quick find and the case-blind search compare folded texts: every script folds, ASCII as before.
TEST(Utf8Text, FoldingMakesLettersOfEveryScriptAlike) {
  const std::pair<const char*, const char*> alike[] = {
      {"жара", "Жара"}, {"москве", "МОСКВЕ"}, {"москве", "Москве"}, {"é", "É"},   {"straße", "STRASSE"},
      {"köln", "KÖLN"}, {"ελλάδα", "ΕΛΛΆΔΑ"},  {"Storm", "sTORM"},     {"日本", "日本"}, {"a1-b2", "A1-B2"},
  };
  for (const auto& [a, b] : alike) EXPECT_EQ(FoldCase(a), FoldCase(b)) << a << " / " << b;
  EXPECT_EQ(FoldCase("Harbour Reopens, 2 DAYS!"), "harbour reopens, 2 days!") << "ASCII is lowered, nothing else";
  EXPECT_NE(FoldCase("жара"), FoldCase("жар"));
  // Bytes that are not UTF-8 (an older title) keep everything but their ASCII letters.
  EXPECT_EQ(FoldCase("Stra\xDF" "E"), "stra\xDF" "e");
}

}  // namespace
}  // namespace cv
