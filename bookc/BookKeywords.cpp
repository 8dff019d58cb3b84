// The keyword table of book mark-up and the reading mode of each grammar state.
#include <string_view>

#include "platform/ascii.h"
#include "bookc/BookMarkupParser.h"

namespace cv::bookc {

namespace {

// Turns the words and states of book mark-up into the numbers the parser works with. A word is
// looked up in a constant table and gives a token number, and a grammar state gives the mode in
// which its next token is to be read. The two lookups share nothing and change nothing, so they
// may be called in any order. Whether a keyword counts as one in a given state is not decided
// here: the parse loop checks that against the grammar.
struct Keyword {
  std::u16string_view text;
  int token;
};

// First match wins; "heading" and "pre" have no grammar transition but keep their numbers.
constexpr Keyword kBookKeywordTable[] = {
    {u"meta", 1034}, {u"charset", 1035}, {u"bkcolor", 1036}, {u"bktile", 1037},
    {u"text", 1038}, {u"link", 1039}, {u"vlink", 1040}, {u"string", 1009},
    {u"numeric", 1008}, {u"yes", 1007}, {u"no", 1006}, {u"catset", 1012},
    {u"max", 1014}, {u"min", 1015}, {u"required", 1016}, {u"internal", 1018},
    {u"displayintext", 1019}, {u"multiple", 1020}, {u"dropdowna", 1021}, {u"dropdownb", 1022},
    {u"values", 1023}, {u"type", 1024}, {u"name", 1025}, {u"catdef", 1026},
    {u"new", 1027}, {u"heading", 1011}, {u"premod", 1031}, {u"postmod", 1032},
    {u"precision", 1033}, {u"sortfile", 1041}, {u"sortcats", 1042}, {u"pre", 1043},
    {u"and", 1062}, {u"or", 1063}, {u"selection", 1060}, {u"query", 1061},
    {u"skipnewlines", 1056}, {u"head", 1064}, {u"script", 1065}, {u"style", 1066},
    {u"a", 65}, {u"html", 1067}, {u"body", 1068}, {u"maximagewidth", 1069},
    {u"maximageheight", 1070}, {u"title", 1071}, {u"author", 1072}, {u"createdby", 1073},
    {u"createddate", 1074}, {u"publicationyear", 1075}, {u"vaultlibcat", 1076}, {u"majorversion", 1077},
    {u"minorversion", 1078}, {u"url", 1079}, {u"optimizeimagesfor", 1080}, {u"hugefile", 1081},
    {u"<", '<'}, {u">", '>'}, {u"=", '='}, {u",", ','},
    {u"\"", '"'}, {u"'", '\''}, {u"/", '/'}, {u"(", '('},
    {u")", ')'}, {u"!", '!'}, {u"-", '-'}, {u"&", '&'},
    {u"#", '#'},
};

char16_t FoldAscii(char16_t c) { return cv::AsciiLower(c); }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Keeps b[i] inside b in the loop below, and makes the match cover the whole word: "pre" does
  // not match "premod".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

int LookupBookKeyword(std::u16string_view word) {
  if (word.empty()) return kTokenInvalid;
  // A plain scan from the top. "TITLE" gives 1071, while "titles" matches no entry and gives 1001.
  for (const Keyword& k : kBookKeywordTable) {
    if (EqualsIgnoringCase(k.text, word)) return k.token;
  }
  return kTokenInvalid;
}

// A state without a case here is read as plain words, so a new grammar state that expects quoted
// text, a number, a comment body or running text needs its own entry. State 202 gives
// ParagraphText; state 0 falls through to Word.
ReadingMode ReadingModeForState(int state) {
  switch (state) {
    case 202: return ReadingMode::ParagraphText;
    case 4100: return ReadingMode::LinkText;
    case 201: return ReadingMode::Heading;
    case 105: case 112: case 115: case 122: case 132: case 137: case 306: case 310: case 1804: case 1832:
    case 1882: case 3003: case 6011: case 6031: case 6041: case 6051: case 6071: case 6503:
      return ReadingMode::DoubleQuoted;
    case 3005: return ReadingMode::SingleQuoted;
    case 117: case 118: case 141: case 143: case 1814: return ReadingMode::NumberDashInWord;
    case 1841: case 1843: case 1845: case 1846: case 1848: case 1850: case 1876: case 1877:
      return ReadingMode::NumberDashPunct;
    case 5002: case 6006: case 6106: case 6206: case 6306: return ReadingMode::CommentBody;
    case 6000: case 6100: case 6200: case 6300: case 7001: return ReadingMode::SkipToTag;
    case 205: return ReadingMode::EntityName;
    case 5000: case 5001: case 5003: case 5004: case 1842: case 1844: case 1847: case 1849:
      return ReadingMode::WordDashPunct;
    case 3002: return ReadingMode::AttributeValue;
    default: return ReadingMode::Word;
  }
}

}  // namespace cv::bookc
