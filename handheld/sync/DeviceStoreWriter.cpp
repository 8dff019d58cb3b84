// CDeviceStoreWriter: opening the store, articles with their lookups and sort keys, deletions, read flags.
#include "handheld/sync/DeviceStoreWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "handheld/sync/ArticleDbFormat.h"
#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

using cedb::CEOID;
using cedb::Database;
using cedb::PropVal;

namespace {

int Win32FromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR: return 3;     // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EROFS: return 5;       // ERROR_ACCESS_DENIED
    case EEXIST: return 183;    // ERROR_ALREADY_EXISTS
    case ENOSPC: return 112;    // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;
    default: return kErrInternal;
  }
}

// Creates one folder level; an existing folder is no failure.
int MakeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return 3;
  if (::mkdir(folder.c_str(), 0755) == 0) return 0;
  int code = Win32FromErrno(errno);
  return code == 183 ? 0 : code;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

const PropVal* Find(const std::vector<PropVal>& props, uint32_t id) {
  for (const PropVal& p : props)
    if (p.propid == id && p.Present()) return &p;
  return nullptr;
}

}  // namespace

CDeviceStoreWriter::CDeviceStoreWriter(DeviceRoot device) : device_(std::move(device)) {}

CDeviceStoreWriter::~CDeviceStoreWriter() { Close(); }

std::filesystem::path CDeviceStoreWriter::Folder(const std::filesystem::path& folder, const std::string& name) const {
  return folder.empty() ? std::filesystem::path() : device_.Child(folder, name);
}

int CDeviceStoreWriter::Open(std::u16string_view dataRoot) {
  Close();
  rootFolder_ = device_.Resolve(rapi::Utf16ToUtf8(dataRoot));
  volumeFile_ = Folder(rootFolder_, db::kVolumeFile);
  amlFolder_ = Folder(rootFolder_, db::kAmlFolder);
  imagesFolder_ = Folder(rootFolder_, db::kImagesFolder);
  iconsFolder_ = Folder(rootFolder_, db::kIconsFolder);
  logosFolder_ = Folder(rootFolder_, db::kLogosFolder);
  if (rootFolder_.empty() || rootFolder_ == device_.Folder()) return 3;
  for (const auto* folder : {&rootFolder_, &amlFolder_, &imagesFolder_, &iconsFolder_, &logosFolder_}) {
    int code = MakeFolder(*folder);
    if (code) return code;
  }
  int code = cedb::Volume::Mount(volumeFile_, cedb::OPEN_ALWAYS, volume_);
  if (code) return code;

  using cedb::SortOrder;
  const SortOrder byText{db::kLookupKeyText, db::kSortFlags};
  struct Table {
    const char* name;
    std::unique_ptr<Database>* handle;
    std::vector<SortOrder> sorts;
    uint32_t sortProp;
  };
  const Table tables[] = {
      {db::kCVDb, &cvDb_, {{db::kTitle, db::kSortFlags}}, db::kTitle},
      {db::kDeletedDB, &deletedDb_, {}, 0},
      {db::kDateDB, &dateDb_, {{db::kLookupKeyNumber, db::kSortFlags}}, 0},
      {db::kAuthorDB, &authorDb_, {byText}, 0},
      {db::kSrcDB, &srcDb_, {byText}, 0},
      {db::kPCatDB, &pcatDb_, {byText}, 0},
      {db::kSCatDB, &scatDb_, {byText}, 0},
      {db::kRegion, &regionDb_, {byText}, 0},
      {db::kExSort1,
       &exSort1_,
       {{db::kSortBySource, db::kSortFlags},
        {db::kSortByCategory, db::kSortFlags},
        {db::kSortByReceived, db::kSortFlags},
        {db::kSortByArticleDate, db::kSortFlags}},
       0},
      {db::kExSort2, &exSort2_, {{db::kCascadeKey, db::kSortFlags}}, 0},
      {db::kConfig, &config_, {}, 0},
  };
  for (const Table& table : tables) {
    code = OpenOrCreateDatabase(table.name, *table.handle, table.sorts, table.sortProp);
    if (code) {
      Close();
      return code;
    }
  }
  return 0;
}

int CDeviceStoreWriter::OpenOrCreateDatabase(const char* name, std::unique_ptr<Database>& handle,
                                             const std::vector<cedb::SortOrder>& sortOrders, cedb::CEPROPID sortProp) {
  if (!volume_) return kErrInternal;
  int code = Database::Open(*volume_, name, sortProp, cedb::CEDB_AUTOINCREMENT, handle);
  if (code == 0) return 0;
  if (code == kErrNotEnoughMemory) return code;
  cedb::DatabaseInfo info;
  info.name = name;
  info.type = 0;
  info.sortOrders.assign(sortOrders.begin(), sortOrders.begin() + std::min(sortOrders.size(), cedb::kMaxSortOrders));
  CEOID oid = 0;
  code = volume_->CreateDatabase(info, oid);
  if (code) return code;
  return Database::OpenByOid(*volume_, oid, sortProp, cedb::CEDB_AUTOINCREMENT, handle);
}

void CDeviceStoreWriter::Close() {
  for (auto* handle : {&dateDb_, &authorDb_, &srcDb_, &pcatDb_, &scatDb_, &regionDb_, &exSort1_, &exSort2_, &config_,
                       &cvDb_, &deletedDb_})
    handle->reset();
  DiscardImageFile();
  DiscardLogoFile();
  volume_.reset();
}

std::u16string CDeviceStoreWriter::MakeDescendingKey(uint32_t value, std::u16string_view title) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", ~value);
  return rapi::Utf8ToUtf16(text) + std::u16string(title);
}

std::u16string CDeviceStoreWriter::MakeCascadeKey(uint32_t readTime, uint32_t receivedDate, std::u16string_view title) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X%08X", readTime, ~receivedDate);
  return rapi::Utf8ToUtf16(text) + std::u16string(title);
}

CEOID CDeviceStoreWriter::FindLookupRecord(Database& db, const PropVal& key) {
  const bool text = cedb::PropType(key.propid) == cedb::CEVT_LPWSTR;
  if (db.SeekFirst() != 0) return 0;
  std::vector<PropVal> props;
  CEOID oid = 0;
  while (db.Read(props, &oid, {key.propid}) == 0) {
    if (!props[0].Present()) continue;
    int order = text ? cedb::CompareNoCase(props[0].str, key.str)
                     : (props[0].num == key.num ? 0 : (props[0].num < key.num ? -1 : 1));
    if (order == 0) return oid;
    if (order > 0) break;
  }
  return 0;
}

bool CDeviceStoreWriter::ChangeLookupCount(Database& db, CEOID record, bool up) {
  if (record == 0 || db.SeekToOid(record) != 0) return false;
  std::vector<PropVal> props;
  if (db.Read(props, nullptr, {db::kLookupCount}) != 0) return false;
  uint32_t count = props[0].Present() ? props[0].num : 0;
  if (up)
    ++count;
  else if (count > 0)
    --count;
  if (count != 0) return db.Write(record, {PropVal::Number(db::kLookupCount, count)}) == 0;
  return db.Delete(record) == 0;
}

CEOID CDeviceStoreWriter::AddLookupReference(Database& db, const PropVal& key, const PropVal* extra) {
  CEOID found = FindLookupRecord(db, key);
  if (found) return ChangeLookupCount(db, found, true) ? found : 0;
  std::vector<PropVal> props{key, PropVal::Number(db::kLookupCount, 1)};
  if (extra) props.push_back(*extra);
  CEOID oid = 0;
  return db.Write(0, props, &oid) == 0 ? oid : 0;
}

int CDeviceStoreWriter::InsertArticle(const DeviceArticle& a) {
  if (a.title.empty() || !volume_ || !cvDb_) return kErrInternal;
  cedb::Volume::Transaction transaction(*volume_);
  if (!transaction.Active()) return kErrInternal;

  std::vector<PropVal> props{PropVal::Text(db::kTitle, a.title), PropVal::Number(db::kArticleId, a.articleId),
                             PropVal::Number(db::kReadFlag, a.readFlag), PropVal::Number(db::kReadTime, a.readTime)};
  if (!a.iconName.empty()) props.push_back(PropVal::Text(db::kIconName, a.iconName));
  if (!a.logoName.empty()) props.push_back(PropVal::Text(db::kLogoName, a.logoName));
  if (a.receivedDate) props.push_back(PropVal::Number(db::kReceivedDate, a.receivedDate));
  if (a.articleDate) {
    props.push_back(PropVal::Number(db::kArticleDate, a.articleDate));
    if (CEOID ref = AddLookupReference(*dateDb_, PropVal::Number(db::kLookupKeyNumber, a.articleDate)))
      props.push_back(PropVal::Number(db::kDateRef, ref));
  }
  const PropVal logo = PropVal::Text(db::kSourceLogoName, a.logoName);
  struct Lookup {
    const std::u16string& text;
    Database* db;
    uint32_t ref;
    const PropVal* extra;
  };
  const Lookup lookups[] = {{a.author, authorDb_.get(), db::kAuthorRef, nullptr},
                            {a.source, srcDb_.get(), db::kSourceRef, &logo},
                            {a.primaryCategory, pcatDb_.get(), db::kPrimaryCategoryRef, nullptr},
                            {a.secondaryCategory, scatDb_.get(), db::kSecondaryCategoryRef, nullptr},
                            {a.region, regionDb_.get(), db::kRegionRef, nullptr}};
  for (const Lookup& l : lookups) {
    if (l.text.empty()) continue;
    if (CEOID ref = AddLookupReference(*l.db, PropVal::Text(db::kLookupKeyText, l.text), l.extra))
      props.push_back(PropVal::Number(l.ref, ref));
  }

  CEOID record = 0;
  if (cvDb_->Write(0, props, &record) != 0) return kErrInternal;

  std::vector<PropVal> sort1{PropVal::Number(db::kSortRecordRef, record)};
  if (!a.source.empty()) sort1.push_back(PropVal::Text(db::kSortBySource, a.source + a.title));
  if (!a.primaryCategory.empty()) sort1.push_back(PropVal::Text(db::kSortByCategory, a.primaryCategory + a.title));
  sort1.push_back(PropVal::Text(db::kSortByReceived, MakeDescendingKey(a.receivedDate, a.title)));
  sort1.push_back(PropVal::Text(db::kSortByArticleDate, MakeDescendingKey(a.articleDate, a.title)));
  CEOID sort1Record = 0, sort2Record = 0;
  if (exSort1_->Write(0, sort1, &sort1Record) != 0) return kErrInternal;
  std::vector<PropVal> sort2{PropVal::Number(db::kSortRecordRef, record),
                             PropVal::Text(db::kCascadeKey, MakeCascadeKey(a.readTime, a.receivedDate, a.title))};
  if (exSort2_->Write(0, sort2, &sort2Record) != 0) return kErrInternal;
  if (cvDb_->Write(record, {PropVal::Number(db::kExSort1Ref, sort1Record), PropVal::Number(db::kExSort2Ref, sort2Record)}) != 0)
    return kErrInternal;
  return transaction.Commit() ? 0 : kErrInternal;
}

int CDeviceStoreWriter::StoreArticle(const DeviceArticle& article, std::string_view body) {
  if (!volume_) return kErrInternal;
  cedb::Volume::Transaction transaction(*volume_);
  if (!transaction.Active()) return kErrInternal;
  int code = InsertArticle(article);
  if (code) return code;
  if (!WriteArticleBody(article.articleId, body)) return kErrInternal;
  if (!transaction.Commit()) {
    std::error_code ec;
    std::filesystem::remove(BodyFile(article.articleId), ec);
    return kErrInternal;
  }
  return 0;
}

int CDeviceStoreWriter::DeleteArticleRecord(CEOID record, const std::vector<PropVal>& props) {
  int code = cvDb_->Delete(record);
  if (code) return code;
  const std::pair<uint32_t, Database*> lookups[] = {{db::kDateRef, dateDb_.get()},
                                                    {db::kAuthorRef, authorDb_.get()},
                                                    {db::kSourceRef, srcDb_.get()},
                                                    {db::kPrimaryCategoryRef, pcatDb_.get()},
                                                    {db::kSecondaryCategoryRef, scatDb_.get()},
                                                    {db::kRegionRef, regionDb_.get()}};
  for (const auto& [ref, db] : lookups)
    if (const PropVal* p = Find(props, ref)) ChangeLookupCount(*db, p->num, false);
  // A record without sort records (possible only in a volume written by an older writer) has
  // nothing more to delete; that is no reason to stop deleting the other articles.
  if (const PropVal* p = Find(props, db::kExSort1Ref)) {
    code = exSort1_->Delete(p->num);
    if (code && code != cedb::kErrFileNotFound) return code;
  }
  if (const PropVal* p = Find(props, db::kExSort2Ref)) {
    code = exSort2_->Delete(p->num);
    if (code && code != cedb::kErrFileNotFound) return code;
  }
  return 0;
}

int CDeviceStoreWriter::DeleteArticles(std::vector<uint32_t>& ids) {
  if (!cvDb_) return kErrInternal;
  int code = cvDb_->SeekFirst();
  if (code) return code;
  const std::vector<uint32_t> wanted{db::kArticleId,         db::kAuthorRef, db::kSourceRef,  db::kPrimaryCategoryRef,
                                     db::kSecondaryCategoryRef, db::kRegionRef, db::kDateRef, db::kExSort1Ref,
                                     db::kExSort2Ref};
  std::vector<PropVal> props;
  CEOID record = 0;
  while (!ids.empty() && cvDb_->Read(props, &record, wanted) == 0) {
    if (!props[0].Present()) continue;
    uint32_t id = props[0].num;
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) continue;
    {
      cedb::Volume::Transaction transaction(*volume_);
      if (!transaction.Active()) return kErrInternal;
      code = DeleteArticleRecord(record, props);
      if (code) return code;
      if (!transaction.Commit()) return kErrInternal;
    }
    std::error_code ec;
    std::filesystem::remove(BodyFile(id), ec);
    for (const auto& picture : paths::FindFiles(imagesFolder_, Hex(id) + "_*")) std::filesystem::remove(picture, ec);
    ids.erase(it);
  }
  return 0;
}

bool CDeviceStoreWriter::ApplyReadFlags(const std::vector<DeviceReadEntry>& entries) {
  if (!cvDb_ || cvDb_->SeekFirst() != 0) return false;
  const std::vector<uint32_t> wanted{db::kArticleId, db::kReadFlag, db::kExSort2Ref, db::kReceivedDate, db::kReadTime,
                                     db::kTitle};
  std::vector<PropVal> props;
  CEOID record = 0;
  while (cvDb_->Read(props, &record, wanted) == 0) {
    const PropVal &id = props[0], &flag = props[1], &sort2 = props[2], &received = props[3], &readTime = props[4],
                  &title = props[5];
    if (!id.Present()) continue;
    // Read flags compare as flags: the desktop sends the masked bit of its bitmap.
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const DeviceReadEntry& e) {
      return e.articleId == id.num && flag.Present() &&
             ((flag.num != 0) != (e.readValue != 0) || !readTime.Present() || readTime.num < e.readTime);
    });
    if (entry == entries.end() || !sort2.Present() || !title.Present()) continue;
    cedb::Volume::Transaction transaction(*volume_);
    if (!transaction.Active()) continue;
    if (cvDb_->Write(record, {PropVal::Number(db::kReadFlag, entry->readValue ? 1 : 0),
                              PropVal::Number(db::kReadTime, entry->readTime)}) != 0)
      continue;
    std::u16string key = received.Present() ? MakeCascadeKey(entry->readTime, received.num, title.str)
                                            : MakeCascadeKey(entry->readTime, 0xFFFFFFFF, title.str);
    if (exSort2_->Write(sort2.num, {PropVal::Text(db::kCascadeKey, key)}) != 0) continue;
    transaction.Commit();
  }
  return true;
}

int CDeviceStoreWriter::GetUserDeletedIds(std::vector<uint32_t>& ids) {
  ids.clear();
  if (!deletedDb_) return kErrInternal;
  int code = deletedDb_->SeekFirst();
  if (code) return code;
  std::vector<PropVal> props;
  while (deletedDb_->Read(props, nullptr, {db::kDeletedArticleId}) == 0)
    if (props[0].Present()) ids.push_back(props[0].num);
  return 0;
}

int CDeviceStoreWriter::ClearUserDeleted() {
  if (!deletedDb_) return kErrInternal;
  int code = deletedDb_->SeekFirst();
  if (code) return code;
  std::vector<CEOID> records;
  std::vector<PropVal> props;
  CEOID record = 0;
  while (deletedDb_->Read(props, &record, {db::kDeletedArticleId}) == 0) records.push_back(record);
  cedb::Volume::Transaction transaction(*volume_);
  for (CEOID oid : records) {
    code = deletedDb_->Delete(oid);
    if (code) return code;
  }
  return transaction.Commit() ? 0 : kErrInternal;
}

bool CDeviceStoreWriter::BeginIdScan() { return cvDb_ && cvDb_->SeekFirst() == 0; }

bool CDeviceStoreWriter::ReadNextIdEntry(uint32_t& id, uint32_t& readTime, uint32_t& readFlag) {
  std::vector<PropVal> props;
  if (!cvDb_ || cvDb_->Read(props, nullptr, {db::kArticleId, db::kReadTime, db::kReadFlag}) != 0) return false;
  if (!props[0].Present()) return false;
  id = props[0].num;
  readTime = props[1].Present() ? props[1].num : 0;
  readFlag = props[2].Present() ? props[2].num : 0;
  return true;
}

bool CDeviceStoreWriter::SetSortMode(uint32_t mode) {
  if (!config_) return false;
  CEOID first = 0;
  if (config_->SeekFirst(&first) != 0) first = 0;
  return config_->Write(first, {PropVal::Number(db::kSortMode, mode)}) == 0;
}

}  // namespace cv::handheld
