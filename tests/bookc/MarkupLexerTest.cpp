// Token dumps of the mark-up lexer per reading mode, keyword lookup, mirroring and pumping.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bookc/BookMarkupParser.h"
#include "bookc/FileBookSource.h"
#include "bookc/MessagePump.h"
#include "bookc/Utf8Converter.h"
#include "tests/bookc/RecordingListener.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc {
namespace {

class TextTarget : public CParagraphTextTarget {
 public:
  void AppendParagraphChar(char16_t c) override { text += c; }
  bool IsTagPending() const override { return pending; }
  uint64_t TextMark() const override { return text.size(); }
  std::u16string text;
  bool pending = false;
};

// A dump line per token: "token text" (words, punctuation), "1003=value" (numbers), the bare
// token for paragraph text, whose characters go to the paragraph target instead.
struct Dump {
  std::vector<std::string> tokens;
  std::string text;
  std::vector<std::string> messages;
  bool errorFlag = false;
};

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessageSink::ResetCounters();
    parser.CMessageSink::AttachListener(&listener);
    parser.SetParagraphText(&target);
  }
  void TearDown() override { SetMessagePumpHook(nullptr); }

  // Reads tokens from input; the i-th token is read in states[i] (the last state repeats).
  Dump Run(const std::string& input, std::vector<int> states, size_t maxTokens = 40) {
    cv::test::WriteAll(dir / "src.txt", input);
    EXPECT_TRUE(source.Open((dir / "src.txt").u16string()));
    parser.ResetLexer();
    parser.SetSource(&source);
    target.text.clear();
    listener.messages.clear();
    Dump d;
    for (size_t i = 0; i < maxTokens; ++i) {
      parser.SetState(states[std::min(i, states.size() - 1)]);
      int t = parser.NextToken();
      if (t == kTokenEnd) break;
      std::string line = std::to_string(t);
      if (t == kTokenNumber) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "=%g", parser.GetTokenNumber());
        line += buf;
      } else if (t != kTokenTextStop && t != kTokenTextEnd && t != kTokenLinkText && t != kTokenLinkBreak) {
        line += " " + U16ToUtf8(parser.GetTokenText());
      }
      d.tokens.push_back(line);
    }
    d.text = U16ToUtf8(target.text);
    d.messages = listener.Texts();
    d.errorFlag = parser.GetErrorFlag();
    return d;
  }

  cv::test::TempDir dir;
  CFileBookSource source;
  CBookMarkupParser parser;
  TextTarget target;
  test::RecordingListener listener;
};

using Tokens = std::vector<std::string>;

TEST_F(LexerTest, WordModes) {
  struct Case {
    int state;
    std::string input;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {0, "sans-serif", {"1013 sans-serif"}},
      {5000, "sans-serif", {"1013 sans", "45 -", "1013 serif"}},
      {0, "12.5% a,b", {"1013 12.5%", "1013 a", "44 ,", "1013 b"}},
      {0, "<catdef name=\"x\">",
       {"60 <", "1013 catdef", "1013 name", "61 =", "34 \"", "1013 x", "34 \"", "62 >"}},
      {0, "  \n\t ", {}},
      {0, "a:b+c#d.e", {"1013 a:b+c#d.e"}},
      {0, "(x)!/'", {"40 (", "1013 x", "41 )", "33 !", "47 /", "39 '"}},
      {0, "caf\xE9 \xABq\xBB", {"1013 caf\xC3\xA9", "171 \xC2\xAB", "1013 q", "187 \xC2\xBB"}},
      {1842, "a-b", {"1013 a", "45 -", "1013 b"}},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, {c.state});
    EXPECT_EQ(d.tokens, c.tokens) << c.state << " " << c.input;
    EXPECT_TRUE(d.messages.empty());
  }
}

TEST_F(LexerTest, NumberModes) {
  struct Case {
    int state;
    std::string input;
    Tokens tokens;
    std::vector<std::string> messages;
    bool fatal;
  };
  const std::vector<Case> cases = {
      {1841, "2004-05-06", {"1003=2004", "45 -", "1003=5", "45 -", "1003=6"}, {}, false},
      {117, "-3.5", {"1003=-3.5"}, {}, false},
      {117, "\"7\"", {"34 \"", "1003=7", "34 \""}, {}, false},
      {117, "12.5%", {"1001 12.5%"}, {"Line 1 : Col 5 : A number was expected."}, true},
      {1814, "2004-05-06", {"1001 2004-05-06"}, {"Line 1 : Col 10 : A number was expected."}, true},
      {117, "1e999", {"1003=inf"}, {"Line 1 : Col 5 : The number is out of range."}, false},
      {117, "0x10", {"1001 0x10"}, {"Line 1 : Col 4 : A number was expected."}, true},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, {c.state});
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.messages, c.messages) << c.input;
    EXPECT_EQ(d.errorFlag, c.fatal) << c.input;
  }
}

TEST_F(LexerTest, QuotedStringsAndAttributeValues) {
  struct Case {
    std::vector<int> states;
    std::string input;
    Tokens tokens;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      // Inner blanks stay, outer blanks go, \" is a quote; the closing quote is its own token.
      {{105, 0}, "  a  \\\"b\\\" \"", {"1013 a  \"b\"", "34 \""}, {}},
      {{105, 0}, "a\\nb\"", {"1013 a\\nb", "34 \""}, {}},
      {{105}, "no end", {"1013 no end"}, {}},
      {{105, 0}, "ab\ncd\"", {"1001 ab", "1013 cd", "34 \""}, {"Line 2 : Col 0 : A line break inside the quoted text \"ab\"."}},
      {{3005, 0}, "it\\'s' ", {"1013 it's", "39 '"}, {}},
      {{3005, 0}, "say \"hi\"'", {"1013 say \"hi\"", "39 '"}, {}},
      {{3002, 0}, "  big value>", {"1013 big", "1013 value", "62 >"}, {}},
      {{3002}, "\"x", {"34 \"", "1013 x"}, {}},
      {{3002, 0}, "a\"b\rc\td", {"1013 a\"b\rc", "1013 d"}, {}},
      {{3002, 0}, "#FF0000>", {"1013 #FF0000", "62 >"}, {}},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, c.states);
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.messages, c.messages) << c.input;
  }
}

TEST_F(LexerTest, Headings) {
  Dump d = Run("  My  Heading \t\nnext", {201, 0});
  EXPECT_EQ(d.tokens, (Tokens{"1005 My  Heading", "1013 next"}));

  std::string longHeading(300, 'h');
  d = Run(longHeading + "\n", {201, 0});
  ASSERT_EQ(d.tokens.size(), 1u);
  EXPECT_EQ(d.tokens[0], "1005 " + std::string(256, 'h'));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].rfind("Line 2 : Col 0 : The heading \"hhh", 0), 0u) << d.messages[0];

  // Blanks after 256 characters are only trailing blanks: no warning.
  d = Run(std::string(256, 'h') + "      \n", {201, 0});
  EXPECT_EQ(d.tokens, (Tokens{"1005 " + std::string(256, 'h')}));
  EXPECT_TRUE(d.messages.empty());
}

TEST_F(LexerTest, ParagraphAndLinkText) {
  struct Case {
    std::vector<int> states;
    std::string input;
    Tokens tokens;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{202, 0}, "Hello world<b", {"1004", "60 <", "1013 b"}, "Hello world"},
      {{202, 0, 205, 0}, "a&amp;b", {"1004", "38 &", "1013 amp", "1013 b"}, "a"},
      {{202}, "end of\nbook", {"1030"}, "end of\nbook"},
      {{4100, 0}, "click here\nmore", {"1029", "1013 more"}, "click here"},
      {{4100, 0}, "A & B</a", {"1028", "60 <", "47 /", "1013 a"}, "A & B"},
      {{4100}, "tail", {"1028"}, "tail"},
      {{4100, 0}, "x\r\ny", {"1029", "1013 y"}, "x"},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, c.states);
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.text, c.text) << c.input;
  }
}

TEST_F(LexerTest, CommentsSkippingAndEntities) {
  struct Case {
    std::vector<int> states;
    std::string input;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {{5002, 5003}, "comment text -->", {"45 -", "45 -", "62 >"}},
      {{5002}, "never ends", {}},
      {{6006}, "x < y", {"60 <"}},
      {{6000, 0}, "skip <this", {"60 <", "1013 this"}},
      {{7001}, "nothing", {}},
      {{205, 0}, "amp;rest", {"1013 amp", "1013 rest"}},
      {{205, 0}, "#233;x", {"1013 #233", "1013 x"}},
      {{205, 0}, "lt x", {"1013 lt", "1013 x"}},
      {{205, 0}, "nbsp<", {"1013 nbsp", "60 <"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.input, c.states).tokens, c.tokens) << c.input;
  }
}

TEST_F(LexerTest, OverlongWordAndEmptySource) {
  Dump d = Run(std::string(1024, 'w'), {0});
  ASSERT_EQ(d.tokens.size(), 2u);
  EXPECT_EQ(d.tokens[0].substr(0, 5), "1001 ");
  EXPECT_EQ(d.tokens[0].size(), 5u + 1023u);
  EXPECT_EQ(d.tokens[1], "1013 w");  // the rest starts the next token
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].rfind("Line 1 : Col 1024 : The word \"www", 0), 0u);
  EXPECT_EQ(CMessageSink::GetWarningCount(), 1);

  // The start state reads words: an empty source ends at once. Paragraph text ends as text.
  EXPECT_TRUE(Run("", {0}).tokens.empty());
  EXPECT_EQ(Run("", {202}).tokens, Tokens{"1030"});
}

TEST_F(LexerTest, TagCharactersAreMirroredOnceWhileATagIsPending) {
  target.pending = true;
  Dump d = Run("bold>", {0});
  EXPECT_EQ(d.tokens, (Tokens{"1013 bold", "62 >"}));
  EXPECT_EQ(d.text, "bold>");  // ">" came back pushed back and was not mirrored again
  target.pending = false;
  EXPECT_EQ(Run("bold>", {0}).text, "");
}

TEST_F(LexerTest, PumpsEvery5001CharactersAndStopsWhenAsked) {
  int pumps = 0;
  SetMessagePumpHook([&] {
    ++pumps;
    return true;
  });
  CompileRunningFlag = true;
  Dump d = Run(std::string(12000, 'x') + "<", {6000});
  EXPECT_EQ(d.tokens, (Tokens{"60 <"}));
  EXPECT_EQ(pumps, 2);

  // A stop ends the reader as the input would, and every later read too.
  CompileRunningFlag = false;
  d = Run(std::string(12000, 'x') + "<", {6000});
  EXPECT_TRUE(d.tokens.empty());
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
}

TEST(BookKeywords, LookupIgnoresCase) {
  struct Case {
    std::u16string word;
    int token;
  };
  for (const Case& c : {Case{u"Max", 1014}, Case{u"MAX", 1014}, Case{u"max", 1014}, Case{u"a", 65}, Case{u"A", 65},
                        Case{u"heading", 1011}, Case{u"HugeFile", 1081}, Case{u"catdef", 1026}, Case{u"maxx", 1001},
                        Case{u"ma", 1001}, Case{u"", 1001}, Case{u"<", 60}, Case{u"#", 35}, Case{u"\u00E4", 1001}}) {
    EXPECT_EQ(CBookMarkupParser::LookupKeyword(c.word), c.token) << U16ToUtf8(c.word);
  }
}

TEST(ReadingModes, ByGrammarState) {
  struct Case {
    int state;
    ReadingMode mode;
  };
  for (const Case& c : {Case{0, ReadingMode::Word}, Case{999, ReadingMode::Word}, Case{202, ReadingMode::ParagraphText},
                        Case{4100, ReadingMode::LinkText}, Case{201, ReadingMode::Heading},
                        Case{6503, ReadingMode::DoubleQuoted}, Case{3005, ReadingMode::SingleQuoted},
                        Case{1814, ReadingMode::NumberDashInWord}, Case{1877, ReadingMode::NumberDashPunct},
                        Case{6306, ReadingMode::CommentBody}, Case{7001, ReadingMode::SkipToTag},
                        Case{205, ReadingMode::EntityName}, Case{1849, ReadingMode::WordDashPunct},
                        Case{3002, ReadingMode::AttributeValue}}) {
    EXPECT_EQ(ReadingModeForState(c.state), c.mode) << c.state;
  }
}

}  // namespace
}  // namespace cv::bookc
