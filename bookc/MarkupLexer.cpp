// CBookMarkupParser's readers: words, numbers, strings, headings, paragraph and link text.
#include <algorithm>
#include <cstdarg>

#include "bookc/BookChars.h"
#include "bookc/BookMarkupParser.h"
#include "bookc/MessagePump.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

namespace {

constexpr unsigned kMsgWordTooLong = 61220;
constexpr unsigned kMsgLineFeedInString = 61221;
constexpr unsigned kMsgNotANumber = 61228;
constexpr unsigned kMsgNumberRange = 61215;
constexpr unsigned kMsgHeadingTooLong = 61231;

bool IsAlwaysWordChar(char16_t c) { return c == u':' || c == u'+' || c == u'#' || c == u'%' || c == u'.'; }

bool IsWordChar(char16_t c, bool dashInWord) {
  if (BookIsSpace(c)) return false;
  if (!BookIsPunct(c)) return true;
  return IsAlwaysWordChar(c) || (dashInWord && c == u'-');
}

}  // namespace

void CBookMarkupParser::ResetLexer() {
  word_.clear();
  tokenText_.clear();
  tokenNumber_ = 0;
  charCounter_ = 0;
  state_ = 0;
  errorFlag_ = false;
  stopped_ = false;
}

void CBookMarkupParser::ReportAtSource(int kind, unsigned id, const char* format, ...) {
  if (source_ != nullptr) SetMessagePosition(source_->GetLine(), source_->GetColumn());
  va_list args;
  va_start(args, format);
  ReportV(true, kind, id, format, args);
  va_end(args);
  if (kind == kMessageSevere) errorFlag_ = true;
}

bool CBookMarkupParser::ReadChar(char16_t& c, bool& pushedBack, bool mirror) {
  if (stopped_ || source_ == nullptr) return false;
  if (++charCounter_ > kPumpInterval) {
    charCounter_ = 0;
    // A stop is final for this parse: every later read ends as the input would.
    if (!PumpMessagesAndCheckRunning()) {
      stopped_ = true;
      return false;
    }
  }
  if (!source_->GetChar(c, pushedBack)) return false;
  if (!pushedBack) {
    mirrored_ = mirror && text_ != nullptr && text_->IsTagPending();
    if (mirrored_) {
      text_->AppendParagraphChar(c);
      mirrorMark_ = text_->TextMark();
    }
  }
  return true;
}

void CBookMarkupParser::Unget() {
  if (source_ != nullptr) source_->UngetChar();
}

bool CBookMarkupParser::AppendWordChar(char16_t c) {
  if (word_.size() >= kMaxWord) {
    ReportAtSource(kMessageWarning, kMsgWordTooLong, "%s", U16ToUtf8(word_).c_str());
    return false;
  }
  word_ += c;
  return true;
}

int CBookMarkupParser::NextToken() {
  word_.clear();
  if (stopped_ || source_ == nullptr || source_->IsEof()) return kTokenEnd;
  int token = kTokenInvalid;
  switch (ReadingModeForState(state_)) {
    case ReadingMode::Word: token = ReadWord(true); break;
    case ReadingMode::WordDashPunct: token = ReadWord(false); break;
    case ReadingMode::NumberDashInWord: token = ReadNumber(true); break;
    case ReadingMode::NumberDashPunct: token = ReadNumber(false); break;
    case ReadingMode::DoubleQuoted: token = ReadQuoted(u'"'); break;
    case ReadingMode::SingleQuoted: token = ReadQuoted(u'\''); break;
    case ReadingMode::AttributeValue: token = ReadAttributeValue(); break;
    case ReadingMode::Heading: token = ReadHeading(); break;
    case ReadingMode::EntityName: token = ReadEntityName(); break;
    // Paragraph text goes to the paragraph buffer, not into the token text.
    case ReadingMode::ParagraphText: return ReadParagraphText(false);
    case ReadingMode::LinkText: return ReadParagraphText(true);
    case ReadingMode::CommentBody: return ReadUntil(u'-', u'<');
    case ReadingMode::SkipToTag: return ReadUntil(u'<', u'<');
  }
  tokenText_ = word_;
  return token;
}

// Input that ends before anything but white space gives the end token, in every word mode.
int CBookMarkupParser::ReadWord(bool dashInWord) {
  char16_t c = 0;
  do {
    if (!ReadChar(c)) return kTokenEnd;
  } while (BookIsSpace(c));
  if (!IsWordChar(c, dashInWord)) {
    word_.assign(1, c);
    return c;
  }
  for (;;) {
    if (!AppendWordChar(c)) {
      Unget();
      return kTokenInvalid;
    }
    if (!ReadChar(c)) break;
    if (!IsWordChar(c, dashInWord)) {
      Unget();
      break;
    }
  }
  return kTokenWord;
}

int CBookMarkupParser::ReadNumber(bool dashInWord) {
  int token = ReadWord(dashInWord);
  // Punctuation passes unchanged: the quote of a quoted number, the "-" between date parts.
  if (token != kTokenWord) return token;
  size_t consumed = 0;
  bool rangeError = false;
  double value = BookParseDouble(word_, consumed, rangeError);
  if (consumed != word_.size()) {
    ReportAtSource(kMessageSevere, kMsgNotANumber);
    return kTokenInvalid;
  }
  if (rangeError) ReportAtSource(kMessageWarning, kMsgNumberRange);
  tokenNumber_ = value;
  return kTokenNumber;
}

int CBookMarkupParser::ReadQuoted(char16_t quote) {
  char16_t c = 0;
  while (ReadChar(c)) {
    if (c == quote) {
      Unget();
      break;
    }
    if (c == u'\n') {
      ReportAtSource(kMessageError, kMsgLineFeedInString, "%s", U16ToUtf8(word_).c_str());
      return kTokenInvalid;
    }
    if (c == u'\\') {
      char16_t next = 0;
      bool ok = ReadChar(next);
      if (ok && next == quote) {
        if (!AppendWordChar(quote)) return kTokenInvalid;
        continue;
      }
      if (ok) Unget();  // read normally on the next round
      if (!AppendWordChar(c)) return kTokenInvalid;
      if (!ok) break;
      continue;
    }
    if (word_.empty() && BookIsSpace(c)) continue;
    if (!AppendWordChar(c)) return kTokenInvalid;
  }
  while (!word_.empty() && BookIsSpace(word_.back())) word_.pop_back();
  return kTokenWord;
}

int CBookMarkupParser::ReadAttributeValue() {
  char16_t c = 0;
  do {
    if (!ReadChar(c)) return kTokenEnd;
  } while (c == u' ' || c == u'\t' || c == u'\n');
  if (c == u'"' || c == u'\'') {
    word_.assign(1, c);
    return c;
  }
  for (;;) {
    if (c == u'\n' || c == u'\t' || c == u'<' || c == u'>' || c == u' ') {
      Unget();
      break;
    }
    if (!AppendWordChar(c)) {
      Unget();
      return kTokenInvalid;
    }
    if (!ReadChar(c)) break;
  }
  while (!word_.empty() && BookIsSpace(word_.back())) word_.pop_back();
  return kTokenWord;
}

int CBookMarkupParser::ReadHeading() {
  char16_t c = 0;
  do {
    if (!ReadChar(c)) return kTokenHeading;
  } while (BookIsSpace(c));
  bool cut = false;
  for (;;) {
    if (c == u'\n') {
      Unget();
      break;
    }
    // The limit counts up to the last non-blank character, so blanks never push a later
    // character out, and a blank past the limit can only be trailing.
    if (word_.size() < kMaxHeading) {
      word_ += c;
    } else if (!BookIsSpace(c)) {
      cut = true;
    }
    if (!ReadChar(c)) break;
  }
  while (!word_.empty() && BookIsSpace(word_.back())) word_.pop_back();
  if (cut) ReportAtSource(kMessageWarning, kMsgHeadingTooLong, "%s", U16ToUtf8(word_).c_str());
  return kTokenHeading;
}

int CBookMarkupParser::ReadParagraphText(bool link) {
  char16_t c = 0;
  bool pushed = false;
  for (;;) {
    // Plain characters go to the text in runs, as ReadChar would give them one by one.
    if (text_ != nullptr && source_ != nullptr && !stopped_) {
      const uint8_t* run = nullptr;
      if (const size_t n = source_->TakePlainText(run); n != 0) {
        mirrored_ = false;
        text_->AppendParagraphText(run, n);
        charCounter_ += static_cast<int>(std::min<size_t>(n, kPumpInterval));
        if (charCounter_ > kPumpInterval) {
          charCounter_ = 0;
          if (!PumpMessagesAndCheckRunning()) stopped_ = true;
        }
        continue;
      }
    }
    if (!ReadChar(c, pushed, false)) break;
    if (c == u'<' || (!link && c == u'&')) {
      // The "<" ending link text belongs to the a tag still being read: it is mirrored
      // like the tag's other characters, so the link text ends one character before it.
      if (link && !pushed && text_ != nullptr && text_->IsTagPending()) text_->AppendParagraphChar(c);
      Unget();
      return link ? kTokenLinkText : kTokenTextStop;
    }
    if (link && (c == u'\n' || c == u'\r')) {
      Unget();
      return kTokenLinkBreak;
    }
    // A character given back after it was mirrored is in the text already, unless the text
    // was cut since. In link text an "&" stays text; the buffer notes it as a possible tag start.
    if (text_ == nullptr || (pushed && mirrored_ && text_->TextMark() == mirrorMark_)) continue;
    text_->AppendParagraphChar(c);
  }
  return link ? kTokenLinkText : kTokenTextEnd;
}

int CBookMarkupParser::ReadUntil(char16_t a, char16_t b) {
  char16_t c = 0;
  while (ReadChar(c)) {
    if (c == a || c == b) {
      tokenText_.assign(1, c);
      return c;
    }
  }
  return kTokenEnd;
}

int CBookMarkupParser::ReadEntityName() {
  char16_t c = 0;
  while (ReadChar(c)) {
    if (c == u';') break;
    if (c != u'#' && (BookIsPunct(c) || BookIsSpace(c))) {
      Unget();
      break;
    }
    if (!AppendWordChar(c)) {
      Unget();
      return kTokenInvalid;
    }
  }
  return kTokenWord;
}

}  // namespace cv::bookc
