// The article index file urlData.dat (and the older data.dat): load of every version, save of the current one.
#include <array>
#include <cstring>
#include <vector>
#include <system_error>

#include "engine/CategoryMapping.h"
#include "platform/paths.h"
#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"

namespace {

constexpr uint8_t kIndexVersion = 6;
constexpr uint32_t kLongTextLimit = 10000;  // a u32 length at or above this is damage
constexpr size_t kShortTextLimit = 255;     // a u8 length
// A record of the benchmark's stores takes about 180 bytes; a lower guess only reserves more.
constexpr size_t kTypicalRecordBytes = 128;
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
  bool Bytes(size_t n, std::string* out) {
    if (Left() < n) return false;
    out->assign(bytes_.data() + pos_, n);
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

bool ReadLongText(ByteReader& in, const char* field, std::string* out, Damage* damage) {
  const size_t at = in.Offset();
  uint32_t n = 0;
  if (!in.U32(&n)) {
    *damage = {std::string(field) + " length is cut short", at};
    return false;
  }
  if (n >= kLongTextLimit) {
    *damage = {std::string(field) + " length " + std::to_string(n) + " is 10000 or more", at};
    return false;
  }
  if (!in.Bytes(n, out)) {
    *damage = {std::string(field) + " is cut short", at};
    return false;
  }
  return true;
}

bool ReadShortText(ByteReader& in, const char* field, std::string* out, Damage* damage) {
  const size_t at = in.Offset();
  uint8_t n = 0;
  if (!in.U8(&n) || !in.Bytes(n, out)) {
    *damage = {std::string(field) + " is cut short", at};
    return false;
  }
  return true;
}

// A number field is a length byte of 4 and the number; another length is taken as damage,
// since the bytes after it could not be told apart from the next field.
bool ReadNumber(ByteReader& in, const char* field, uint32_t* out, Damage* damage) {
  const size_t at = in.Offset();
  uint8_t n = 0;
  if (!in.U8(&n)) {
    *damage = {std::string(field) + " is cut short", at};
    return false;
  }
  if (n != 4) {
    *damage = {std::string(field) + " has length " + std::to_string(n) + " instead of 4", at};
    return false;
  }
  if (!in.U32(out)) {
    *damage = {std::string(field) + " is cut short", at};
    return false;
  }
  return true;
}

// The next record's file-name length: true to go on; false at the clean end of the file or
// (with damage set) when only part of the length is there.
bool NextRecordStarts(ByteReader& in, Damage* damage) {
  if (in.Left() == 0) return false;
  if (in.Left() < 4) {
    *damage = {"file name length is cut short", in.Offset()};
    return false;
  }
  return true;
}

std::string DescribeDamage(const Damage& d, size_t recordNumber, size_t kept) {
  return "damaged at byte " + std::to_string(d.offset) + " in record " + std::to_string(recordNumber) + ": " +
         d.what + "; the " + std::to_string(kept) + " records before it were kept";
}

void PutU32(std::string& out, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(b, 4);
}

// Texts too long for their length field are cut, so that the reader never stops at them and
// drops every later record.
void PutLongText(std::string& out, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), kLongTextLimit - 1);
  PutU32(out, static_cast<uint32_t>(n));
  out.append(text, 0, n);
}

void PutShortText(std::string& out, const std::string& text) {
  const size_t n = std::min(text.size(), kShortTextLimit);
  out.push_back(static_cast<char>(n));
  out.append(text, 0, n);
}

void PutNumber(std::string& out, uint32_t v) {
  out.push_back(4);
  PutU32(out, v);
}

}  // namespace

BOOL CArticleStore::ReadIndexV6(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  viewInOrder_ = FALSE;
  ByteReader in(bytes);
  uint8_t version = 0;
  uint8_t sort = 0;
  std::string reserved;
  if (!in.U8(&version)) return TRUE;
  if (in.U8(&sort)) sortMode_ = sort;
  if (!in.Bytes(4, &reserved)) {
    if (error) *error = "header is cut short (" + std::to_string(bytes.size()) + " bytes)";
    return FALSE;
  }

  size_t recordNumber = 0;
  std::vector<std::unique_ptr<CArticleRecord>> loaded;
  loaded.reserve(bytes.size() / kTypicalRecordBytes);
  Damage damage;
  while (NextRecordStarts(in, &damage)) {
    ++recordNumber;
    auto r = std::make_unique<CArticleRecord>();
    if (!ReadLongText(in, "file name", &r->fileName, &damage)) break;
    r->DeriveFromFileName();
    if (!ReadLongText(in, "title", &r->title, &damage)) break;
    if (!ReadShortText(in, "author", &r->author, &damage)) break;
    if (!ReadShortText(in, "secondary category", &r->secondaryCategory, &damage)) break;
    if (version >= 4) {
      if (!ReadShortText(in, "primary category", &r->primaryCategory, &damage)) break;
      if (!ReadShortText(in, "region", &r->region, &damage)) break;
    }
    if (!ReadNumber(in, "received time", &r->receivedTime, &damage)) break;
    if (version >= 5) {
      if (!ReadNumber(in, "last viewed", &r->lastViewed, &damage)) break;
      if (r->lastViewed == 0) r->lastViewed = r->receivedTime;
    } else {
      r->lastViewed = r->receivedTime;
    }
    if (version >= 6) {
      if (!ReadNumber(in, "article id", &r->articleId, &damage)) break;
    } else {
      r->articleId = lastArticleId_++;
    }
    if (!ReadNumber(in, "flags", &r->flags, &damage)) break;

    if (r->fileName.find(kDroppedNameMark) != std::string::npos) continue;
    AddPendingValues(*r);
    loaded.push_back(std::move(r));
  }
  const size_t kept = loaded.size();
  AdoptLoaded(loaded);
  if (damage.what.empty()) return TRUE;
  if (error) *error = DescribeDamage(damage, recordNumber, kept);
  return FALSE;
}

BOOL CArticleStore::ReadLegacyIndex(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  viewInOrder_ = FALSE;
  ByteReader in(bytes);
  const uint32_t loadTime = static_cast<uint32_t>(Now());
  size_t recordNumber = 0;
  std::vector<std::unique_ptr<CArticleRecord>> loaded;
  loaded.reserve(bytes.size() / kTypicalRecordBytes);
  Damage damage;
  while (NextRecordStarts(in, &damage)) {
    ++recordNumber;
    auto r = std::make_unique<CArticleRecord>();
    if (!ReadLongText(in, "file name", &r->fileName, &damage)) break;
    r->DeriveFromFileName();
    if (!ReadLongText(in, "title", &r->title, &damage)) break;
    if (!ReadShortText(in, "author", &r->author, &damage)) break;
    if (!ReadShortText(in, "secondary category", &r->secondaryCategory, &damage)) break;
    if (!ReadNumber(in, "flags", &r->flags, &damage)) break;
    r->receivedTime = loadTime;
    r->lastViewed = loadTime;
    r->articleId = lastArticleId_++;
    const bool last = r->title.empty();
    AddPendingValues(*r);
    loaded.push_back(std::move(r));
    if (last) break;
  }
  const size_t kept = loaded.size();
  AdoptLoaded(loaded);
  if (damage.what.empty()) return TRUE;
  if (error) *error = DescribeDamage(damage, recordNumber, kept);
  return FALSE;
}

void CArticleStore::AddPendingValues(const CArticleRecord& r) {
  // Called while the record is fresh in the cache.
  for (int kind = 0; kind < kCategoryKindCount; ++kind) values_[static_cast<size_t>(kind)].AddPending(r.KindValue(kind));
}

void CArticleStore::AdoptLoaded(std::vector<std::unique_ptr<CArticleRecord>>& loaded) {
  owned_.reserve(owned_.size() + loaded.size());
  all_.Reserve(static_cast<size_t>(all_.GetSize()) + loaded.size());
  view_.Reserve(static_cast<size_t>(view_.GetSize()) + loaded.size());
  for (CategoryValueList& list : values_) list.SortPending();
  for (auto& r : loaded) {
    CArticleRecord* raw = Adopt(std::move(r));
    all_.Add(raw);
    view_.Add(raw);
  }
  loaded.clear();
}

int CArticleStore::LoadIndex(const std::filesystem::path& path, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error) error->clear();
  for (const std::string_view name : cv::engine::kPrimaryCategories) values_[kCategoryPrimary].AddSorted(name);
  if (settingsReadOnly_) {
    const auto usage = cv::reg::Key::Open(HKEY_LOCAL_MACHINE, kUsageKeyPath, false);
    lastArticleId_ = usage ? usage->GetDWord("lastArticleID").value_or(0) : 0;
  } else {
    CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    lastArticleId_ = usage.ReadDWord("lastArticleID", 0);
  }

  const std::filesystem::path folder = articlesFolder_.empty() ? path.parent_path() : articlesFolder_;
  const std::filesystem::path legacy = folder / kLegacyIndexFileName;
  std::string bytes;
  std::string damage;
  bool read = false;
  bool intact = true;
  std::filesystem::path source;
  using cv::paths::ReadOutcome;
  const ReadOutcome index = cv::paths::ReadRegularFile(path, kIndexFileSizeLimit, &bytes, &damage);
  if (index == ReadOutcome::kRefused) {
    // Nothing is read, and the next save keeps what is there beside the new index.
    source = path;
    intact = false;
  } else if (index == ReadOutcome::kRead && !bytes.empty()) {
    source = path;
    intact = ReadIndexV6(bytes, &damage);
    read = true;
  } else {
    const ReadOutcome old = cv::paths::ReadRegularFile(legacy, kIndexFileSizeLimit, &bytes, &damage);
    if (old == ReadOutcome::kRefused) {
      source = legacy;
      intact = false;
    } else if (old == ReadOutcome::kRead) {
      source = legacy;
      intact = ReadLegacyIndex(bytes, &damage);
      sortMode_ = kSortNewestFirst;
      read = true;
    }
  }
  if (!intact) {
    damagedFile_ = source;
    if (error) *error = read ? source.filename().string() + ": " + damage : damage;
  }
  if (read) {
    all_.SetSortMode(kSortNewestFirst);
    all_.Sort();
    view_.SetSortMode(sortMode_);
    view_.Sort();
    viewInOrder_ = TRUE;
  }

  if (!settingsReadOnly_) {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    if (settings.ReadDWord("compactMode", 1) != 0) settings.WriteDWord("compactMode", 0);
  }
  return sortMode_;
}

void CArticleStore::SetSettingsReadOnly(BOOL readOnly) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settingsReadOnly_ = readOnly;
}

BOOL CArticleStore::SaveIndex(const std::filesystem::path& path, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error) error->clear();
  {
    CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    usage.WriteDWord("lastArticleID", lastArticleId_);
  }

  std::string out;
  out.reserve(6 + static_cast<size_t>(all_.GetSize()) * 160);
  out.push_back(static_cast<char>(kIndexVersion));
  out.push_back(static_cast<char>(view_.GetSortMode()));
  out.append(4, '\0');
  for (const CArticleRecord* r : all_) {
    PutLongText(out, r->fileName);
    PutLongText(out, r->title);
    PutShortText(out, r->author);
    PutShortText(out, r->secondaryCategory);
    PutShortText(out, r->primaryCategory);
    PutShortText(out, r->region);
    PutNumber(out, r->receivedTime);
    PutNumber(out, r->lastViewed);
    PutNumber(out, r->articleId);
    PutNumber(out, r->flags);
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
      return FALSE;
    }
  }

  std::string why;
  if (!cv::paths::WriteFileAtomic(path, out, &why)) {
    if (error) *error = "cannot write " + path.string() + ": " + why;
    return FALSE;
  }
  if (!damagedFile_.empty() && damagedFile_ == legacy) {
    std::filesystem::path kept = legacy;
    kept += ".damaged";
    std::filesystem::rename(legacy, kept, ec);
  } else {
    std::filesystem::remove(legacy, ec);
  }
  damagedFile_.clear();
  return TRUE;
}
