// Helpers for the tests of the text, VAR and field commands: the article fields read back as one value.
#pragma once

#include <ostream>
#include <string>

#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"
#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {

// The article fields, in the order the field commands name them.
struct Fields {
  std::string title, author, primary, secondary, region, dateText, year, month, day, hour, minute;
  bool operator==(const Fields&) const = default;
};

inline Fields GetFields(const CScriptEngine& e) {
  const ArticleDraft& a = e.Article();
  return {a.title,     a.author,      a.primaryCategory, a.secondaryCategory, a.region,   a.dateText,
          a.date.year, a.date.month, a.date.day,        a.date.hour,         a.date.minute};
}

inline void PrintTo(const Fields& f, std::ostream* os) {
  *os << "{title=" << f.title << " author=" << f.author << " primary=" << f.primary << " secondary=" << f.secondary
      << " region=" << f.region << " date=" << f.dateText << " y=" << f.year << " m=" << f.month << " d=" << f.day
      << " h=" << f.hour << " mi=" << f.minute << "}";
}

}  // namespace cv::engine
