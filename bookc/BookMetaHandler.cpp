// CBookMetaHandler: option values to book properties, with the checks of each option.
#include "bookc/BookMetaHandler.h"

#include "bookc/BookTags.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {

// Stores an option id and then its value, and writes that value into the attached book properties.
// SetBool, SetNumber and SetText keep their value and call Apply at once, while a date arrives in
// three parts and only SetDay applies it. Apply picks the target by the id of the last SetOption,
// so that call has to come first.
constexpr unsigned kMsgBadMonth = 61264;
constexpr unsigned kMsgBadDay = 61265;
constexpr unsigned kMsgWidthLimit = 61351;
constexpr unsigned kMsgHeightLimit = 61353;
constexpr unsigned kMsgOptimizeFor = 61368;

}  // namespace

bool CBookMetaHandler::SetOption(int id) {
  option_ = id;
  return true;
}

bool CBookMetaHandler::SetBool(bool value) {
  yesNo_ = value;
  return Apply();
}

bool CBookMetaHandler::SetNumber(int number, int line, int column) {
  number_ = number;
  line_ = line;
  column_ = column;
  return Apply();
}

// The text is borrowed, not copied: text_ points at it only while Apply runs. After the other
// setters text_ is null, which makes a colour option fail and clears a title, author, creator or
// url.
bool CBookMetaHandler::SetText(const std::u16string& text, int line, int column) {
  text_ = &text;
  line_ = line;
  column_ = column;
  const bool ok = Apply();
  text_ = nullptr;  // the token text changes with the next token
  return ok;
}

// A year below 1 is refused without a message, and nothing reaches the properties before SetDay.
bool CBookMetaHandler::SetYear(int year) {
  if (year < 1) return false;
  year_ = year;
  return true;
}

bool CBookMetaHandler::SetMonth(int month) {
  if (month < 1 || month > 12) {
    Report(true, kMessageSevere, kMsgBadMonth, "%d", month);
    return false;
  }
  month_ = month;
  return true;
}

// The last date part: year and month have to be set by now, because Apply packs all three.
bool CBookMetaHandler::SetDay(int day) {
  if (day < 1 || day > 31) {
    Report(true, kMessageSevere, kMsgBadDay, "%d", day);
    return false;
  }
  day_ = day;
  return Apply();
}

bool CBookMetaHandler::Apply() {
  // With no properties attached, values are accepted and dropped.
  if (properties_ == nullptr) return true;
  CBookProperties& p = *properties_;
  // A text that ParseColour refuses leaves the member unchanged.
  auto colour = [&](uint32_t& member) {
    if (text_ == nullptr) return false;
    auto c = ParseColour(*text_);
    if (!c) return false;
    member = *c;
    return true;
  };
  auto optionalText = [&](std::optional<std::u16string>& member) {
    if (text_ == nullptr) {
      member.reset();
    } else {
      member = *text_;
    }
  };
  switch (option_) {
    case kMetaText: return colour(p.text);
    case kMetaBkcolor: return colour(p.bkcolor);
    case kMetaLink: return colour(p.link);
    case kMetaVlink: return colour(p.vlink);
    case kMetaBktile: {
      // The first tile wins: once bktile holds a row id, later tiles are accepted but add no row.
      if (text_ == nullptr || text_->empty() || p.bktile != 0) return true;
      CSqlStatement st(db_);
      if (!st.Exec("INSERT INTO tbl_Images(Src,Flags,Line,Column) VALUES('%q','%d','%d','%d')",
                   U16ToUtf8(*text_).c_str(), 0, line_, column_)) {
        return false;
      }
      p.bktile = static_cast<uint32_t>(st.GetLastInsertRowId());
      return true;
    }
    case kMetaMaximagewidth:
    case kMetaMaximageheight: {
      int n = number_;
      // Limits of 1 to 49 are reported and raised to 50, yet the option still succeeds; 0 is
      // stored as it is.
      if (n > 0 && n < kMinImageLimit) {
        Report(true, kMessageSevere, option_ == kMetaMaximagewidth ? kMsgWidthLimit : kMsgHeightLimit, "%d",
               kMinImageLimit);
        n = kMinImageLimit;
      }
      (option_ == kMetaMaximagewidth ? p.maximagewidth : p.maximageheight) = static_cast<uint32_t>(n);
      return true;
    }
    case kMetaCharset:
      // An empty charset keeps the earlier one, whereas an empty title is stored as an empty
      // string.
      if (text_ != nullptr && !text_->empty()) p.charset = *text_;
      return true;
    case kMetaTitle: optionalText(p.title); return true;
    case kMetaAuthor: optionalText(p.author); return true;
    case kMetaCreatedby: optionalText(p.createdby); return true;
    case kMetaUrl: optionalText(p.url); return true;
    case kMetaCreateddate:
      // For example 25 December 2003 gives 0x07D30C19: 2003 is 0x07D3, 12 is 0x0C and 25 is 0x19.
      p.createddate = static_cast<uint32_t>(year_) * 65536 + static_cast<uint32_t>(month_ & 0xFF) * 256 +
                      static_cast<uint32_t>(day_ & 0xFF);
      return true;
    case kMetaPublicationyear: p.publicationyear = static_cast<uint32_t>(number_); return true;
    case kMetaVaultlibcat: p.vaultlibcat = static_cast<uint32_t>(number_); return true;
    // Any nonzero number counts as 1. Each version option masks out only its own half, so the two
    // may come in either order.
    case kMetaMajorversion: p.version = (p.version & 0xFFFF) | ((number_ != 0 ? 1u : 0u) << 16); return true;
    case kMetaMinorversion: p.version = (p.version & 0xFFFF0000) | (number_ != 0 ? 1u : 0u); return true;
    case kMetaOptimizeimagesfor:
      if (text_ != nullptr && EqualsNoCase(*text_, u"palm")) {
        p.optimizeimagesfor = 0;
        return true;
      }
      if (text_ != nullptr && EqualsNoCase(*text_, u"ppc")) {
        p.optimizeimagesfor = 1;
        return true;
      }
      Report(true, kMessageSevere, kMsgOptimizeFor);
      return false;
    case kMetaSortfile: p.sortfile = yesNo_; return true;
    case kMetaSortcats: p.sortcats = yesNo_; return true;
    case kMetaSkipnewlines: p.skipnewlines = yesNo_; return true;
    case kMetaHugefile: p.hugefile = yesNo_; return true;
    // Ids without a case are accepted and change nothing.
    default: return true;
  }
}

}  // namespace cv::bookc
