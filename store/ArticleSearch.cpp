// The search corpus and the search: entries, matching and stepping through the hits.
#include "store/ArticleSearch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/Utf8Text.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace cv::store {

namespace {

constexpr size_t kNotFound = std::string_view::npos;

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// string_view::find, with glibc's memmem for the scan (it skips ahead where find tries every
// position that holds the first character).
size_t FindFrom(std::string_view text, std::string_view s, size_t from) {
  if (from > text.size()) return kNotFound;
  if (s.empty()) return from;
  const void* at = ::memmem(text.data() + from, text.size() - from, s.data(), s.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : kNotFound;
}

bool Occurs(std::string_view text, std::string_view s, bool wholeWord) {
  size_t at = FindFrom(text, s, 0);
  if (!wholeWord) return at != kNotFound;
  for (; at != kNotFound; at = FindFrom(text, s, at + 1)) {
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const bool after = at + s.size() >= text.size() || !IsWordChar(text[at + s.size()]);
    if (before && after) return true;
  }
  return false;
}

// Copies n bytes with line ends made blanks and, with lower, ASCII capitals made small; eight
// bytes at a time, since a search passes every byte of the corpus through here.
void JoinLines(const char* in, size_t n, char* out, bool lower) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, in + i, 8);
    // Bytes equal to LF get bit 7 set in nl (exact, no carries between bytes).
    const uint64_t y = x ^ (kOnes * '\n');
    const uint64_t nl = ~(((y & kLow7) + kLow7) | y | kLow7);
    x ^= (nl >> 7) * ('\n' ^ ' ');
    if (lower) {
      const uint64_t h = x & kLow7;
      const uint64_t atLeastA = h + kOnes * (0x80 - 'A');
      const uint64_t aboveZ = h + kOnes * (0x80 - 'Z' - 1);
      const uint64_t capital = atLeastA & ~aboveZ & ~x & kHigh;
      x |= capital >> 2;  // 0x80 >> 2 is the case bit 0x20
    }
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; ++i) {
    const char c = in[i];
    out[i] = c == '\n' ? ' ' : (lower && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
}

bool ReadAt(int fd, size_t offset, size_t n, std::string& out) {
  out.resize(n);
  size_t have = 0;
  while (have < n) {
    const ssize_t got = ::pread(fd, out.data() + have, n - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// The text of one article file as the corpus holds it, appended to out. scratch is reused
// between calls.
void AppendCorpusText(std::string& out, std::string_view file, std::string& scratch) {
  std::string_view text = file;
  const size_t first = file.find('\n');
  if (first != kNotFound) {
    const size_t second = file.find('\n', first + 1);
    if (second != kNotFound) {
      // Without the second line; a tag may still run from the first line on into the third.
      scratch.assign(file.substr(0, first + 1));
      scratch.append(file.substr(second + 1));
      text = scratch;
    }
  }
  const size_t begin = out.size();
  size_t pos = 0;
  while (pos < text.size()) {
    const void* open = std::memchr(text.data() + pos, '<', text.size() - pos);
    if (!open) break;
    const size_t openAt = static_cast<size_t>(static_cast<const char*>(open) - text.data());
    const void* close = std::memchr(text.data() + openAt, '>', text.size() - openAt);
    if (!close) break;  // the rest stays as it is
    out.append(text.data() + pos, openAt - pos);
    pos = static_cast<size_t>(static_cast<const char*>(close) - text.data()) + 1;
  }
  out.append(text.data() + pos, text.size() - pos);
  // Line ends as the entry's lines: CR LF of the article file becomes LF.
  char* const data = out.data();
  const void* cr = std::memchr(data + begin, '\r', out.size() - begin);
  if (!cr) return;
  size_t w = static_cast<size_t>(static_cast<const char*>(cr) - data);
  for (size_t r = w; r < out.size(); ++r) {
    if (data[r] == '\r' && r + 1 < out.size() && data[r + 1] == '\n') continue;
    data[w++] = data[r];
  }
  out.resize(w);
}

// Reads a whole article file from the aml folder; false when it is not a readable regular file.
bool ReadArticle(int amlFd, std::string_view name, std::string& nameBuffer, std::string& content) {
  // Names from the index become a path only as one plain file name.
  if (!cv::paths::IsSafeFileName(name)) return false;
  nameBuffer.assign(name);
  const Fd file(::openat(amlFd, nameBuffer.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return false;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  content.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  while (have < content.size()) {
    const ssize_t n = ::read(file.fd, content.data() + have, content.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  content.resize(have);
  return true;
}

void AppendEntry(std::string& out, std::string_view name, std::string_view file, std::string& scratch) {
  out.append(kCorpusMark).append(name).push_back('\n');
  AppendCorpusText(out, file, scratch);
  out.push_back('\n');
}

// The last entry start ("<CVFILE>" at the corpus's start or after a LF) that ends its marker
// before pos, searched backwards a window at a time.
bool FindLastMark(int fd, size_t pos, std::string& window, size_t* mark) {
  constexpr size_t kStep = size_t(64) << 10;
  const size_t markLen = kCorpusMark.size();
  size_t hi = pos;
  while (hi > 0) {
    const size_t lo = hi > kStep ? hi - kStep : 0;
    const size_t from = lo > 0 ? lo - 1 : 0;  // one byte more in front for the line-start test
    const size_t to = std::min(pos, hi + markLen);
    if (!ReadAt(fd, from, to - from, window)) return false;
    const char* base = window.data();
    size_t end = hi - from;
    const size_t first = lo - from;
    while (end > first) {
      const void* found = ::memrchr(base + first, '<', end - first);
      if (!found) break;
      const size_t off = static_cast<size_t>(static_cast<const char*>(found) - base);
      const size_t at = from + off;
      if (at + markLen <= pos && std::string_view(base + off, markLen) == kCorpusMark &&
          (at == 0 || base[off - 1] == '\n')) {
        *mark = at;
        return true;
      }
      end = off;
    }
    hi = lo;
  }
  return false;
}

// Cuts off the entries a run that ended before saving its marks left at the corpus's end: the
// entries of articles offered again, and a last entry cut short (the corpus does not end with
// its LF). True when something was cut.
bool CutUnsavedTail(int fd, const std::unordered_set<std::string_view>& offered) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  std::string window;
  if (!ReadAt(fd, size - 1, 1, window)) return false;
  bool cutShort = window[0] != '\n';
  size_t cut = size;
  while (cut > 0) {
    size_t mark = 0;
    if (!FindLastMark(fd, cut, window, &mark)) break;
    // Its name line: up to the LF, within the entry.
    const size_t nameStart = mark + kCorpusMark.size();
    const size_t nameEnd = std::min(cut, nameStart + (size_t(16) << 10));
    if (!ReadAt(fd, nameStart, nameEnd - nameStart, window)) break;
    const size_t lf = window.find('\n');
    std::string_view name(window.data(), lf == kNotFound ? window.size() : lf);
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    const bool unsaved = lf != kNotFound && offered.count(name) != 0;
    if (!cutShort && !unsaved) break;
    cutShort = false;
    cut = mark;
  }
  if (cut == size) return false;
  return ::ftruncate(fd, static_cast<off_t>(cut)) == 0;
}

// Opens the corpus and takes its lock. Another program's feeding may have renamed a new corpus
// over the file while this one waited for the lock: the lock counts only on the file the name
// holds when it is taken.
int OpenLockedCorpus(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
        locked.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

bool CopyRange(int from, size_t size, int to) {
  std::string piece;
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(size - at, size_t(1) << 20);
    if (!ReadAt(from, at, n, piece) || !cv::paths::WriteAllBytes(to, piece)) return false;
    at += n;
  }
  return true;
}

// Makes the entries of names, in order, in pieces of a few hundred articles: reading the
// article files is most of the work, so threads read pieces ahead while the caller writes them
// in order. A bounded ring of pieces keeps the memory small and the buffers reused.
class EntryPipeline {
 public:
  EntryPipeline(const std::vector<std::string_view>& names, int amlFd) : names_(names), amlFd_(amlFd) {}

  // write(pieceText, firstIndex, readOk) for each piece in order; false from write stops it.
  template <typename Write>
  void Run(Write write) {
    const size_t pieces = (names_.size() + kPerPiece - 1) / kPerPiece;
    unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (names_.size() < 2 * kPerPiece) threads = 0;  // a handful of new articles: no threads
    ring_.resize(threads == 0 ? 1 : 2 * threads + 2);
    if (threads == 0) {
      Worker local;
      for (size_t k = 0; k < pieces; ++k) {
        Slot& slot = ring_[0];
        Build(k, slot, local);
        if (!write(slot.text, k * kPerPiece, slot.ok)) return;
      }
      return;
    }
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this, pieces] { Work(pieces); });
    for (size_t k = 0; k < pieces; ++k) {
      Slot& slot = ring_[k % ring_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.ready; });
      }
      const bool more = write(slot.text, k * kPerPiece, slot.ok);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        written_ = k + 1;
        if (!more) stop_ = true;
      }
      changed_.notify_all();
      if (!more) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers) t.join();
  }

 private:
  static constexpr size_t kPerPiece = 256;
  struct Slot {
    std::string text;
    std::vector<char> ok;
    bool ready = false;
  };
  struct Worker {
    std::string name, content, scratch;
  };

  void Build(size_t k, Slot& slot, Worker& w) {
    const size_t first = k * kPerPiece;
    const size_t last = std::min(names_.size(), first + kPerPiece);
    slot.text.clear();
    slot.ok.assign(last - first, 0);
    for (size_t i = first; i < last; ++i) {
      if (!ReadArticle(amlFd_, names_[i], w.name, w.content)) continue;
      AppendEntry(slot.text, names_[i], w.content, w.scratch);
      slot.ok[i - first] = 1;
    }
  }

  void Work(size_t pieces) {
    Worker local;
    for (;;) {
      size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= pieces || next_ < written_ + ring_.size(); });
        if (stop_ || next_ >= pieces) return;
        k = next_++;
      }
      // The slot is this piece's alone until it is marked ready: the writer is done with the
      // piece a ring's length before it.
      Slot& slot = ring_[k % ring_.size()];
      Build(k, slot, local);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = true;
      }
      changed_.notify_all();
    }
  }

  const std::vector<std::string_view>& names_;
  const int amlFd_;
  std::vector<Slot> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  size_t written_ = 0;
  bool stop_ = false;
};

}  // namespace

std::string CorpusTextOf(std::string_view file) {
  std::string out;
  std::string scratch;
  out.reserve(file.size());
  AppendCorpusText(out, file, scratch);
  return out;
}

bool SearchMatches(std::string_view text, const SearchQuery& q) {
  const bool whole = q.wholeWord != FALSE;
  const auto test = [&](int i) { return Occurs(text, q.strings[i], whole); };
  if (q.strings[1].empty()) return test(0);
  const bool result = q.and12 ? (test(0) && test(1)) : (test(0) || test(1));
  if (q.strings[2].empty()) return result;
  return q.and23 ? (result && test(2)) : (result || test(2));
}

CArticleSearch::CArticleSearch() = default;
CArticleSearch::~CArticleSearch() = default;

void CArticleSearch::SetArticlesFolder(const std::filesystem::path& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  corpus_.Reset();
  readPos_ = 0;
}

bool CArticleSearch::AddArticle(std::string_view fileName) {
  std::vector<char> added;
  return AddArticles({fileName}, &added) == 1;
}

long CArticleSearch::DropEntries(int* corpus, const std::unordered_set<std::string_view>& offered) {
  const int readFd = ::dup(*corpus);
  if (readFd < 0) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> in(::fdopen(readFd, "r"), &std::fclose);
  if (!in) {
    ::close(readFd);
    return -1;
  }
  if (std::fseek(in.get(), 0, SEEK_SET) != 0) return -1;
  // The new corpus is begun only at the first entry that goes: until then the old file's bytes
  // are copied in one piece, and a corpus without such an entry is not written at all.
  std::string tempPath;
  int out = -1;
  const auto fail = [&]() -> long {
    if (out >= 0) {
      ::close(out);
      ::unlink(tempPath.c_str());
    }
    return -1;
  };
  const auto begin = [&](size_t upTo) {
    // One name: only the holder of the corpus's lock writes it, and what a killed run left of
    // it is emptied by the next.
    tempPath = (folder_ / (std::string(kSearchCorpusFileName) + ".new")).string();
    out = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return false;
    // Locked before it takes the corpus's name, so that another program's feeding waits for
    // this one on the new file too.
    while (::flock(out, LOCK_EX) != 0 && errno == EINTR) {
    }
    return CopyRange(*corpus, upTo, out);
  };
  std::string kept;
  long dropped = 0;
  long keptEntries = 0;
  size_t offset = 0;
  bool keep = true;
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = ::getline(&line, &capacity, in.get())) > 0; offset += static_cast<size_t>(n)) {
    const std::string_view text(line, static_cast<size_t>(n));
    if (text.substr(0, kCorpusMark.size()) == kCorpusMark) {
      std::string_view name = text.substr(kCorpusMark.size());
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.remove_suffix(1);
      keep = Held(name) && offered.count(name) == 0;
      keptEntries += keep ? 1 : 0;
      if (!keep) {
        ++dropped;
        if (out < 0 && !begin(offset)) {
          std::free(line);
          return fail();
        }
      }
    }
    if (out < 0 || !keep) continue;
    kept.append(text);
    if (kept.size() >= (size_t(4) << 20)) {
      if (!cv::paths::WriteAllBytes(out, kept)) {
        std::free(line);
        return fail();
      }
      kept.clear();
    }
  }
  std::free(line);
  if (std::ferror(in.get())) return fail();
  keptEntries_ = keptEntries;
  if (out < 0) return 0;
  if (!cv::paths::WriteAllBytes(out, kept) || ::fsync(out) != 0 || ::rename(tempPath.c_str(), CorpusPath().c_str()) != 0)
    return fail();
  ::close(*corpus);
  *corpus = out;
  return dropped;
}

size_t CArticleSearch::AddArticles(const std::vector<std::string_view>& names, std::vector<char>* added,
                                   bool dropGone, long* dropped) {
  added->assign(names.size(), 0);
  if (dropped) *dropped = -1;
  if (names.empty() && !dropGone) return 0;
  // Another program feeding the same corpus waits here; the lock goes with the descriptor.
  Fd corpus(OpenLockedCorpus(CorpusPath()));
  if (corpus.fd < 0) return 0;
  const std::unordered_set<std::string_view> offered(names.begin(), names.end());
  if (CutUnsavedTail(corpus.fd, offered)) {
    // A search that was stepping through the old end would read entries twice.
    corpus_.Reset();
    readPos_ = 0;
    atEnd_ = true;
  }
  if (dropGone) {
    // A search stepping through the old file reads on in it; the held test passes over what went.
    keptEntries_ = -1;
    const long gone = DropEntries(&corpus.fd, offered);
    if (dropped) *dropped = gone;
  }
  if (names.empty()) return 0;
  const Fd aml(::open((folder_ / "aml").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (aml.fd < 0) return 0;
  size_t count = 0;
  EntryPipeline pipeline(names, aml.fd);
  pipeline.Run([&](const std::string& text, size_t first, const std::vector<char>& ok) {
    const off_t start = ::lseek(corpus.fd, 0, SEEK_END);
    if (!cv::paths::WriteAllBytes(corpus.fd, text)) {
      // A half-written piece would glue the next entry onto it: cut it off again.
      if (start >= 0) {
        const int cut = ::ftruncate(corpus.fd, start);
        (void)cut;
      }
      return false;
    }
    for (size_t i = 0; i < ok.size(); ++i) {
      (*added)[first + i] = ok[i];
      count += ok[i] ? 1 : 0;
    }
    return true;
  });
  return count;
}

bool CArticleSearch::Reader::Open(const std::filesystem::path& path) {
  Reset();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Reset();
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!storage_) {
    capacity_ = size_t(4) << 20;
    storage_.reset(new char[capacity_]);
  }
  return true;
}

void CArticleSearch::Reader::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = start_ = have_ = 0;
}

bool CArticleSearch::Reader::Refill(size_t from) {
  if (fd_ < 0) return false;
  size_t keep = 0;
  if (from >= start_ && from <= start_ + have_) {
    keep = start_ + have_ - from;
    std::memmove(storage_.get(), storage_.get() + (from - start_), keep);
  }
  start_ = from;
  have_ = keep;
  if (have_ == capacity_) {
    // One entry larger than the buffer.
    std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
    std::memcpy(larger.get(), storage_.get(), have_);
    storage_ = std::move(larger);
    capacity_ *= 2;
  }
  const size_t want = std::min(capacity_ - have_, size_ > start_ + have_ ? size_ - (start_ + have_) : 0);
  if (want == 0) return false;
  ssize_t n;
  do {
    n = ::pread(fd_, storage_.get() + have_, want, static_cast<off_t>(start_ + have_));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    size_ = start_ + have_;  // cut meanwhile: the search ends here
    return false;
  }
  have_ += static_cast<size_t>(n);
  return true;
}

BOOL CArticleSearch::Search(const SearchQuery& query, std::string* firstHit) {
  hits_.clear();
  current_ = -1;
  atEnd_ = true;
  query_ = query;
  if (!query_.caseSensitive) {
    for (std::string& s : query_.strings) s = cv::FoldCase(s);
  }
  corpus_.Open(CorpusPath());
  readPos_ = 0;
  if (query_.filter) return FALSE;  // the store walks the hits into the view
  if (FindNext()) {
    if (firstHit) *firstHit = hits_.back();
    atEnd_ = false;
    return TRUE;
  }
  return FALSE;
}

BOOL CArticleSearch::Matches(std::string_view entryText, std::string_view titleLine) const {
  // The filter makes a list of the hits the search would step through: the same text is searched.
  std::string_view text = query_.titlesOnly ? titleLine : entryText;
  if (query_.caseSensitive) return SearchMatches(text, query_);
  return SearchMatches(cv::FoldCase(text), query_);
}

BOOL CArticleSearch::FindNext() {
  for (;;) {
    const std::string_view buf = corpus_.View();
    const size_t base = corpus_.Start();
    const bool complete = corpus_.AtEnd();
    if (readPos_ < base || readPos_ > base + buf.size()) {
      if (!corpus_.Refill(readPos_) && !corpus_.AtEnd()) break;
      continue;
    }
    // The entry's marker line, its lines up to the next marker line or the end. An entry that
    // runs past the buffer is read again whole after a refill.
    const size_t at = readPos_ - base;
    const size_t mark = buf.find(kCorpusMark, at);
    if (mark == kNotFound) {
      if (complete) break;
      // Keep what could be the front of a marker.
      readPos_ = base + buf.size() - std::min(buf.size() - at, kCorpusMark.size() - 1);
      corpus_.Refill(readPos_);
      continue;
    }
    size_t lineEnd = buf.find('\n', mark);
    const size_t nextMark = lineEnd == kNotFound ? kNotFound : buf.find(kCorpusMark, lineEnd + 1);
    if (nextMark == kNotFound && !complete) {
      readPos_ = base + mark;
      corpus_.Refill(readPos_);
      continue;
    }
    if (lineEnd == kNotFound) lineEnd = buf.size();
    std::string_view name = buf.substr(mark + kCorpusMark.size(), lineEnd - mark - kCorpusMark.size());
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    const size_t start = std::min(lineEnd + 1, buf.size());
    size_t next;
    size_t end;
    if (nextMark == kNotFound) {
      next = end = buf.size();
    } else {
      end = buf.rfind('\n', nextMark);
      end = (end == kNotFound || end < start) ? start : end;
      next = end;
    }
    readPos_ = base + next;
    if (!Held(name)) continue;  // an article deleted since it was added
    std::string_view body = buf.substr(start, end - start);
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    std::string_view title = body.substr(0, body.find('\n'));
    if (!title.empty() && title.back() == '\r') title.remove_suffix(1);
    // One pass joins the lines with blanks (and lower-cases for a search that ignores case); the
    // corpus is written with LF line ends only.
    const std::string_view searched = query_.titlesOnly ? title : body;
    if (entryText_.size() < searched.size()) entryText_.resize(searched.size());
    JoinLines(searched.data(), searched.size(), entryText_.data(), !query_.caseSensitive);
    std::string_view joined(entryText_.data(), searched.size());
    // Letters of other scripts fold by Unicode's rules, as the strings did; an ASCII entry needs
    // nothing beyond the pass above.
    std::string folded;
    if (!query_.caseSensitive &&
        std::any_of(joined.begin(), joined.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      folded = cv::FoldCase(joined);
      joined = folded;
    }
    if (SearchMatches(joined, query_)) {
      hits_.emplace_back(name);
      current_ = static_cast<int>(hits_.size()) - 1;
      return TRUE;
    }
  }
  readPos_ = corpus_.Size();
  return FALSE;
}

BOOL CArticleSearch::NextHit(std::string* fileName, BOOL advance) {
  if (current_ < 0) return FALSE;
  // Hits found before their article was deleted are forgotten.
  const auto gone = [this](const std::string& name) { return !Held(name); };
  hits_.erase(std::remove_if(hits_.begin() + current_ + 1, hits_.end(), gone), hits_.end());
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
  while (current_ >= 1 && !Held(hits_[static_cast<size_t>(current_ - 1)])) {
    hits_.erase(hits_.begin() + current_ - 1);
    --current_;
  }
  if (current_ < 1) return FALSE;
  *fileName = hits_[static_cast<size_t>(current_ - 1)];
  if (advance) {
    atEnd_ = false;
    --current_;
  }
  return TRUE;
}

}  // namespace cv::store
