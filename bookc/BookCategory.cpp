// CBookCategory: limits, value normalisation, value ids and the category's tables.
#include "bookc/BookCategory.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bookc/BookChars.h"
#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"
#include "platform/ascii.h"

namespace cv::bookc {

namespace {

// Holds one category's rules: it checks and normalises values, gives each distinct text an id and
// writes the result as SQLite rows. Limits come first, because SetMaximum and SetMinimum refuse
// once valueSetFixed is on. A value passes through NormaliseValue and then AddValue, which looks
// the text up in values_ and returns an old or new id. Write runs last, as it creates the
// category's value table and stores the same ids there.
constexpr unsigned kMsgLimitAfterFixed = 61251;
constexpr unsigned kMsgMaxBelowMin = 61249;
constexpr unsigned kMsgMinAboveMax = 61250;
constexpr unsigned kMsgRounded = 61329;
constexpr unsigned kMsgEmptyValue = 61349;
constexpr unsigned kMsgNotNumber = 61354;
constexpr unsigned kMsgAboveMax = 61240;
constexpr unsigned kMsgBelowMin = 61241;
constexpr unsigned kMsgSecondValue = 61226;
constexpr unsigned kMsgNotInFixedSet = 61225;

std::string FormatFixed(double value, uint32_t precision) {
  char buffer[1024];
  // snprintf returns the length the full text would need, not the length stored, so n can be
  // larger than the buffer.
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision), value);
  // A negative result is an encoding failure; cast to size_t it would become a huge length.
  if (n < 0) return {};
  // A number too long for the buffer (a huge value) keeps what fits rather than overrunning.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace

// Leading blanks are skipped by BookParseDouble and trailing ones here, so " 12 " gives 12, while
// "12 kg" gives nothing because text is left over.
std::optional<double> WholeNumber(const std::u16string& text) {
  size_t consumed = 0;
  bool range = false;
  double v = BookParseDouble(text, consumed, range);
  if (consumed == 0) return std::nullopt;
  size_t i = consumed;
  while (i < text.size() && BookIsSpace(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return v;
}

// Where the common part is equal the shorter text comes first: "Ab" sorts before "abc". "Book" and
// "book" compare as 0, so a caller that needs a fixed order for such pairs must supply it, for
// instance with a stable sort.
int CompareFolded(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = cv::AsciiLower(a[i]);
    const char16_t y = cv::AsciiLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool CBookCategory::SetMaximum(double value) {
  // Values of a fixed set were checked against the limits in force when they were added; a later
  // limit could contradict them.
  if (valueSetFixed) {
    Report(true, kMessageSevere, kMsgLimitAfterFixed);
    return false;
  }
  // The other limit counts only when its flag is set, since the 0.0 it starts with is no limit.
  // Equal limits are allowed and leave a single legal number. A refusal keeps the earlier maximum
  // and flag.
  if ((flags & kCatMin) != 0 && value < minimum) {
    Report(true, kMessageSevere, kMsgMaxBelowMin, "%f:%f", value, minimum);
    return false;
  }
  maximum = value;
  flags |= kCatMax;
  return true;
}

bool CBookCategory::SetMinimum(double value) {
  if (valueSetFixed) {
    Report(true, kMessageSevere, kMsgLimitAfterFixed);
    return false;
  }
  // The same test from the other side, so the two limits can be given in either order.
  if ((flags & kCatMax) != 0 && value > maximum) {
    Report(true, kMessageSevere, kMsgMinAboveMax, "%f:%f", value, maximum);
    return false;
  }
  minimum = value;
  flags |= kCatMin;
  return true;
}

// Brings equal numbers to one spelling, because values_ is keyed by text: with precision 2, "7"
// and " 7.0 " both become "7.00". Text that is no number comes back unchanged, and AddValue then
// reports it.
std::u16string CBookCategory::NormaliseValue(const std::u16string& text) {
  if ((flags & kCatNumeric) == 0) return text;
  auto number = WholeNumber(text);
  if (!number) return text;
  const uint32_t decimals = std::min(precision, kMaxPrecision);
  std::string once = FormatFixed(*number, decimals);
  auto reparsed = WholeNumber(Utf8ToU16(once));
  // -0.4 rounds to "-0" and 0.4 to "0": two texts, but one number in the value column, whose
  // uniqueness would then fail the whole compile. Zero is written one way.
  double value = reparsed.value_or(*number);
  // Negative zero compares equal to 0, so this assignment drops its sign before the second
  // formatting.
  if (value == 0) value = 0.0;
  std::string normal = FormatFixed(value, decimals);
  std::u16string result = Utf8ToU16(normal);
  // Warns only when the number itself changed: with precision 2, "3.14159" becomes "3.14" and is
  // reported, while "7" becomes "7.00" silently.
  if (WholeNumber(result).value_or(*number) != *number) {
    Report(true, kMessageWarning, kMsgRounded, "%s:%s:%d", U16ToUtf8(text).c_str(), normal.c_str(),
           static_cast<int>(precision));
  }
  return result;
}

// Returns the known id for a text already in the set, or the next free one. valueId is written
// only on success. With fromDefinition the checks for a second value and for a fixed set are
// skipped, since the definition is what builds that set.
bool CBookCategory::AddValue(const std::u16string& text, uint32_t& valueId, bool fromDefinition) {
  if (text.empty()) {
    Report(true, kMessageError, kMsgEmptyValue);
    return false;
  }
  if ((flags & kCatNumeric) != 0) {
    auto number = WholeNumber(text);
    if (!number) {
      Report(true, kMessageWarning, kMsgNotNumber, "%s", U16ToUtf8(text).c_str());
      return false;
    }
    // A number equal to a limit passes; only one beyond it is refused.
    if ((flags & kCatMax) != 0 && *number > maximum) {
      Report(true, kMessageWarning, kMsgAboveMax, "%s:%f:%f", U16ToUtf8(name_).c_str(), maximum, *number);
      return false;
    }
    if ((flags & kCatMin) != 0 && *number < minimum) {
      Report(true, kMessageError, kMsgBelowMin, "%s:%f:%f", U16ToUtf8(name_).c_str(), minimum, *number);
      return false;
    }
  }
  auto found = values_.find(text);
  if (!fromDefinition) {
    // BeginParagraph clears hasValueInParagraph, so this refusal lasts only until the next
    // paragraph starts.
    if ((flags & kCatMultiple) == 0 && hasValueInParagraph) {
      const std::u16string first = values_.empty() ? std::u16string() : values_.begin()->first;
      Report(true, kMessageError, kMsgSecondValue, "%s:%s:%s", U16ToUtf8(name_).c_str(), U16ToUtf8(first).c_str(),
             U16ToUtf8(text).c_str());
      return false;
    }
    if (valueSetFixed && found == values_.end()) {
      Report(true, kMessageError, kMsgNotInFixedSet, "%s:%s", U16ToUtf8(text).c_str(), U16ToUtf8(name_).c_str());
      return false;
    }
  }
  // The counter moves only when a new text is stored, so refused or repeated values use up no id.
  if (found == values_.end()) found = values_.emplace(text, nextValueId_++).first;
  hasValueInParagraph = true;
  valueId = found->second;
  return true;
}

bool CBookCategory::Write(sqlite3* db, const std::u16string& name) {
  if (db == nullptr || name.empty()) return false;
  CSqlStatement st(db);
  const std::string pre = premodifier.value_or("");
  const std::string post = postmodifier.value_or("");
  // %q is SQLite's printf form that doubles single quotes, so a name such as O'Hara stays inside
  // its literal.
  if (!st.Exec("INSERT INTO tbl_CatDef(CatDefID,Name,MinVal,MaxVal,Flags,PreModifier,PostModifier,Precision,SortOrder) "
               "VALUES('%d','%q','%f','%f','%d','%q','%q','%d','%d')",
               static_cast<int>(catDefId_), U16ToUtf8(name).c_str(), minimum, maximum, static_cast<int>(flags),
               pre.c_str(), post.c_str(), static_cast<int>(precision), static_cast<int>(sortOrder))) {
    return false;
  }
  const bool numeric = (flags & kCatNumeric) != 0;
  if (!st.Exec(numeric ? "CREATE TABLE tbl_ValSet%d(CatValID INTEGER PRIMARY KEY, CatVal NUMERIC(10,5) UNIQUE,SortOrder "
                         "INTEGER)"
                       : "CREATE TABLE tbl_ValSet%d(CatValID INTEGER PRIMARY KEY, CatVal TEXT UNIQUE,SortOrder INTEGER)",
               static_cast<int>(catDefId_))) {
    return false;
  }
  // The pointers refer to keys inside values_, which must not change until the inserts are done.
  std::vector<std::pair<const std::u16string*, uint32_t>> order;
  order.reserve(values_.size());
  for (const auto& [text, id] : values_) order.emplace_back(&text, id);
  // Numbers are ordered by value, because as text "10" would come before "9".
  if (numeric) {
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return WholeNumber(*a.first).value_or(0) < WholeNumber(*b.first).value_or(0);
    });
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return CompareFolded(*a.first, *b.first) < 0; });
  }
  for (size_t i = 0; i < order.size(); ++i) {
    if (!PumpMessagesAndCheckRunning()) return false;
    // SortOrder is the position after sorting, while CatValID keeps the id from AddValue, which
    // the rows linking paragraphs to values already use.
    if (!st.Exec("INSERT INTO tbl_ValSet%d(CatValID,CatVal,SortOrder) VALUES('%d','%q','%d')",
                 static_cast<int>(catDefId_), static_cast<int>(order[i].second), U16ToUtf8(*order[i].first).c_str(),
                 static_cast<int>(i))) {
      return false;
    }
  }
  return true;
}

}  // namespace cv::bookc
