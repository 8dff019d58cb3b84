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

// Stands in for the real receiver of paragraph text: it collects what the lexer sends and lets a
// test switch the pending tag on by hand.
class TextTarget : public CParagraphTextTarget {
 public:
  void AppendParagraphChar(char16_t c) override { text += c; }
  bool IsTagPending() const override { return pending; }
  uint64_t TextMark() const override { return text.size(); }
  std::u16string text;
  bool pending = false;
};

// A grammar state the lexer reads in the given mode (the lexer looks at nothing else of the state).
int StateReading(ReadingMode mode) {
  // Takes the lowest matching state below 10000, so the tests can name modes and stay free of
  // state numbers.
  for (int state = 0; state < 10000; ++state)
    if (ReadingModeForState(state) == mode) return state;
  ADD_FAILURE() << "no grammar state reads in mode " << static_cast<int>(mode);
  return 0;
}

// A token's name in the dumps: a punctuation token is its character in quotes.
std::string TokenName(int token) {
  switch (token) {
    case kTokenInvalid: return "Invalid";
    case kTokenNumber: return "Number";
    case kTokenTextStop: return "TextStop";
    case kTokenHeading: return "Heading";
    case kTokenWord: return "Word";
    case kTokenLinkText: return "LinkText";
    case kTokenLinkBreak: return "LinkBreak";
    case kTokenTextEnd: return "TextEnd";
    default:
      // Tokens below kTokenAny are character codes. They are converted to UTF-8, so code 0xAB
      // appears in a dump as the two bytes C2 AB between quotes.
      if (token < kTokenAny) {
        const std::string text = U16ToUtf8(std::u16string(1, static_cast<char16_t>(token)));
        return "'" + text + "'";
      }
      return std::to_string(token);
  }
}

// A dump line per token: "Word text", "Number=value", the quoted character of punctuation (with its
// text only where that differs), the bare name for paragraph text, whose characters go to the
// paragraph target instead.
struct Dump {
  std::vector<std::string> tokens;
  std::string text;
  std::vector<std::string> messages;
  bool errorFlag = false;
};

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters belong to the class, not to one parser, so warnings from an earlier test would
    // otherwise spoil the count checked for the overlong word.
    CMessageSink::ResetCounters();
    parser.CMessageSink::AttachListener(&listener);
    parser.SetParagraphText(&target);
  }
  // The pump test's hook refers to a local variable of that test, so it must not outlive it.
  void TearDown() override { SetMessagePumpHook(nullptr); }

  // Reads tokens from input; the i-th token is read in modes[i] (the last mode repeats).
  Dump Run(const std::string& input, std::vector<ReadingMode> modes, size_t maxTokens = 40) {
    cv::test::WriteAll(dir / "src.txt", input);
    EXPECT_TRUE(source.Open((dir / "src.txt").u16string()));
    // A test may call Run several times on the same parser, so what the lexer kept from the last
    // input is dropped before the new source is set. The target's pending flag stays as the test
    // set it.
    parser.ResetLexer();
    parser.SetSource(&source);
    target.text.clear();
    listener.messages.clear();
    Dump d;
    for (size_t i = 0; i < maxTokens; ++i) {
      // Set before each token because the state decides the mode. With two modes, token 0 is read
      // in the first and tokens 1, 2 and on in the second. The list must not be empty: size() - 1
      // would wrap round and the index would fall outside it.
      parser.SetState(StateReading(modes[std::min(i, modes.size() - 1)]));
      const int t = parser.NextToken();
      if (t == kTokenEnd) break;
      std::string line = TokenName(t);
      if (t == kTokenNumber) {
        char buf[64];
        // %g prints no needless digits: 05 comes out as 5, and an overflowed number as inf.
        std::snprintf(buf, sizeof buf, "=%g", parser.GetTokenNumber());
        line += buf;
      } else if (t < kTokenAny) {
        const std::string text = U16ToUtf8(parser.GetTokenText());
        if (text != U16ToUtf8(std::u16string(1, static_cast<char16_t>(t)))) line += " " + text;
      } else if (t != kTokenTextStop && t != kTokenTextEnd && t != kTokenLinkText && t != kTokenLinkBreak) {
        line += ' ';
        line += U16ToUtf8(parser.GetTokenText());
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
using M = ReadingMode;

TEST_F(LexerTest, WordModes) {
  struct Case {
    ReadingMode mode;
    std::string input;
    Tokens tokens;
  };
  // In Word mode a dash, dot, percent sign, colon, plus or hash stays in the word, while commas,
  // equal signs, brackets, slashes and quotes are tokens of their own; WordDashPunct splits at the
  // dash. The bytes E9, AB and BB do not form valid UTF-8 here, so they are read as codes and take
  // two bytes each in the dump.
  const std::vector<Case> cases = {
      {M::Word, "sans-serif", {"Word sans-serif"}},
      {M::WordDashPunct, "sans-serif", {"Word sans", "'-'", "Word serif"}},
      {M::Word, "12.5% a,b", {"Word 12.5%", "Word a", "','", "Word b"}},
      {M::Word, "<catdef name=\"x\">",
       {"'<'", "Word catdef", "Word name", "'='", "'\"'", "Word x", "'\"'", "'>'"}},
      {M::Word, "  \n\t ", {}},
      {M::Word, "a:b+c#d.e", {"Word a:b+c#d.e"}},
      {M::Word, "(x)!/'", {"'('", "Word x", "')'", "'!'", "'/'", "'''"}},
      {M::Word, "caf\xE9 \xABq\xBB", {"Word caf\xC3\xA9", "'\xC2\xAB'", "Word q", "'\xC2\xBB'"}},
      {M::WordDashPunct, "a-b", {"Word a", "'-'", "Word b"}},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, {c.mode});
    EXPECT_EQ(d.tokens, c.tokens) << static_cast<int>(c.mode) << " " << c.input;
    EXPECT_TRUE(d.messages.empty());
  }
}

TEST_F(LexerTest, NumberModes) {
  struct Case {
    ReadingMode mode;
    std::string input;
    Tokens tokens;
    std::vector<std::string> messages;
    bool fatal;
  };
  // NumberDashInWord takes the whole run of characters before judging it, so the position is that
  // of its end: the ten characters of 2004-05-06 give column 10. Where the dash is punctuation,
  // the same text is three numbers. 1e999 overflows to infinity, which gives a message but stays a
  // number token and leaves the error flag unset.
  const std::vector<Case> cases = {
      {M::NumberDashPunct, "2004-05-06", {"Number=2004", "'-'", "Number=5", "'-'", "Number=6"}, {}, false},
      {M::NumberDashInWord, "-3.5", {"Number=-3.5"}, {}, false},
      {M::NumberDashInWord, "\"7\"", {"'\"'", "Number=7", "'\"'"}, {}, false},
      {M::NumberDashInWord, "12.5%", {"Invalid 12.5%"}, {"Line 1 : Col 5 : A number was expected."}, true},
      {M::NumberDashInWord, "2004-05-06", {"Invalid 2004-05-06"}, {"Line 1 : Col 10 : A number was expected."}, true},
      {M::NumberDashInWord, "1e999", {"Number=inf"}, {"Line 1 : Col 5 : The number is out of range."}, false},
      {M::NumberDashInWord, "0x10", {"Invalid 0x10"}, {"Line 1 : Col 4 : A number was expected."}, true},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, {c.mode});
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.messages, c.messages) << c.input;
    EXPECT_EQ(d.errorFlag, c.fatal) << c.input;
  }
}

TEST_F(LexerTest, QuotedStringsAndAttributeValues) {
  struct Case {
    std::vector<ReadingMode> modes;
    std::string input;
    Tokens tokens;
    std::vector<std::string> messages;
  };
  // A backslash before a quote is resolved, but one before n stays, giving two characters. A line
  // break ends the text as Invalid, and reading goes on after it. An attribute value ends at a
  // blank, a tab or the closing bracket; a quote is a token of its own at the start but part of
  // the value further in, as is a CR.
  const std::vector<Case> cases = {
      // Inner blanks stay, outer blanks go, \" is a quote; the closing quote is its own token.
      {{M::DoubleQuoted, M::Word}, "  a  \\\"b\\\" \"", {"Word a  \"b\"", "'\"'"}, {}},
      {{M::DoubleQuoted, M::Word}, "a\\nb\"", {"Word a\\nb", "'\"'"}, {}},
      {{M::DoubleQuoted}, "no end", {"Word no end"}, {}},
      {{M::DoubleQuoted, M::Word}, "ab\ncd\"", {"Invalid ab", "Word cd", "'\"'"}, {"Line 2 : Col 0 : A line break inside the quoted text \"ab\"."}},
      {{M::SingleQuoted, M::Word}, "it\\'s' ", {"Word it's", "'''"}, {}},
      {{M::SingleQuoted, M::Word}, "say \"hi\"'", {"Word say \"hi\"", "'''"}, {}},
      {{M::AttributeValue, M::Word}, "  big value>", {"Word big", "Word value", "'>'"}, {}},
      {{M::AttributeValue}, "\"x", {"'\"'", "Word x"}, {}},
      {{M::AttributeValue, M::Word}, "a\"b\rc\td", {"Word a\"b\rc", "Word d"}, {}},
      {{M::AttributeValue, M::Word}, "#FF0000>", {"Word #FF0000", "'>'"}, {}},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, c.modes);
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.messages, c.messages) << c.input;
  }
}

TEST_F(LexerTest, Headings) {
  // Blanks outside the heading go, the two inside stay. The line feed is used up, so the next
  // token starts on the new line.
  Dump d = Run("  My  Heading \t\nnext", {M::Heading, M::Word});
  EXPECT_EQ(d.tokens, (Tokens{"Heading My  Heading", "Word next"}));

  std::string longHeading(300, 'h');
  d = Run(longHeading + "\n", {M::Heading, M::Word});
  // One token: the 44 characters beyond 256 are dropped, not read as a word by the next call.
  ASSERT_EQ(d.tokens.size(), 1u);
  EXPECT_EQ(d.tokens[0], "Heading " + std::string(256, 'h'));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].rfind("Line 2 : Col 0 : The heading \"hhh", 0), 0u) << d.messages[0];

  // Blanks after 256 characters are only trailing blanks: no warning.
  d = Run(std::string(256, 'h') + "      \n", {M::Heading, M::Word});
  EXPECT_EQ(d.tokens, (Tokens{"Heading " + std::string(256, 'h')}));
  EXPECT_TRUE(d.messages.empty());
}

TEST_F(LexerTest, ParagraphAndLinkText) {
  struct Case {
    std::vector<ReadingMode> modes;
    std::string input;
    Tokens tokens;
    std::string text;
  };
  // Paragraph text stops at '<' or '&' and leaves that character for the next token; link text
  // lets '&' through. A line break ends link text with LinkBreak and is used up, CR LF as one, but
  // in paragraph text it is part of the text. At the end of the input the two modes give TextEnd
  // and LinkText.
  const std::vector<Case> cases = {
      {{M::ParagraphText, M::Word}, "Hello world<b", {"TextStop", "'<'", "Word b"}, "Hello world"},
      {{M::ParagraphText, M::Word, M::EntityName, M::Word}, "a&amp;b", {"TextStop", "'&'", "Word amp", "Word b"}, "a"},
      {{M::ParagraphText}, "end of\nbook", {"TextEnd"}, "end of\nbook"},
      {{M::LinkText, M::Word}, "click here\nmore", {"LinkBreak", "Word more"}, "click here"},
      {{M::LinkText, M::Word}, "A & B</a", {"LinkText", "'<'", "'/'", "Word a"}, "A & B"},
      {{M::LinkText}, "tail", {"LinkText"}, "tail"},
      {{M::LinkText, M::Word}, "x\r\ny", {"LinkBreak", "Word y"}, "x"},
  };
  for (const Case& c : cases) {
    Dump d = Run(c.input, c.modes);
    EXPECT_EQ(d.tokens, c.tokens) << c.input;
    EXPECT_EQ(d.text, c.text) << c.input;
  }
}

TEST_F(LexerTest, CommentsSkippingAndEntities) {
  struct Case {
    std::vector<ReadingMode> modes;
    std::string input;
    Tokens tokens;
  };
  // A comment body stops at a dash or '<', so the lexer alone does not recognise the end of a
  // comment: its closing mark arrives as three tokens. An entity name uses up the semicolon after
  // it but leaves '<' to the next token.
  const std::vector<Case> cases = {
      {{M::CommentBody, M::WordDashPunct}, "comment text -->", {"'-'", "'-'", "'>'"}},
      {{M::CommentBody}, "never ends", {}},
      {{M::CommentBody}, "x < y", {"'<'"}},
      {{M::SkipToTag, M::Word}, "skip <this", {"'<'", "Word this"}},
      {{M::SkipToTag}, "nothing", {}},
      {{M::EntityName, M::Word}, "amp;rest", {"Word amp", "Word rest"}},
      {{M::EntityName, M::Word}, "#233;x", {"Word #233", "Word x"}},
      {{M::EntityName, M::Word}, "lt x", {"Word lt", "Word x"}},
      {{M::EntityName, M::Word}, "nbsp<", {"Word nbsp", "'<'"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.input, c.modes).tokens, c.tokens) << c.input;
  }
}

TEST_F(LexerTest, OverlongWordAndEmptySource) {
  Dump d = Run(std::string(1024, 'w'), {M::Word});
  // A word holds at most 1023 characters. The 1024th is read, found to be too many and kept for
  // the second token; the column reported still counts it.
  ASSERT_EQ(d.tokens.size(), 2u);
  EXPECT_EQ(d.tokens[0].substr(0, 8), "Invalid ");
  EXPECT_EQ(d.tokens[0].size(), 8u + 1023u);
  EXPECT_EQ(d.tokens[1], "Word w");  // the rest starts the next token
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].rfind("Line 1 : Col 1024 : The word \"www", 0), 0u);
  EXPECT_EQ(CMessageSink::GetWarningCount(), 1);

  // The start state reads words: an empty source ends at once. Paragraph text ends as text.
  EXPECT_TRUE(Run("", {M::Word}).tokens.empty());
  EXPECT_EQ(Run("", {M::ParagraphText}).tokens, Tokens{"TextEnd"});
}

TEST_F(LexerTest, TagCharactersAreMirroredOnceWhileATagIsPending) {
  target.pending = true;
  Dump d = Run("bold>", {M::Word});
  EXPECT_EQ(d.tokens, (Tokens{"Word bold", "'>'"}));
  EXPECT_EQ(d.text, "bold>");  // ">" came back pushed back and was not mirrored again
  target.pending = false;
  EXPECT_EQ(Run("bold>", {M::Word}).text, "");
}

TEST_F(LexerTest, PumpsEvery5001CharactersAndStopsWhenAsked) {
  int pumps = 0;
  SetMessagePumpHook([&] {
    ++pumps;
    return true;
  });
  CompileRunningFlag = true;
  Dump d = Run(std::string(12000, 'x') + "<", {M::SkipToTag});
  EXPECT_EQ(d.tokens, (Tokens{"'<'"}));
  // The source has 12001 characters: the pump runs at 5001 and 10002, and the next run would be
  // due at 15003.
  EXPECT_EQ(pumps, 2);

  // A stop ends the reader as the input would, and every later read too.
  CompileRunningFlag = false;
  d = Run(std::string(12000, 'x') + "<", {M::SkipToTag});
  EXPECT_TRUE(d.tokens.empty());
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
}

TEST(BookKeywords, LookupIgnoresCase) {
  struct Case {
    std::u16string word;
    int token;
  };
  // "a" and "A" both give 65, the code of the capital letter, and a sign gives its own code. "ma"
  // and "maxx" are refused because a keyword must match whole.
  for (const Case& c : {Case{u"Max", 1014}, Case{u"MAX", 1014}, Case{u"max", 1014}, Case{u"a", 65}, Case{u"A", 65},
                        Case{u"heading", 1011}, Case{u"HugeFile", 1081}, Case{u"catdef", 1026}, Case{u"maxx", kTokenInvalid},
                        Case{u"ma", kTokenInvalid}, Case{u"", kTokenInvalid}, Case{u"<", '<'}, Case{u"#", '#'},
                        Case{u"\u00E4", kTokenInvalid}}) {
    EXPECT_EQ(CBookMarkupParser::LookupKeyword(c.word), c.token) << U16ToUtf8(c.word);
  }
}

TEST(ReadingModes, ByGrammarState) {
  struct Case {
    int state;
    ReadingMode mode;
  };
  // The numbers are pinned here because StateReading accepts any state of a mode, so the token
  // tests would not notice a state that moved to another mode.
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
