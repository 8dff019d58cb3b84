// The exports' text: header, category entries and the BV2 archive entry of one article file.
#include "bookc/BookExportText.h"

#include <algorithm>

#include "platform/ascii.h"

namespace cv::bookc {

namespace {

// Prepares article files for export: a fixed header of category definitions, the repair of
// category entries line by line, and a heading and body for each archive article.
// MakeBv2ArticleEntry takes an article's lines, in the form SplitTextLines yields, and relies on
// Bv2DateLine and RemovePicturesAndTabs; the two Normalise functions edit a single line in place.
// Calls share nothing but the header, which is built once.
constexpr std::string_view kCatset = "<catset>";
constexpr std::string_view kCatsetEnd = "</catset>";

size_t CountQuotes(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '"')); }

// substr throws when its start lies past the end, so a file name too short for a field gives an
// empty part instead.
std::string Part(std::string_view s, size_t at, size_t n) { return at < s.size() ? std::string(s.substr(at, n)) : ""; }

}  // namespace

const std::string& BookMarkupHeader() {
  static const std::string header = [] {
    const std::string tail = "displayintext = Yes\ntype = string\nmultiple = Yes\nprecision = 0\n";
    auto def = [](const std::string& body) { return "<catdef>\n" + body + "</catdef>\n"; };
    std::string h = "<meta>skipnewlines=yes</meta>\n";
    h += def("name=Source\n" + tail);
    h += def("name=Author\n" + tail);
    h += def("name=\"Primary Category\"\n" + tail);
    h += def("name=\"Secondary Category\"\n" + tail);
    h += def("name=Year\ntype = numeric\nmultiple = Yes\nprecision = 0\n");
    h += def("name = Date\ntype = string\nmultiple = Yes\ndisplayintext = Yes\n");
    // This name and "Primary Category" are the ones NormaliseArchiveCategoryLine writes for
    // Country and Category, so the definitions and that function have to change together.
    h += def("name=\"Region\"\n" + tail);
    return h;
  }();
  return header;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    size_t stop = end;
    // A "\r" is dropped only before a "\n" that was found. "a\r\nb\n" gives "a" and "b": a closing
    // line break starts no further line, while an empty line in the middle is kept.
    if (!last && stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::string ToTextModeLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 2);
  for (char c : line) {
    // An inner "\n" gains a "\r" whatever stands before it: "a\nb" becomes "a\r\nb\r\n", and an
    // existing "\r\n" becomes "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  out += "\r\n";
  return out;
}

void NormaliseExportCategoryLine(std::string& line) {
  size_t pos = 0;
  for (;;) {
    const size_t s = line.find(kCatset, pos);
    if (s == std::string::npos) return;
    const size_t e = line.find(kCatsetEnd, s);
    if (e == std::string::npos) return;
    const size_t end = e + kCatsetEnd.size();
    const std::string_view entry(line.data() + s, end - s);
    const size_t quotes = CountQuotes(entry);
    if (quotes == 3) {
      // The text after the entry moves up to s, so the search resumes there. entry points into the
      // line and must not be used after this erase.
      line.erase(s, end - s);
      pos = s;
      continue;
    }
    pos = end;
    if (quotes == 0 && entry.find(' ') != std::string_view::npos) {
      // The value starts after the first 15 characters, the length of "<catset>Source=".
      const size_t open = std::min(s + 15, e);
      line.insert(open, 1, '"');
      size_t close = line.find("</", open + 1);
      if (close == std::string::npos) close = line.size();
      line.insert(close, 1, '"');
      // end was taken before the two quotes went in. With Source=A B as the line's only entry, end
      // is 27, the quotes land at 15 and 19, and the search goes on at 29.
      pos += 2;
    }
  }
}

void NormaliseArchiveCategoryLine(std::string& line) {
  size_t pos = 0;
  for (;;) {
    if (line.find(kCatset, pos) == std::string::npos) return;
    if (size_t at = line.find("<catset>Category"); at != std::string::npos) {
      line.replace(at, 16, "<catset>\"Primary Category\"");
    }
    if (size_t at = line.find("<catset>Country"); at != std::string::npos) line.replace(at, 15, "<catset>Region");
    if (size_t at = line.find("<catset>Source="); at != std::string::npos) {
      const size_t value = at + 15;
      if (value >= line.size() || line[value] != '"') {
        line.insert(value, 1, '"');
        size_t close = line.find('<', value + 1);
        if (close == std::string::npos) close = line.size();
        line.insert(close, 1, '"');
      }
    }
    const size_t s = line.find(kCatset, pos);
    if (s == std::string::npos) return;
    const size_t e = line.find(kCatsetEnd, s);
    if (e == std::string::npos) return;
    const size_t end = e + kCatsetEnd.size();
    // Quotes added above count too: Source=A "B becomes Source="A "B", which has three, and the
    // entry is removed.
    if (CountQuotes(std::string_view(line.data() + s, end - s)) >= 3) {
      line.erase(s, end - s);
      pos = s;
    } else {
      pos = end;
    }
  }
}

std::string Bv2DateLine(std::string_view fileName) {
  const std::string year = Part(fileName, 0, 4), month = Part(fileName, 4, 2), day = Part(fileName, 6, 2);
  const std::string hour = Part(fileName, 8, 2), minute = Part(fileName, 10, 2);
  // Midnight counts as no time given: 202403150000 gives "2024/03/15 " with its closing blank,
  // while 202403150930 gives "2024/03/15 09:30 (GMT)".
  if (hour == "00" && minute == "00") return year + "/" + month + "/" + day + " ";
  return year + "/" + month + "/" + day + " " + hour + ":" + minute + " (GMT)";
}

void RemovePicturesAndTabs(std::string& body) {
  std::string out;
  out.reserve(body.size());
  size_t pos = 0;
  for (;;) {
    const size_t img = body.find("<img", pos);
    if (img == std::string::npos) {
      out.append(body, pos, std::string::npos);
      break;
    }
    out.append(body, pos, img - pos);
    const size_t close = body.find('>', img + 4);
    // A picture tag without its ">" runs to the end of the body.
    if (close == std::string::npos) break;
    pos = close + 1;
  }
  out.erase(std::remove(out.begin(), out.end(), '\t'), out.end());
  body = std::move(out);
}

Bv2ArticleEntry MakeBv2ArticleEntry(std::string_view fileName, const std::vector<std::string>& lines) {
  Bv2ArticleEntry entry;
  size_t next = 0;
  if (!lines.empty()) {
    const std::string& first = lines[0];
    if (AsciiLowerCopy(first).find("<new>") != std::string::npos) {
      const std::string title = first.size() > 5 ? first.substr(5) : "";
      std::string source;
      const size_t a = fileName.find('_');
      const size_t b = a == std::string_view::npos ? a : fileName.find('_', a + 1);
      // The source stands between the first two underscores: 202403150930_Daily_7 gives Daily.
      // With fewer than two it stays empty and the heading ends in " ()".
      if (b != std::string_view::npos) source = std::string(fileName.substr(a + 1, b - a - 1));
      entry.body = "<BR><h3><b>" + Bv2DateLine(fileName) + "</b></h3>";
      entry.heading = title + " (" + source + ")";
    } else {
      entry.heading = AsciiLowerCopy(first);
    }
    next = 2;  // the line after the first is skipped
  }
  for (size_t i = next; i < lines.size(); ++i) {
    if (lines[i].find("<base href=") == std::string::npos) entry.body += lines[i];
  }
  // Runs on the joined body and not line by line, because a picture tag may be spread over several
  // lines.
  RemovePicturesAndTabs(entry.body);
  return entry;
}

}  // namespace cv::bookc
