// The search corpus and the search: entries, matching and stepping through the hits.
#include "store/ArticleSearch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

BOOL SearchMatches(std::string_view text, const SearchQuery& q) {
  const bool whole = q.wholeWord != FALSE;
  const auto test = [&](int i) { return Occurs(text, q.strings[i], whole); };
  if (q.strings[1].empty()) return test(0) ? TRUE : FALSE;
  const bool result = q.and12 ? (test(0) && test(1)) : (test(0) || test(1));
  if (q.strings[2].empty()) return result ? TRUE : FALSE;
  return (q.and23 ? (result && test(2)) : (result || test(2))) ? TRUE : FALSE;
}

CArticleSearch::~CArticleSearch() = default;

void CArticleSearch::SetArticlesFolder(const std::filesystem::path& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  corpus_.Reset();
  readPos_ = 0;
}

BOOL CArticleSearch::AddArticle(std::string_view fileName) {
  // Names from the index become a path only as one plain file name.
  const std::filesystem::path path = cv::paths::SafeJoin(folder_ / "aml", fileName);
  std::string file;
  if (path.empty() || !cv::paths::ReadFile(path, &file)) return FALSE;
  std::string entry = std::string(kCorpusMark) + std::string(fileName) + "\n" + CorpusTextOf(file) + "\n";
  const int fd = ::open(CorpusPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return FALSE;
  const off_t start = ::lseek(fd, 0, SEEK_END);
  const bool ok = cv::paths::WriteAllBytes(fd, entry);
  // A half-written entry would glue the next one onto it: cut it off again.
  if (!ok && start >= 0) {
    const int cut = ::ftruncate(fd, start);
    (void)cut;
  }
  ::close(fd);
  return ok ? TRUE : FALSE;
}

BOOL CArticleSearch::Mapping::Open(const std::filesystem::path& path) {
  Reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size > 0) {
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ok = map != MAP_FAILED;
    if (ok) {
      ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
      data_ = static_cast<const char*>(map);
      size_ = static_cast<size_t>(st.st_size);
    }
  }
  ::close(fd);
  return ok ? TRUE : FALSE;
}

void CArticleSearch::Mapping::Release(size_t pos) {
  constexpr size_t kStep = size_t(8) << 20;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (!data_ || pos < released_ + kStep) return;
  const size_t upTo = pos / page * page;
  ::madvise(const_cast<char*>(data_) + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

void CArticleSearch::Mapping::Reset() {
  released_ = 0;
  if (data_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

BOOL CArticleSearch::Search(const SearchQuery& query, std::string* firstHit) {
  hits_.clear();
  current_ = -1;
  atEnd_ = TRUE;
  query_ = query;
  if (!query_.caseSensitive) {
    for (std::string& s : query_.strings) s = cv::AsciiLowerCopy(s);
  }
  corpus_.Open(CorpusPath());
  readPos_ = 0;
  if (query_.filter) return FALSE;  // the store walks the hits into the view
  if (FindNext()) {
    if (firstHit) *firstHit = hits_.back();
    atEnd_ = FALSE;
    return TRUE;
  }
  return FALSE;
}

BOOL CArticleSearch::Matches(std::string_view entryText, std::string_view titleLine) const {
  std::string_view text = (query_.titlesOnly || query_.filter) ? titleLine : entryText;
  if (query_.caseSensitive) return SearchMatches(text, query_);
  return SearchMatches(cv::AsciiLowerCopy(text), query_);
}

BOOL CArticleSearch::FindNext() {
  const std::string_view corpus = corpus_.Text();
  while (readPos_ < corpus.size()) {
    // The entry's marker line, its lines up to the next marker line or the end.
    const size_t mark = corpus.find(kCorpusMark, readPos_);
    if (mark == std::string_view::npos) break;
    size_t lineEnd = corpus.find('\n', mark);
    if (lineEnd == std::string_view::npos) lineEnd = corpus.size();
    std::string_view name = corpus.substr(mark + kCorpusMark.size(), lineEnd - mark - kCorpusMark.size());
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    const size_t start = std::min(lineEnd + 1, corpus.size());
    size_t next = corpus.find(kCorpusMark, start);
    size_t end;
    if (next == std::string_view::npos) {
      next = end = corpus.size();
    } else {
      end = corpus.rfind('\n', next);
      end = (end == std::string_view::npos || end < start) ? start : end;
      next = end;
    }
    readPos_ = next;
    corpus_.Release(mark);
    std::string_view body = corpus.substr(start, end - start);
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    size_t titleEnd = body.find('\n');
    std::string_view title = body.substr(0, titleEnd);
    if (!title.empty() && title.back() == '\r') title.remove_suffix(1);
    // One pass joins the lines with blanks (and lower-cases for a search that ignores case); the
    // corpus is written with LF line ends only.
    const std::string_view searched = (query_.titlesOnly || query_.filter) ? title : body;
    entryText_.resize(searched.size());
    char* out = entryText_.data();
    const char* in = searched.data();
    if (query_.caseSensitive) {
      for (size_t i = 0; i < searched.size(); ++i) out[i] = in[i] == '\n' ? ' ' : in[i];
    } else {
      for (size_t i = 0; i < searched.size(); ++i) {
        const char c = in[i];
        out[i] = c == '\n' ? ' ' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      }
    }
    if (SearchMatches(entryText_, query_)) {
      hits_.emplace_back(name);
      current_ = static_cast<int>(hits_.size()) - 1;
      return TRUE;
    }
  }
  readPos_ = corpus.size();
  return FALSE;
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
  atEnd_ = TRUE;
  return FALSE;
}

BOOL CArticleSearch::PreviousHit(std::string* fileName, BOOL advance) {
  if (current_ < 1) return FALSE;
  *fileName = hits_[static_cast<size_t>(current_ - 1)];
  if (advance) {
    atEnd_ = FALSE;
    --current_;
  }
  return TRUE;
}
