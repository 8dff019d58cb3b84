// The article index file urlData.dat (and the older data.dat): load of every version, save of the current one.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <system_error>
#include <thread>

#include "engine/CategoryMapping.h"
#include "platform/paths.h"
#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"

namespace cv::store {

namespace {

constexpr uint8_t kIndexVersion = 6;
constexpr uint8_t kOldestIndexVersion = 1;
constexpr uint32_t kLongTextLimit = 10000;  // a u32 length at or above this is damage
constexpr size_t kShortTextLimit = 255;     // a u8 length
// A record of the benchmark's stores takes about 180 bytes; a lower guess only reserves more.
constexpr size_t kTypicalRecordBytes = 128;
constexpr size_t kSavePieceBytes = size_t(256) << 10;
constexpr std::string_view kDroppedNameMark = "_000.aml";

// Reads little-endian fields from the file's bytes; every read says whether the bytes were there.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  size_t Offset() const { return pos_; }
  size_t Left() const { return bytes_.size() - pos_; }

  bool U8(uint8_t* v) {
    if (Left() < 1) return false;
    *v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U32(uint32_t* v) {
    if (Left() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos_ += 4;
    return true;
  }
  bool Bytes(size_t n, std::string_view* out) {
    if (Left() < n) return false;
    *out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Why a record could not be read; empty when it was read whole.
struct Damage {
  std::string what;
  size_t offset = 0;
};

// A field is read whole, runs past the bytes at hand (damage at the end of the file, or more to
// read), or is damaged where it stands.
enum class Field { kOk, kShort, kBad };

// The damage reports are kept out of line, so that the readers of whole fields, run ten times
// per record, stay small enough to inline.
[[gnu::cold, gnu::noinline]] Field Report(Damage* damage, Field result, const char* field, std::string what,
                                          size_t at) {
  *damage = {std::string(field) + what, at};
  return result;
}

inline Field ReadLongText(ByteReader& in, const char* field, std::string_view* out, Damage* damage) {
  const size_t at = in.Offset();
  uint32_t n = 0;
  if (!in.U32(&n)) [[unlikely]]
    return Report(damage, Field::kShort, field, " length is cut short", at);
  if (n >= kLongTextLimit) [[unlikely]]
    return Report(damage, Field::kBad, field, " length " + std::to_string(n) + " is 10000 or more", at);
  if (!in.Bytes(n, out)) [[unlikely]]
    return Report(damage, Field::kShort, field, " is cut short", at);
  return Field::kOk;
}

inline Field ReadShortText(ByteReader& in, const char* field, std::string_view* out, Damage* damage) {
  const size_t at = in.Offset();
  uint8_t n = 0;
  if (!in.U8(&n) || !in.Bytes(n, out)) [[unlikely]]
    return Report(damage, Field::kShort, field, " is cut short", at);
  return Field::kOk;
}

// A number field is a length byte of 4 and the number; another length is taken as damage,
// since the bytes after it could not be told apart from the next field.
inline Field ReadNumber(ByteReader& in, const char* field, uint32_t* out, Damage* damage) {
  const size_t at = in.Offset();
  uint8_t n = 0;
  if (!in.U8(&n)) [[unlikely]]
    return Report(damage, Field::kShort, field, " is cut short", at);
  if (n != 4) [[unlikely]]
    return Report(damage, Field::kBad, field, " has length " + std::to_string(n) + " instead of 4", at);
  if (!in.U32(out)) [[unlikely]]
    return Report(damage, Field::kShort, field, " is cut short", at);
  return Field::kOk;
}

// A name the engine gives an article file: the twelve digits of its time, "_", the source, "_",
// the letters and digits that tell the article apart, ".aml". A damaged name would point the
// store at a file that is not there, and the next update would add the real one a second time.
bool IsArticleFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".aml";
  if (name.size() < 12 + 2 + kExtension.size() + 1 || name.substr(name.size() - kExtension.size()) != kExtension ||
      name[12] != '_')
    return false;
  for (size_t i = 0; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string_view rest = name.substr(13, name.size() - 13 - kExtension.size());
  const size_t tail = rest.rfind('_');
  if (tail == std::string_view::npos || tail + 1 == rest.size()) return false;
  // The source is the user's text; it only may not be a path or hold control characters.
  for (size_t i = 0; i < tail; ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  for (size_t i = tail + 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string DescribeDamage(const Damage& d, size_t recordNumber, size_t kept) {
  return "damaged at byte " + std::to_string(d.offset) + " in record " + std::to_string(recordNumber) + ": " +
         d.what + "; the " + std::to_string(kept) + " records before it were kept";
}

// The writer puts each record straight into a buffer that has room for the largest record.
char* PutU32(char* w, uint32_t v) {
  w[0] = char(v & 0xFF);
  w[1] = char((v >> 8) & 0xFF);
  w[2] = char((v >> 16) & 0xFF);
  w[3] = char((v >> 24) & 0xFF);
  return w + 4;
}

// Texts too long for their length field are cut, so that the reader never stops at them and
// drops every later record.
// Most texts are short: a string's buffer always holds capacity() + 1 bytes, so one fixed copy
// of 16 bytes takes a short text (the buffer behind w has room to spare) where a copy of the exact
// length would be a call per field.
char* PutText(char* w, const std::string& text, size_t n) {
  if (n < 16 && text.capacity() >= 15)
    std::memcpy(w, text.data(), 16);
  else
    std::memcpy(w, text.data(), n);
  return w + n;
}

// A file name or title is rarely short, and may be a view with nothing readable past its NUL.
char* PutLongText(char* w, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), kLongTextLimit - 1);
  w = PutU32(w, static_cast<uint32_t>(n));
  if (n != 0) std::memcpy(w, text.data(), n);
  return w + n;
}

char* PutShortText(char* w, const std::string& text) {
  const size_t n = std::min(text.size(), kShortTextLimit);
  *w++ = static_cast<char>(n);
  return PutText(w, text, n);
}

char* PutNumber(char* w, uint32_t v) {
  *w++ = 4;
  return PutU32(w, v);
}

// With room for the last short text's 16-byte copy.
constexpr size_t kLargestRecordBytes = 2 * (4 + kLongTextLimit) + 4 * (1 + kShortTextLimit) + 4 * 5 + 16;

char* PutRecord(char* w, const CArticleRecord& r) {
  w = PutLongText(w, r.fileName);
  w = PutLongText(w, r.title);
  w = PutShortText(w, r.author);
  w = PutShortText(w, r.secondaryCategory);
  w = PutShortText(w, r.primaryCategory);
  w = PutShortText(w, r.region);
  w = PutNumber(w, r.receivedTime);
  w = PutNumber(w, r.lastViewed);
  w = PutNumber(w, r.articleId);
  return PutNumber(w, r.flags);
}

// Removes what saves of path killed before their rename left beside it ("<name>.<pid>.<hex>.tmp"
// of a process that is gone); a save of a running program keeps its file.
void RemoveLeftoverSaves(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    char* after = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &after, 10);
    if (pid <= 0 || after == name.c_str() + prefix.size() || *after != '.') continue;
    if (pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

// Closes the last descriptor of a replaced index file away from the caller: freeing a large
// file's blocks takes milliseconds, and the store stays locked while it saves.
void CloseInBackground(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

}  // namespace

// What an index load carries from one piece of the file to the next.
struct CArticleStore::IndexLoad {
  bool legacy = false;
  bool headerRead = false;
  bool headerDamaged = false;
  bool empty = true;       // no byte seen yet
  uint8_t version = kIndexVersion;
  uint32_t loadTime = 0;   // the legacy file's received and viewed times
  size_t before = 0;       // bytes of the file before the current piece
  size_t recordNumber = 0;
  uint32_t highestId = 0;  // of the records kept
  Damage damage;
  std::vector<CArticleRecord*> loaded;
  // One per category kind: a value a kind's cache meets for the first time is new to that
  // kind's value list too.
  std::array<CategoryTextCache, kCategoryKindCount> caches;
};

size_t CArticleStore::ParseIndexPiece(IndexLoad& load, std::string_view bytes, bool atEnd) {
  if (!bytes.empty()) load.empty = false;
  ByteReader in(bytes);
  if (!load.legacy && !load.headerRead) {
    if (!atEnd && bytes.size() < 6) return 0;
    load.headerRead = true;
    uint8_t sort = 0;
    uint8_t reserved = 0;
    if (!in.U8(&load.version)) return cv::paths::kStopReading;
    if (load.version < kOldestIndexVersion || load.version > kIndexVersion) {
      // Read by a guess at its layout, every record of a later or foreign format would be wrong.
      load.damage = {"format version " + std::to_string(load.version) + " is not one this program reads (" +
                         std::to_string(kOldestIndexVersion) + " to " + std::to_string(kIndexVersion) + ")",
                     0};
      load.headerDamaged = true;
      return cv::paths::kStopReading;
    }
    if (in.U8(&sort)) sortMode_ = sort;
    for (int i = 0; i < 4; ++i) {
      if (!in.U8(&reserved)) {
        load.damage = {"header is cut short (" + std::to_string(bytes.size()) + " bytes)", 0};
        load.headerDamaged = true;
        return cv::paths::kStopReading;
      }
    }
  }
  const uint8_t version = load.version;
  while (in.Left() > 0) {
    const size_t start = in.Offset();
    const uint32_t idBefore = lastArticleId_;
    // The texts stay views into the piece until the record is known whole and kept.
    std::string_view fileName, title, author, secondary, primary, region;
    uint32_t receivedTime = 0, lastViewed = 0, articleId = 0, flags = 0;
    Damage damage;
    // The fields in their order; the first that is not whole ends the record.
    Field f = Field::kOk;
    const auto ok = [&f](Field result) {
      f = result;
      return result == Field::kOk;
    };
    if (load.legacy) {
      if (ok(ReadLongText(in, "file name", &fileName, &damage)) && ok(ReadLongText(in, "title", &title, &damage)) &&
          ok(ReadShortText(in, "author", &author, &damage)) &&
          ok(ReadShortText(in, "secondary category", &secondary, &damage)) &&
          ok(ReadNumber(in, "flags", &flags, &damage))) {
        receivedTime = load.loadTime;
        lastViewed = load.loadTime;
        articleId = lastArticleId_++;
      }
    } else if (ok(ReadLongText(in, "file name", &fileName, &damage)) &&
               ok(ReadLongText(in, "title", &title, &damage)) &&
               ok(ReadShortText(in, "author", &author, &damage)) &&
               ok(ReadShortText(in, "secondary category", &secondary, &damage)) &&
               (version < 4 || (ok(ReadShortText(in, "primary category", &primary, &damage)) &&
                                ok(ReadShortText(in, "region", &region, &damage)))) &&
               ok(ReadNumber(in, "received time", &receivedTime, &damage))) {
      if (version >= 5) {
        if (ok(ReadNumber(in, "last viewed", &lastViewed, &damage)) && lastViewed == 0) lastViewed = receivedTime;
      } else {
        lastViewed = receivedTime;
      }
      if (f == Field::kOk) {
        if (version >= 6)
          ok(ReadNumber(in, "article id", &articleId, &damage));
        else
          articleId = lastArticleId_++;
      }
      if (f == Field::kOk) ok(ReadNumber(in, "flags", &flags, &damage));
    }
    if (f == Field::kShort && !atEnd) {
      // The record goes on in the next piece: it is read again from its start then.
      lastArticleId_ = idBefore;
      load.before += start;
      return start;
    }
    ++load.recordNumber;
    if (f != Field::kOk) {
      damage.offset += load.before;
      load.damage = std::move(damage);
      return cv::paths::kStopReading;
    }
    if (!IsArticleFileName(fileName)) [[unlikely]] {
      load.damage = {"file name is not an article file name", load.before + start};
      return cv::paths::kStopReading;
    }
    if (!load.legacy && fileName.find(kDroppedNameMark) != std::string_view::npos) continue;
    CArticleRecord* r = pool_.Make();
    pool_.SetText(r->fileName, fileName);
    pool_.SetText(r->title, title);
    const auto value = [&](int kind, std::string_view text, CategoryText& field) {
      if (load.caches[static_cast<size_t>(kind)].Intern(text, &field)) values_[static_cast<size_t>(kind)].AddPending(field);
    };
    value(kCategoryAuthor, author, r->author);
    value(kCategorySecondary, secondary, r->secondaryCategory);
    value(kCategoryPrimary, primary, r->primaryCategory);
    value(kCategoryRegion, region, r->region);
    value(kCategoryNewsSource, SourcePartOfFileName(fileName), r->source);
    value(kCategoryYear, fileName.substr(0, 4), r->year);
    char dateText[10];
    value(kCategoryDate, std::string_view(dateText, DateTextFromFileName(fileName, dateText)), r->dateText);
    r->receivedTime = receivedTime;
    r->lastViewed = lastViewed;
    r->articleId = articleId;
    r->flags = flags;
    if (r->articleId > load.highestId) load.highestId = r->articleId;
    load.loaded.push_back(r);
    // The legacy file ends with the record whose title is empty.
    if (load.legacy && title.empty()) return cv::paths::kStopReading;
  }
  load.before += in.Offset();
  return in.Offset();
}

bool CArticleStore::FinishIndexLoad(IndexLoad& load, std::string* error) {
  const size_t kept = load.loaded.size();
  // The settings store can be younger than the index (a new profile, a restored articles folder):
  // numbering on from a counter below the loaded ids would give two articles one number, and the
  // publishing walk and the handheld transfer tell articles apart by it.
  if (kept > 0 && load.highestId > lastArticleId_) lastArticleId_ = load.highestId;
  AdoptLoaded(std::move(load.loaded));
  if (load.damage.what.empty()) return true;
  if (error)
    *error = load.headerDamaged ? load.damage.what : DescribeDamage(load.damage, load.recordNumber, kept);
  return false;
}

bool CArticleStore::ReadIndexV6(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  viewInOrder_ = false;
  IndexLoad load;
  pool_.Reserve(bytes.size() / kTypicalRecordBytes);
  pool_.ReserveText(bytes.size());
  ParseIndexPiece(load, bytes, true);
  return FinishIndexLoad(load, error);
}

bool CArticleStore::ReadLegacyIndex(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  viewInOrder_ = false;
  IndexLoad load;
  load.legacy = true;
  load.loadTime = static_cast<uint32_t>(Now());
  pool_.Reserve(bytes.size() / kTypicalRecordBytes);
  pool_.ReserveText(bytes.size());
  ParseIndexPiece(load, bytes, true);
  return FinishIndexLoad(load, error);
}

void CArticleStore::AdoptLoaded(std::vector<CArticleRecord*> loaded) {
  heldNamesValid_ = false;
  for (CategoryValueList& list : values_) list.SortPending();
  if (all_.IsEmpty() && view_.IsEmpty()) {
    // The usual load into an empty store: the list becomes all articles as it is.
    all_.Items() = std::move(loaded);
    auto& view = view_.Items();
    view.reserve(all_.Items().size());
    PrefaultForWrite(view.data(), view.capacity() * sizeof(CArticleRecord*));
    view = all_.Items();
    return;
  }
  all_.Reserve(static_cast<size_t>(all_.GetSize()) + loaded.size());
  view_.Reserve(static_cast<size_t>(view_.GetSize()) + loaded.size());
  for (CArticleRecord* r : loaded) {
    all_.Add(r);
    view_.Add(r);
  }
}

CArticleStore::IndexFileRead CArticleStore::ReadIndexFile(const std::filesystem::path& path, bool legacy,
                                                          std::string* error) {
  viewInOrder_ = false;
  IndexLoad load;
  load.legacy = legacy;
  load.loadTime = static_cast<uint32_t>(Now());
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (!ec && size <= kIndexFileSizeLimit) {
    pool_.Reserve(static_cast<size_t>(size / kTypicalRecordBytes));
    // The texts with their NULs never take more than the file: each has a length field of its own.
    pool_.ReserveText(static_cast<size_t>(size));
    load.loaded.reserve(static_cast<size_t>(size / kTypicalRecordBytes));
    PrefaultForWrite(load.loaded.data(), load.loaded.capacity() * sizeof(CArticleRecord*));
  }
  std::string cutShort;
  const auto outcome = cv::paths::ReadRegularFileInPieces(
      path, kIndexFileSizeLimit,
      [&](std::string_view piece, bool atEnd) { return ParseIndexPiece(load, piece, atEnd); }, error, &cutShort);
  if (outcome == cv::paths::ReadOutcome::kRefused) return IndexFileRead::kRefused;
  if (outcome == cv::paths::ReadOutcome::kMissing || load.empty) return IndexFileRead::kNothing;
  if (!cutShort.empty() && load.damage.what.empty()) {
    ++load.recordNumber;
    load.damage = {cutShort, load.before};
  }
  return FinishIndexLoad(load, error) ? IndexFileRead::kIntact : IndexFileRead::kDamaged;
}

int CArticleStore::LoadIndex(const std::filesystem::path& path, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error) error->clear();
  for (const std::string_view name : cv::engine::kPrimaryCategories) values_[kCategoryPrimary].AddSorted(name);
  if (settingsReadOnly_) {
    const auto usage = cv::reg::Key::Open(HKEY_LOCAL_MACHINE, kUsageKeyPath, false);
    registryArticleId_ = usage ? usage->GetDWord("lastArticleID") : std::nullopt;
    lastArticleId_ = registryArticleId_.value_or(0);
  } else {
    // Reading a missing value stores its default, so the registry holds what was read.
    CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    lastArticleId_ = usage.ReadDWord("lastArticleID", 0);
    registryArticleId_ = lastArticleId_;
  }

  const std::filesystem::path folder = articlesFolder_.empty() ? path.parent_path() : articlesFolder_;
  const std::filesystem::path legacy = folder / kLegacyIndexFileName;
  std::string why;
  // The index is read as it streams in; data.dat only when urlData.dat is missing or empty.
  std::filesystem::path source = path;
  IndexFileRead result = ReadIndexFile(path, false, &why);
  if (result == IndexFileRead::kNothing) {
    source = legacy;
    result = ReadIndexFile(legacy, true, &why);
    if (result == IndexFileRead::kIntact || result == IndexFileRead::kDamaged) sortMode_ = kSortNewestFirst;
  }
  const bool read = result == IndexFileRead::kIntact || result == IndexFileRead::kDamaged;
  if (result == IndexFileRead::kDamaged || result == IndexFileRead::kRefused) {
    // A refused file is not read, and the next save keeps it beside the new index.
    damagedFile_ = source;
    corpusKeepsAll_ = true;
    if (error) *error = read ? source.filename().string() + ": " + why : why;
  }
  if (read) {
    all_.SetSortMode(kSortNewestFirst);
    all_.Sort();
    view_.SetSortMode(sortMode_);
    if ((sortMode_ == kSortNewestFirst || sortMode_ == kSortNewestFirst0) && view_.GetSize() == all_.GetSize())
      view_.Items() = all_.Items();  // the same records in the same order: no second sort
    else
      view_.Sort();
    viewInOrder_ = true;
  }

  if (!settingsReadOnly_) {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    if (settings.ReadDWord("compactMode", 1) != 0) settings.WriteDWord("compactMode", 0);
  }
  return sortMode_;
}

void CArticleStore::SetSettingsReadOnly(bool readOnly) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settingsReadOnly_ = readOnly;
}

bool CArticleStore::SaveIndex(const std::filesystem::path& path, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error) error->clear();
  // Each new number reaches the registry when it is given out; the save writes the counter only
  // when it moved otherwise (ids given by the load of an older file), sparing a settings commit.
  if (!registryArticleId_ || *registryArticleId_ != lastArticleId_) {
    CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    if (usage.WriteDWord("lastArticleID", lastArticleId_)) registryArticleId_ = lastArticleId_;
  }

  // The records after a damaged place could not be read; keep the damaged file's bytes beside
  // the new index (a second name on the same file) rather than let the rename drop them.
  std::error_code ec;
  const std::filesystem::path legacy =
      (articlesFolder_.empty() ? path.parent_path() : articlesFolder_) / kLegacyIndexFileName;
  if (!damagedFile_.empty() && damagedFile_ == path && std::filesystem::exists(path, ec)) {
    std::filesystem::path kept = path;
    kept += ".damaged";
    std::filesystem::remove(kept, ec);
    std::filesystem::create_hard_link(path, kept, ec);
    if (ec) {
      ec.clear();
      std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (ec) {
      if (error) *error = "cannot keep the damaged index as " + kept.string() + ": " + ec.message();
      return false;
    }
  }

  // Written in pieces through one small buffer: a buffer the size of the file would be fresh
  // memory at every save, and filling it cost more than the write.
  cv::paths::AtomicFile file(path);
  // Held open across the rename, so that the rename only changes the name and the old blocks are
  // freed at this descriptor's close.
  const int replaced = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  std::unique_ptr<char[]> buffer(new char[kSavePieceBytes + kLargestRecordBytes]);
  char* const start = buffer.get();
  char* w = start;
  *w++ = static_cast<char>(kIndexVersion);
  *w++ = static_cast<char>(view_.GetSortMode());
  w = static_cast<char*>(std::memset(w, 0, 4)) + 4;
  bool ok = file.IsOpen();
  for (const CArticleRecord* r : all_) {
    w = PutRecord(w, *r);
    if (static_cast<size_t>(w - start) >= kSavePieceBytes) {
      ok = file.Append(start, static_cast<size_t>(w - start));
      w = start;
      if (!ok) break;
    }
  }
  ok = ok && file.Append(start, static_cast<size_t>(w - start)) && file.Commit();
  if (replaced >= 0) CloseInBackground(replaced);
  if (!ok) {
    if (error) *error = "cannot write " + path.string() + ": " + file.Error();
    return false;
  }
  if (!damagedFile_.empty() && damagedFile_ == legacy) {
    std::filesystem::path kept = legacy;
    kept += ".damaged";
    std::filesystem::rename(legacy, kept, ec);
  } else {
    std::filesystem::remove(legacy, ec);
  }
  damagedFile_.clear();
  RemoveLeftoverSaves(path);
  return true;
}

}  // namespace cv::store
