// The search corpus and the search: entries, matching and stepping through the hits.
#include "store/ArticleSearch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ascii.h"
#include "platform/paths.h"

namespace {

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Occurs(std::string_view text, std::string_view s, bool wholeWord) {
  if (!wholeWord) return text.find(s) != std::string_view::npos;
  for (size_t at = text.find(s); at != std::string_view::npos; at = text.find(s, at + 1)) {
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const bool after = at + s.size() >= text.size() || !IsWordChar(text[at + s.size()]);
    if (before && after) return true;
  }
  return false;
}

bool WriteWhole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One line without its CR LF or LF; false at the end of the file.
bool ReadLine(std::FILE* f, std::string* line) {
  line->clear();
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, f)) {
    line->append(buffer);
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
  }
  if (line->empty()) return false;
  if (line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

std::string CorpusTextOf(std::string_view file) {
  std::string text(file);
  const size_t first = text.find('\n');
  if (first != std::string::npos) {
    const size_t second = text.find('\n', first + 1);
    if (second != std::string::npos) text.erase(first + 1, second - first);
  }
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('<', pos);
    if (open == std::string::npos) break;
    const size_t close = text.find('>', open);
    if (close == std::string::npos) break;  // the rest stays as it is
    out.append(text, pos, open - pos);
    pos = close + 1;
  }
  out.append(text, pos, std::string::npos);
  // Line ends as the entry's lines: CR LF of the article file becomes LF.
  std::string lines;
  lines.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    lines += out[i];
  }
  return lines;
}

bool SearchMatches(std::string_view text, const SearchQuery& q) {
  const bool whole = q.wholeWord != FALSE;
  if (q.strings[1].empty()) return Occurs(text, q.strings[0], whole);
  const auto test = [&](int i) { return Occurs(text, q.strings[i], whole); };
  bool result = q.and12 ? (test(0) && test(1)) : (test(0) || test(1));
  if (q.strings[2].empty()) return result;
  return q.and23 ? (result && test(2)) : (result || test(2));
}

CArticleSearch::~CArticleSearch() = default;

void CArticleSearch::SetArticlesFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  reader_.reset();
}

bool CArticleSearch::AddArticle(std::string_view fileName) {
  // Names from the index become a path only as one plain file name.
  const std::filesystem::path path = cv::paths::SafeJoin(folder_ / "aml", fileName);
  std::string file;
  if (path.empty() || !cv::paths::ReadFile(path, &file)) return false;
  std::string entry = std::string(kCorpusMark) + std::string(fileName) + "\n" + CorpusTextOf(file) + "\n";
  const int fd = ::open(CorpusPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const off_t start = ::lseek(fd, 0, SEEK_END);
  const bool ok = WriteWhole(fd, entry);
  // A half-written entry would glue the next one onto it: cut it off again.
  if (!ok && start >= 0) {
    const int cut = ::ftruncate(fd, start);
    (void)cut;
  }
  ::close(fd);
  return ok;
}

bool CArticleSearch::OpenForReading() {
  reader_.reset(std::fopen(CorpusPath().c_str(), "rb"));
  if (reader_) std::setvbuf(reader_.get(), nullptr, _IOFBF, 1 << 20);
  pendingMarker_.clear();
  return reader_ != nullptr;
}

BOOL CArticleSearch::Search(const SearchQuery& query, std::string* firstHit) {
  hits_.clear();
  current_ = -1;
  atEnd_ = true;
  query_ = query;
  if (!query_.caseSensitive) {
    for (std::string& s : query_.strings) s = cv::AsciiLowerCopy(s);
  }
  OpenForReading();
  if (query_.filter) return FALSE;  // the store walks the hits into the view
  if (FindNext()) {
    if (firstHit) *firstHit = hits_.back();
    atEnd_ = false;
    return TRUE;
  }
  return FALSE;
}

BOOL CArticleSearch::Matches(std::string_view entryText, std::string_view titleLine) const {
  std::string_view text = (query_.titlesOnly || query_.filter) ? titleLine : entryText;
  if (query_.caseSensitive) return SearchMatches(text, query_) ? TRUE : FALSE;
  return SearchMatches(cv::AsciiLowerCopy(text), query_) ? TRUE : FALSE;
}

BOOL CArticleSearch::FindNext() {
  if (!reader_) return FALSE;
  std::string line;
  std::string name;
  for (;;) {
    if (!pendingMarker_.empty()) {
      name = pendingMarker_.substr(pendingMarker_.find(kCorpusMark) + kCorpusMark.size());
      pendingMarker_.clear();
    } else {
      bool found = false;
      while (ReadLine(reader_.get(), &line)) {
        const size_t mark = line.find(kCorpusMark);
        if (mark != std::string::npos) {
          name = line.substr(mark + kCorpusMark.size());
          found = true;
          break;
        }
      }
      if (!found) return FALSE;
    }
    std::string title, text;
    bool first = true;
    while (ReadLine(reader_.get(), &line)) {
      if (line.find(kCorpusMark) != std::string::npos) {
        pendingMarker_ = line;
        break;
      }
      if (first) {
        title = line;
        first = false;
      } else {
        text += ' ';
      }
      text += line;
    }
    if (Matches(text, title)) {
      hits_.push_back(name);
      current_ = static_cast<int>(hits_.size()) - 1;
      return TRUE;
    }
    if (pendingMarker_.empty()) return FALSE;
  }
}

BOOL CArticleSearch::NextHit(std::string* fileName, BOOL advance) {
  if (current_ < 0) return FALSE;
  if (current_ + 1 < static_cast<int>(hits_.size())) {
    *fileName = hits_[static_cast<size_t>(current_ + 1)];
    if (advance) ++current_;
    return TRUE;
  }
  if (FindNext()) {
    *fileName = hits_.back();
    return TRUE;
  }
  atEnd_ = true;
  return FALSE;
}

BOOL CArticleSearch::PreviousHit(std::string* fileName, BOOL advance) {
  if (current_ < 1) return FALSE;
  *fileName = hits_[static_cast<size_t>(current_ - 1)];
  if (advance) {
    atEnd_ = false;
    --current_;
  }
  return TRUE;
}
