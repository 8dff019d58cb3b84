// CBookMarkupParser: the table-driven parse loop and the semantic actions of the grammar.
#include <cmath>
#include <cstdarg>
#include <limits>

#include "bookc/BookMarkupParser.h"
#include "bookc/MessagePump.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

namespace {

// Parses a book source with a state machine. Run opens the source, looks up a transition for each
// token in the current state, moves to the next state and passes the action number to Dispatch,
// which calls the compiler or its meta handler. Actions take the token from tokenText_ and
// tokenNumber_. Dispatch returns nothing, so an action that must end the parse sets errorFlag_,
// which Run tests after each action. A source has to be set before Run, and Reset drops it again.
constexpr int kNoAction = 71;

constexpr unsigned kMsgSourceNotOpened = 61242;
constexpr unsigned kMsgUnexpected = 61219;
constexpr unsigned kMsgUnexpectedEnd = 61230;
constexpr unsigned kMsgNoCategoryName = 61227;
constexpr unsigned kMsgGivenTwice = 61223;
constexpr unsigned kMsgCategoryNotCreated = 61222;
constexpr unsigned kMsgCategoryDefined = 61213;
constexpr unsigned kMsgTypeAfterFixed = 61229;
constexpr unsigned kMsgEmptyFixedValue = 61217;
constexpr unsigned kMsgRequiredMissing = 61239;
constexpr unsigned kMsgAfterNew = 61366;
constexpr unsigned kMsgNotTaken = 61286;
constexpr unsigned kMsgBadCatset = 61367;
constexpr unsigned kMsgParagraphOutside = 61214;
constexpr unsigned kMsgBadColour = 61257;
constexpr unsigned kMsgLinkMarkup = 61339;
constexpr unsigned kMsgLinkLess = 61338;
constexpr unsigned kMsgParagraphNotStored = 61373;

// States in which the source may end. Run asks only when no error has occurred: an end in state
// 202 is accepted, while one in state 105, inside a quoted string, gives message 61230.
bool IsAccepting(int state) {
  return state == 0 || state == 201 || state == 202 || state == 203 || state == 5002 || state == 5003 || state == 5004;
}

// A token number as the integer the actions take: truncated, and held inside int.
int Truncate(double v) {
  // NaN compares false with both limits and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast because converting a double outside int's range is
  // undefined. 1e12 becomes 2147483647, and -2.9 becomes -2.
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Action → meta option id, for the option keywords of the meta construct.
int MetaOptionOfAction(int action) {
  // Dispatch takes any result of 0 or more as an option id, so "not an option" has to be negative.
  switch (action) {
    case 30: return kMetaBkcolor;
    case 31: return kMetaText;
    case 32: return kMetaLink;
    case 33: return kMetaVlink;
    case 34: return kMetaSortfile;
    case 35: return kMetaSortcats;
    case 45: return kMetaBktile;
    case 46: return kMetaCharset;
    case 49: return kMetaMaximagewidth;
    case 50: return kMetaMaximageheight;
    case 55: return kMetaSkipnewlines;
    case 58: return kMetaTitle;
    case 59: return kMetaAuthor;
    case 60: return kMetaCreatedby;
    case 61: return kMetaCreateddate;
    case 62: return kMetaPublicationyear;
    case 63: return kMetaVaultlibcat;
    case 64: return kMetaMajorversion;
    case 65: return kMetaMinorversion;
    case 66: return kMetaUrl;
    case 67: return kMetaOptimizeimagesfor;
    case 68: return kMetaHugefile;
    default: return -1;
  }
}

// Actions that name a catdef property: its flag.
uint32_t CategoryFlagOfAction(int action) {
  // 0 means the action names no flag. Action 4, the numeric type, is left out on purpose of this
  // mapping: Dispatch must first check that the value set is not fixed.
  switch (action) {
    case 5: return kCatMultiple;
    case 6: return kCatDropdownA;
    case 7: return kCatDropdownB;
    case 8: return kCatDisplayInText;
    case 9: return kCatInternal;
    case 11: return kCatRequired;
    case 13: return kCatMax;
    case 14: return kCatMin;
    default: return 0;
  }
}

}  // namespace

// Reset calls Close on a source that is still set, so the source must outlive the parser or be
// detached first.
CBookMarkupParser::~CBookMarkupParser() { Reset(); }

int CBookMarkupParser::OnListenerAttached(CMessageListener* listener) {
  // The compiler has a message sink and a progress sink, so the qualified name picks the one to
  // attach to. Its messages then reach the parser's own listener.
  compiler_.CMessageSink::AttachListener(listener);
  return 0;
}

int CBookMarkupParser::OnProgressListenerAttached(CProgressListener* listener) {
  compiler_.CProgressSink::AttachListener(listener);
  return 0;
}

void CBookMarkupParser::Reset() {
  CMessageSink::ResetCounters();
  compiler_.Reset();
  // The source is closed but not deleted; it belongs to the caller. Close must come before the
  // pointer is cleared below, and another Run needs a new SetSource.
  if (source_ != nullptr) source_->Close();
  state_ = 0;
  word_.clear();
  source_ = nullptr;
}

void CBookMarkupParser::ReportParseError(bool isFatal, unsigned id, const char* format, ...) {
  if (source_ != nullptr) SetMessagePosition(source_->GetLine(), source_->GetColumn());
  // A fatal report also ends the parse, since Run stops on this flag; any other report is a
  // warning and parsing goes on.
  if (isFatal) errorFlag_ = true;
  va_list args;
  va_start(args, format);
  ReportV(true, isFatal ? kMessageSevere : kMessageWarning, id, format, args);
  va_end(args);
}

bool CBookMarkupParser::Run(const std::u16string& path) {
  if (source_ == nullptr) return false;
  charCounter_ = 0;
  stopped_ = false;
  if (!source_->Open(path)) {
    ReportParseError(true, kMsgSourceNotOpened, "%s", U16ToUtf8(path).c_str());
    return false;
  }
  CProgressSink::Begin(source_->GetSize());
  SetParagraphText(&compiler_);
  errorFlag_ = false;
  state_ = 0;
  while (CompileRunningFlag) {
    int token = NextToken();
    // The flag may have been cleared while the token was being read. The token is then dropped and
    // no message is sent from here.
    if (!CompileRunningFlag) return false;
    int next = 0;
    int action = kNoAction;
    if (token == kTokenInvalid) {
      // An invalid token needs a transition of its own; the kTokenAny fallback used for other
      // tokens is not tried.
      if (!FindTransition(state_, kTokenInvalid, next, action)) {
        errorFlag_ = true;
        break;
      }
    } else if (token == kTokenEnd) {
      break;
    } else {
      if (token == kTokenWord) {
        const int keyword = LookupKeyword(tokenText_);
        int n = 0, a = 0;
        // A word becomes a keyword only where the state has a transition for it. "title" turns
        // into 1071 in such a state and stays a plain word (1013) elsewhere. The probe writes to n
        // and a so that next and action stay untouched.
        if (keyword != kTokenInvalid && FindTransition(state_, keyword, n, a)) token = keyword;
      }
      // The exact token is tried first, so kTokenAny catches only what the state does not name.
      if (!FindTransition(state_, token, next, action) && !FindTransition(state_, kTokenAny, next, action)) {
        ReportParseError(true, kMsgUnexpected, "%s", U16ToUtf8(tokenText_).c_str());
        break;
      }
    }
    // Each selection construct names its own selections; a query before a name has no owner.
    if (next == 6400) compiler_.BeginSelectionConstruct();
    // Must be set before Dispatch: actions 76 and 77 may replace state_, and a later assignment
    // would undo that.
    state_ = next;
    if (action != kNoAction) Dispatch(action);
    if (errorFlag_) break;
  }
  if (!errorFlag_ && !IsAccepting(state_)) ReportParseError(true, kMsgUnexpectedEnd);
  return !errorFlag_;
}

void CBookMarkupParser::Dispatch(int action) {
  const int line = source_ != nullptr ? source_->GetLine() : 0;
  const int column = source_ != nullptr ? source_->GetColumn() : 0;
  if (source_ != nullptr) CProgressSink::SetPosition(source_->GetPosition());
  SetMessagePosition(line, column);
  const std::u16string& text = tokenText_;
  const std::string text8 = U16ToUtf8(text);
  CBookCompiler& c = compiler_;
  CBookMetaHandler& meta = c.Meta();

  // Only selects the option. The value actions further down (36 to 41, 43 and 44) name no option
  // themselves and rely on this earlier call.
  if (const int option = MetaOptionOfAction(action); option >= 0) {
    meta.SetOption(option);
    return;
  }
  if (const uint32_t flag = CategoryFlagOfAction(action); flag != 0) {
    if (!c.SetPendingProperty(flag, text)) ReportParseError(true, kMsgGivenTwice, "%s", text8.c_str());
    return;
  }
  if (action >= 94 && action <= 106) {
    // Actions 94 to 106 become item kinds 0 to 12, so 97 passes 3.
    if (!c.AddQueryItem(action - 94, text)) errorFlag_ = true;
    return;
  }
  switch (action) {
    case 0: c.ResetCategoryFlags(); break;
    case 1:
      if (text.empty()) {
        ReportParseError(true, kMsgNoCategoryName);
      } else if (c.IsNameGiven()) {
        ReportParseError(true, kMsgGivenTwice, "%s", text8.c_str());
      } else if (!c.BeginCategory(text)) {
        ReportParseError(true, kMsgCategoryNotCreated, "%s", text8.c_str());
      } else {
        Report(false, kMessageInformation, kMsgCategoryDefined, "%s", text8.c_str());
      }
      break;
    case 2: c.ApplyProperty(true); break;
    case 3: c.ApplyProperty(false); break;
    case 4:
      if (c.IsValueSetFixed()) {
        ReportParseError(true, kMsgTypeAfterFixed);
      } else if (!c.SetPendingProperty(kCatNumeric, text)) {
        ReportParseError(true, kMsgGivenTwice, "%s", text8.c_str());
      }
      break;
    case 12:
      if (!c.SetLimit(tokenNumber_)) errorFlag_ = true;
      break;
    case 15:
      if (text.empty()) {
        // Only a warning: the empty value is left out and the parse continues.
        ReportParseError(false, kMsgEmptyFixedValue);
      } else {
        c.AddFixedValue(text);
      }
      break;
    case 16: c.SetModifier(text, false); break;
    case 17: c.SetModifier(text, true); break;
    case 18: c.SetPrecision(Truncate(tokenNumber_)); break;
    case 21:
      // Sent through Report, not ReportParseError, so errorFlag_ stays clear and the paragraph
      // position is still recorded.
      Report(true, kMessageError, kMsgAfterNew);
      c.SetParagraphPosition(line, column);
      break;
    case 19: c.SetParagraphPosition(line, column); break;
    case 20: {
      std::u16string category, heading;
      // Checked before BeginParagraph, so a paragraph that lacks a required category is never
      // begun.
      if (c.FindMissingRequired(category, heading)) {
        ReportParseError(true, kMsgRequiredMissing, "%s:%s", U16ToUtf8(category).c_str(), U16ToUtf8(heading).c_str());
      } else if (!c.BeginParagraph(text)) {
        // A paragraph that cannot be stored ends the parse rather than vanish from the book;
        // the message points at its "<new>".
        errorFlag_ = true;
        // Replaces the position set at the top of Dispatch. ReportParseError would move it back to
        // the source's current place, which is why the flag is set by hand and Report is called
        // directly.
        SetMessagePosition(c.PendingLine(), c.PendingColumn());
        Report(true, kMessageSevere, kMsgParagraphNotStored, "%s", text8.c_str());
      }
      break;
    }
    // Action 23 is action 22 with a warning first.
    case 23: ReportParseError(false, kMsgNotTaken); [[fallthrough]];
    case 22: c.BeginTagText(); break;
    case 24: c.CutBackToTagStart(); break;
    case 25: c.SelectCategory(text); break;
    case 26: c.SetParagraphValue(text); break;
    case 27:
      Report(true, kMessageError, kMsgBadCatset);
      c.EndPendingTag();
      break;
    case 28: Report(false, kMessageInformation, kMsgParagraphOutside); break;
    case 36:
    case 37:
      if (!meta.SetBool(action == 36)) errorFlag_ = true;
      break;
    case 38:
      if (!meta.SetText(text, 0, 0)) ReportParseError(true, kMsgBadColour, "%s", text8.c_str());
      break;
    case 39:
      if (!meta.SetYear(Truncate(tokenNumber_))) errorFlag_ = true;
      break;
    case 40:
      if (!meta.SetMonth(Truncate(tokenNumber_))) errorFlag_ = true;
      break;
    case 41:
      if (!meta.SetDay(Truncate(tokenNumber_))) errorFlag_ = true;
      break;
    case 43:
      if (!meta.SetNumber(Truncate(tokenNumber_), 0, 0)) errorFlag_ = true;
      break;
    case 44:
      if (!meta.SetText(text, 0, 0)) errorFlag_ = true;
      break;
    case 72: c.AddEntity(text); break;
    case 74: ReportParseError(false, kMsgNotTaken); [[fallthrough]];
    case 73: c.BeginEntityText(); break;
    case 75: c.Attributes().Begin(text, line, column); break;
    case 76:
      // 0 keeps the state the transition chose; any other value is the state to go on in.
      if (const int skip = c.FinishTag(); skip != 0) state_ = skip;
      break;
    case 77:
      if (!c.Attributes().Add(text)) {
        // A refused attribute does not end the parse: the pending tag is ended and reading resumes
        // as paragraph text.
        state_ = 202;
        c.EndPendingTag();
      }
      break;
    case 78: c.Attributes().SetValue(text); break;
    case 79: c.AddEndTag(text); break;
    case 82: break;
    case 83:
      ReportParseError(false, kMsgNotTaken);
      c.EndPendingTag();
      break;
    case 84: c.LinkMarkedText(); break;
    case 85: c.MarkLinkStart(); break;
    case 86: c.MarkLinkEnd(); break;
    case 87:
    case 88: ReportParseError(false, kMsgLinkMarkup); break;
    case 89: ReportParseError(false, kMsgLinkLess); break;
    case 93: c.CutBackToTagStart(); break;
    case 107:
      if (!c.BeginSelection(text, line, column)) errorFlag_ = true;
      break;
    case 108:
      if (!c.BeginQuery()) errorFlag_ = true;
      break;
    case 109:
      if (!c.EndQuery()) errorFlag_ = true;
      break;
    // An action number without a case does nothing, but the state change made in Run still holds.
    default: break;
  }
}

}  // namespace cv::bookc
