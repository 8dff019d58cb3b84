// CDeviceStoreWriter: opening the store, articles with their lookups and sort keys, deletions, read flags.
#include "handheld/sync/DeviceStoreWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "handheld/sync/ArticleDbFormat.h"
#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

using cedb::CEOID;
using cedb::Database;
using cedb::PropVal;

namespace {

// Keeps articles as records of a mounted volume: an article record, two sort records that point
// back at it, and lookup records shared between articles and counted by use. Open must succeed
// before anything else works. The methods that change articles join the caller's batch or run one
// of their own, and inside it each article gets a nested transaction, so that a failure takes back
// that article alone. What was read of the lookup tables and article ids is cached in memory and
// must be forgotten whenever a rollback or a batch boundary could make it differ from the volume.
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
  // A plain file of that name gives EEXIST as well and passes here; the next step inside it,
  // creating a child or opening it as a directory, then fails.
  return code == 183 ? 0 : code;
}

// Upper case without leading zeros, the same form in which article bodies are named: 74 gives
// "4A". Deletion finds an article's files only while both forms agree.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// The result points into props and is good only while that vector is unchanged; a property that is
// listed but not present counts as missing.
const PropVal* Find(const std::vector<PropVal>& props, uint32_t id) {
  for (const PropVal& p : props)
    if (p.propid == id && p.Present()) return &p;
  return nullptr;
}

}  // namespace

CDeviceStoreWriter::CDeviceStoreWriter(DeviceRoot device) : device_(std::move(device)) {}

CDeviceStoreWriter::~CDeviceStoreWriter() { Close(); }

int CDeviceStoreWriter::Open(std::u16string_view dataRoot) {
  Close();
  // The root and its four folders are resolved once; every file operation after this works
  // relative to the folders' descriptors with plain names.
  rootFolder_ = device_.Resolve(rapi::Utf16ToUtf8(dataRoot));
  // The data root must lie below the device folder; the device folder itself is refused. Nothing
  // has been opened yet, so this return and the next need no Close.
  if (rootFolder_.empty() || rootFolder_ == device_.Folder()) return 3;
  // Only the last level is created. If the parent is missing, mkdir reports ENOENT and Open
  // returns 3.
  int code = MakeFolder(rootFolder_);
  if (code) return code;
  const std::pair<DeviceFolder*, const char*> folders[] = {
      {&aml_, db::kAmlFolder}, {&images_, db::kImagesFolder}, {&icons_, db::kIconsFolder}, {&logos_, db::kLogosFolder}};
  for (const auto& [folder, name] : folders) {
    std::filesystem::path path = device_.Child(rootFolder_, name);
    code = MakeFolder(path);
    if (code == 0 && !folder->Open(path)) code = Win32FromErrno(errno);
    if (code) {
      Close();
      return code;
    }
  }
  std::filesystem::path volumeFile = device_.Child(rootFolder_, db::kVolumeFile);
  if (volumeFile.empty()) {
    Close();
    return 5;
  }
  code = cedb::Volume::Mount(volumeFile, cedb::OPEN_ALWAYS, volume_);
  if (code) {
    Close();
    return code;
  }

  // A new volume gets its databases in one transaction: one wait for the disk, not eleven.
  std::unique_ptr<cedb::Volume::Transaction> creating;
  for (const db::ArticleTable& table : db::ArticleTables()) {
    CEOID existing = 0;
    // The transaction starts at the first table that is missing and covers all tables after it,
    // which are then no longer looked up here. A volume that has all its tables starts none.
    if (!creating && volume_->FindDatabase(table.name, existing) != 0) {
      creating = std::make_unique<cedb::Volume::Transaction>(*volume_);
      if (!creating->Active()) code = kErrInternal;
    }
    if (code == 0) code = db::OpenOrCreateTable(*volume_, table, dbs_);
    if (code) {
      // The transaction refers to the volume that Close destroys, so it has to go first.
      creating.reset();
      Close();
      return code;
    }
  }
  if (creating && !creating->Commit()) {
    creating.reset();
    Close();
    return kErrInternal;
  }
  return 0;
}

// The order matters. Unfinished files and the batch's temporary files are unlinked through the
// folder descriptors, so the folders close last, and the batch's transaction needs the volume, so
// it ends before the volume is released. An open batch is taken back, not committed.
void CDeviceStoreWriter::Close() {
  DiscardImageFile();
  DiscardLogoFile();
  if (batch_) AbortBatch();
  dbs_.CloseAll();
  volume_.reset();
  for (DeviceFolder* folder : {&aml_, &images_, &icons_, &logos_}) folder->Close();
}

// The complement in eight fixed digits makes an ascending text order run from the newest to the
// oldest: 1 becomes FFFFFFFE and 2 becomes FFFFFFFD, so 2 comes first. A value of 0 gives FFFFFFFF
// and sorts last; equal values are ordered by title.
std::u16string CDeviceStoreWriter::MakeDescendingKey(uint32_t value, std::u16string_view title) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", ~value);
  return rapi::Utf8ToUtf16(text) + std::u16string(title);
}

// Read time ascends and the received date descends within it. Read time 0 with received date 1
// gives "00000000FFFFFFFE" before the title, so articles with read time 0 lead the list, the
// latest received first.
std::u16string CDeviceStoreWriter::MakeCascadeKey(uint32_t readTime, uint32_t receivedDate, std::u16string_view title) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X%08X", readTime, ~receivedDate);
  return rapi::Utf8ToUtf16(text) + std::u16string(title);
}

// Both caches are filled again from the tables on next use. References obtained earlier from
// IndexOf or ArticleIds are invalid after this call.
void CDeviceStoreWriter::ForgetVolumeKnowledge() {
  lookups_.clear();
  articleIds_.reset();
}

namespace {

// Keys must pass through here both when they enter the text index and when they are sought;
// otherwise a key in another case would be missed and get a second record.
std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = cedb::FoldCase(c);
  return out;
}

}  // namespace

// The whole table is read on first use and later searches stay in memory, so each change to a
// lookup table must be repeated in its index or the index forgotten.
CDeviceStoreWriter::LookupIndex& CDeviceStoreWriter::IndexOf(Database& db) {
  LookupIndex& index = lookups_[&db];
  if (index.loaded) return index;
  index.loaded = true;
  // The first record of a key wins, as the walk in key order (equal keys by identifier) finds it.
  db.Scan(db::kLookupKeyNumber, [&](CEOID oid, const PropVal& key) { index.number.emplace(key.num, oid); });
  db.Scan(db::kLookupKeyText, [&](CEOID oid, const PropVal& key) { index.text.emplace(Folded(key.str), oid); });
  return index;
}

std::set<uint32_t>& CDeviceStoreWriter::ArticleIds() {
  // The optional tells "not read yet" from "read and empty", so an empty table is not scanned
  // again for each article.
  if (!articleIds_) {
    articleIds_.emplace();
    if (dbs_.cvDb) dbs_.cvDb->Scan(db::kArticleId, [&](CEOID, const PropVal& id) { articleIds_->insert(id.num); });
  }
  return *articleIds_;
}

// Keys are unique per database and compared without regard to case; the index stands for the
// walk in key order that stops at the first key not smaller than the one sought.
CEOID CDeviceStoreWriter::FindLookupRecord(Database& db, const PropVal& key) {
  LookupIndex& index = IndexOf(db);
  if (cedb::PropType(key.propid) == cedb::CEVT_LPWSTR) {
    auto it = index.text.find(Folded(key.str));
    return it == index.text.end() ? 0 : it->second;
  }
  auto it = index.number.find(key.num);
  return it == index.number.end() ? 0 : it->second;
}

// Counts the articles that use a lookup record. Going down from 2 writes 1; going down from 1
// deletes the record. A missing count is taken as 0, and going down from 0 deletes as well instead
// of wrapping round.
bool CDeviceStoreWriter::ChangeLookupCount(Database& db, CEOID record, bool up) {
  if (record == 0) return false;
  std::vector<PropVal> props;
  if (db.ReadRecord(record, props, {db::kLookupCount, db::kLookupKeyText, db::kLookupKeyNumber}) != 0) return false;
  uint32_t count = props[0].Present() ? props[0].num : 0;
  if (up)
    ++count;
  else if (count > 0)
    --count;
  if (count != 0) return db.Write(record, {PropVal::Number(db::kLookupCount, count)}) == 0;
  if (db.Delete(record) != 0) return false;
  // Searched with find and not through IndexOf, which would scan the whole table just to drop one
  // entry from it.
  auto known = lookups_.find(&db);
  if (known != lookups_.end()) {
    LookupIndex& index = known->second;
    if (props[1].Present()) {
      auto it = index.text.find(Folded(props[1].str));
      // The index holds the first record of a key. When a different record with the same key was
      // deleted, the entry still names a living record and has to stay.
      if (it != index.text.end() && it->second == record) index.text.erase(it);
    }
    if (props[2].Present()) {
      auto it = index.number.find(props[2].num);
      if (it != index.number.end() && it->second == record) index.number.erase(it);
    }
  }
  return true;
}

// Returns the identifier of the record for key, or 0 on failure. The first article with an author
// writes a record with count 1; the second raises it to 2 and gets the same identifier. The extra
// property goes only into a new record, so an existing source keeps the logo name it was created
// with.
CEOID CDeviceStoreWriter::AddLookupReference(Database& db, const PropVal& key, const PropVal* extra) {
  CEOID found = FindLookupRecord(db, key);
  if (found) return ChangeLookupCount(db, found, true) ? found : 0;
  std::vector<PropVal> props{key, PropVal::Number(db::kLookupCount, 1)};
  if (extra) props.push_back(*extra);
  CEOID oid = 0;
  if (db.Write(0, props, &oid) != 0) return 0;
  auto known = lookups_.find(&db);
  if (known != lookups_.end()) {
    if (cedb::PropType(key.propid) == cedb::CEVT_LPWSTR)
      known->second.text.emplace(Folded(key.str), oid);
    else
      known->second.number.emplace(key.num, oid);
  }
  return oid;
}

int CDeviceStoreWriter::InsertArticle(const DeviceArticle& a) {
  if (a.title.empty() || !volume_ || !dbs_.cvDb) return kErrInternal;
  const bool own = !InBatch();
  if (own && !BeginBatch()) return kErrInternal;
  int code = InsertInBatch(a);
  if (own) {
    if (code == 0 && !EndBatch()) code = kErrInternal;
    // A failed EndBatch has already closed the batch, and this call then finds nothing to undo. In
    // a batch of the caller a failure leaves that batch open, with only this article taken back.
    if (code) AbortBatch();
  }
  return code;
}

int CDeviceStoreWriter::InsertInBatch(const DeviceArticle& a) {
  if (a.title.empty() || !volume_ || !dbs_.cvDb) return kErrInternal;
  // One record per article id: a second one would list the article twice and count its lookups twice.
  if (ArticleIds().count(a.articleId)) return kErrInternal;
  cedb::Volume::Transaction transaction(*volume_);
  if (!transaction.Active()) return kErrInternal;
  // A part that fails is taken back with the savepoint; what was learnt of the volume meanwhile
  // (new lookup records) would then be wrong, so it is learnt again.
  struct Undo {
    CDeviceStoreWriter& writer;
    bool done = false;
    ~Undo() {
      if (!done) writer.ForgetVolumeKnowledge();
    }
  } undo{*this};

  std::vector<PropVal> props{PropVal::Text(db::kTitle, a.title), PropVal::Number(db::kArticleId, a.articleId),
                             PropVal::Number(db::kReadFlag, a.readFlag), PropVal::Number(db::kReadTime, a.readTime)};
  if (!a.iconName.empty()) props.push_back(PropVal::Text(db::kIconName, a.iconName));
  if (!a.logoName.empty()) props.push_back(PropVal::Text(db::kLogoName, a.logoName));
  // A date of 0 is left out of the record, but the sort keys below are still built from it, so an
  // undated article sorts behind the dated ones.
  if (a.receivedDate) props.push_back(PropVal::Number(db::kReceivedDate, a.receivedDate));
  if (a.articleDate) {
    props.push_back(PropVal::Number(db::kArticleDate, a.articleDate));
    // A lookup that fails doesn't fail the article: the record is written without that reference,
    // and a later deletion finds none to count down.
    if (CEOID ref = AddLookupReference(*dbs_.dateDb, PropVal::Number(db::kLookupKeyNumber, a.articleDate)))
      props.push_back(PropVal::Number(db::kDateRef, ref));
  }
  const PropVal logo = PropVal::Text(db::kSourceLogoName, a.logoName);
  struct Lookup {
    const std::u16string& text;
    Database* db;
    uint32_t ref;
    const PropVal* extra;
  };
  const Lookup lookups[] = {{a.author, dbs_.authorDb.get(), db::kAuthorRef, nullptr},
                            {a.source, dbs_.srcDb.get(), db::kSourceRef, &logo},
                            {a.primaryCategory, dbs_.pcatDb.get(), db::kPrimaryCategoryRef, nullptr},
                            {a.secondaryCategory, dbs_.scatDb.get(), db::kSecondaryCategoryRef, nullptr},
                            {a.region, dbs_.regionDb.get(), db::kRegionRef, nullptr}};
  for (const Lookup& l : lookups) {
    if (l.text.empty()) continue;
    if (CEOID ref = AddLookupReference(*l.db, PropVal::Text(db::kLookupKeyText, l.text), l.extra))
      props.push_back(PropVal::Number(l.ref, ref));
  }

  CEOID record = 0;
  // The article record goes first because the sort records carry its identifier. Theirs are known
  // only after they are written, so a second write adds them to the article, where deletion and
  // read flag changes look for them.
  if (dbs_.cvDb->Write(0, props, &record) != 0) return kErrInternal;

  std::vector<PropVal> sort1{PropVal::Number(db::kSortRecordRef, record)};
  // The title follows the source so that articles of one source are ordered by title: "News" and
  // "Alpha" give "NewsAlpha". Without a source the key is left out.
  if (!a.source.empty()) sort1.push_back(PropVal::Text(db::kSortBySource, a.source + a.title));
  if (!a.primaryCategory.empty()) sort1.push_back(PropVal::Text(db::kSortByCategory, a.primaryCategory + a.title));
  sort1.push_back(PropVal::Text(db::kSortByReceived, MakeDescendingKey(a.receivedDate, a.title)));
  sort1.push_back(PropVal::Text(db::kSortByArticleDate, MakeDescendingKey(a.articleDate, a.title)));
  CEOID sort1Record = 0, sort2Record = 0;
  if (dbs_.exSort1->Write(0, sort1, &sort1Record) != 0) return kErrInternal;
  std::vector<PropVal> sort2{PropVal::Number(db::kSortRecordRef, record),
                             PropVal::Text(db::kCascadeKey, MakeCascadeKey(a.readTime, a.receivedDate, a.title))};
  if (dbs_.exSort2->Write(0, sort2, &sort2Record) != 0) return kErrInternal;
  if (dbs_.cvDb->Write(record, {PropVal::Number(db::kExSort1Ref, sort1Record), PropVal::Number(db::kExSort2Ref, sort2Record)}) != 0)
    return kErrInternal;
  if (!transaction.Commit()) return kErrInternal;
  // Set only after the commit; each earlier return leaves it false and makes the caches be read
  // again. The id is added next so that the same article sent again in this batch is found.
  undo.done = true;
  ArticleIds().insert(a.articleId);
  return 0;
}

bool CDeviceStoreWriter::ArticleIsStored(uint32_t articleId) {
  // Both parts must be there. A body still waiting in the current batch counts as present; a
  // record without its body does not, so StoreArticle can then supply the body.
  const bool stored = ArticleIds().count(articleId) && ArticleBodyExists(articleId);
  // Outside a batch nothing learnt of the volume outlives the call that learnt it.
  if (!InBatch()) ForgetVolumeKnowledge();
  return stored;
}

int CDeviceStoreWriter::StoreArticle(const DeviceArticle& article, std::string_view body) {
  if (!volume_) return kErrInternal;
  const bool own = !InBatch();
  if (own && !BeginBatch()) return kErrInternal;
  int code = StoreInBatch(article, body);
  if (own) {
    if (code == 0 && !EndBatch()) code = kErrInternal;
    if (code) AbortBatch();
  }
  return code;
}

int CDeviceStoreWriter::StoreInBatch(const DeviceArticle& article, std::string_view body) {
  // An article whose record is there but whose body is not (removed by hand) only needs its body.
  const bool recorded = ArticleIds().count(article.articleId) != 0;
  // This transaction spans the record and the body. InsertInBatch nests its own inside it, so a
  // record already inserted is still taken back when the body can't be written.
  cedb::Volume::Transaction transaction(*volume_);
  if (!transaction.Active()) return kErrInternal;
  if (!recorded) {
    int code = InsertInBatch(article);
    if (code) return code;
  }
  if (!WriteArticleBody(article.articleId, body)) {
    // InsertInBatch has by now entered the id and the lookup records in the caches, while the
    // rollback removes them from the volume.
    ForgetVolumeKnowledge();
    return kErrInternal;
  }
  if (!transaction.Commit()) {
    ForgetVolumeKnowledge();
    return kErrInternal;
  }
  return 0;
}

// Takes the properties read before the deletion, since the references are gone with the record. A
// failure can leave some steps done, so the caller has to wrap the call in a transaction. A lookup
// count that can't be changed does not stop the deletion.
int CDeviceStoreWriter::DeleteArticleRecord(CEOID record, const std::vector<PropVal>& props) {
  int code = dbs_.cvDb->Delete(record);
  if (code) return code;
  const std::pair<uint32_t, Database*> lookups[] = {{db::kDateRef, dbs_.dateDb.get()},
                                                    {db::kAuthorRef, dbs_.authorDb.get()},
                                                    {db::kSourceRef, dbs_.srcDb.get()},
                                                    {db::kPrimaryCategoryRef, dbs_.pcatDb.get()},
                                                    {db::kSecondaryCategoryRef, dbs_.scatDb.get()},
                                                    {db::kRegionRef, dbs_.regionDb.get()}};
  for (const auto& [ref, db] : lookups)
    if (const PropVal* p = Find(props, ref)) ChangeLookupCount(*db, p->num, false);
  // A record without sort records (possible only in a volume written by an older writer) has
  // nothing more to delete; that is no reason to stop deleting the other articles.
  if (const PropVal* p = Find(props, db::kExSort1Ref)) {
    code = dbs_.exSort1->Delete(p->num);
    if (code && code != cedb::kErrFileNotFound) return code;
  }
  if (const PropVal* p = Find(props, db::kExSort2Ref)) {
    code = dbs_.exSort2->Delete(p->num);
    if (code && code != cedb::kErrFileNotFound) return code;
  }
  // Returns 0 and not code, which may still hold the tolerated "not found" of a sort record.
  return 0;
}

// All the deletions commit together; the files go after that, so a crash in between leaves
// files without records (stored again when sent again), never records without files.
int CDeviceStoreWriter::DeleteArticles(std::vector<uint32_t>& ids) {
  if (!dbs_.cvDb) return kErrInternal;
  int code = dbs_.cvDb->SeekFirst();
  if (code) return code;
  const bool own = !InBatch();
  if (own && !BeginBatch()) return kErrInternal;
  const std::vector<uint32_t> wanted{db::kArticleId,         db::kAuthorRef, db::kSourceRef,  db::kPrimaryCategoryRef,
                                     db::kSecondaryCategoryRef, db::kRegionRef, db::kDateRef, db::kExSort1Ref,
                                     db::kExSort2Ref};
  std::vector<uint32_t> left = ids;
  std::vector<PropVal> props;
  CEOID record = 0;
  // The walk stops as soon as every wanted article is found, so the rest of the table is not read.
  while (!left.empty() && dbs_.cvDb->Read(props, &record, wanted) == 0) {
    if (!props[0].Present()) continue;
    uint32_t id = props[0].num;
    auto it = std::find(left.begin(), left.end(), id);
    if (it == left.end()) continue;
    // One transaction for each article: the one that fails is taken back whole, and those deleted
    // before it stay in the batch.
    cedb::Volume::Transaction one(*volume_);
    code = one.Active() ? DeleteArticleRecord(record, props) : kErrInternal;
    if (code == 0 && !one.Commit()) code = kErrInternal;
    if (code) {
      ForgetVolumeKnowledge();
      break;
    }
    if (articleIds_) articleIds_->erase(id);
    const std::string hex = Hex(id);
    // Files are only noted here, under their names on disk. EndBatch removes them after the
    // commit, and an aborted batch drops the list and keeps the files.
    removals_.emplace_back(&aml_, aml_.Match(hex + ".html"));
    for (const std::string& name : images_.StartingWith(hex + "_")) removals_.emplace_back(&images_, name);
    left.erase(it);
  }
  if (own) {
    // What was deleted before a failure stays deleted, as when each article committed alone.
    if (!EndBatch()) {
      AbortBatch();
      return code ? code : kErrInternal;
    }
  }
  // The ids handled leave the array; in a batch of the caller they count once it commits.
  std::erase_if(ids, [&](uint32_t id) { return std::find(left.begin(), left.end(), id) == left.end(); });
  // Ids with no record stay in the array and are no error: code is then still 0.
  return code;
}

bool CDeviceStoreWriter::ApplyReadFlags(const std::vector<DeviceReadEntry>& entries) {
  if (!dbs_.cvDb || dbs_.cvDb->SeekFirst() != 0) return false;
  const bool own = !InBatch();
  if (own && !BeginBatch()) return false;
  // The entries by id, in their order: the first that asks for a change wins.
  std::unordered_map<uint32_t, std::vector<const DeviceReadEntry*>> byId;
  // The map holds pointers into entries, which must stay unchanged until the walk is over.
  for (const DeviceReadEntry& e : entries) byId[e.articleId].push_back(&e);
  const std::vector<uint32_t> wanted{db::kArticleId, db::kReadFlag, db::kExSort2Ref, db::kReceivedDate, db::kReadTime,
                                     db::kTitle};
  std::vector<PropVal> props;
  CEOID record = 0;
  while (dbs_.cvDb->Read(props, &record, wanted) == 0) {
    const PropVal &id = props[0], &flag = props[1], &sort2 = props[2], &received = props[3], &readTime = props[4],
                  &title = props[5];
    if (!id.Present()) continue;
    auto candidates = byId.find(id.num);
    if (candidates == byId.end()) continue;
    // Read flags compare as flags: the desktop sends the masked bit of its bitmap.
    auto entry = std::find_if(candidates->second.begin(), candidates->second.end(), [&](const DeviceReadEntry* e) {
      // An entry applies when the read state differs, no read time is stored, or its read time is
      // later. With flag 1 and time 100 stored, value 4 at time 100 changes nothing, because both
      // values mean read; value 4 at time 120 does. A record without a flag is left alone.
      return flag.Present() && ((flag.num != 0) != (e->readValue != 0) || !readTime.Present() || readTime.num < e->readTime);
    });
    // The cascade key is built from the title and written to the second sort record; without
    // either of them the read time and its sort order could not change together.
    if (entry == candidates->second.end() || !sort2.Present() || !title.Present()) continue;
    cedb::Volume::Transaction transaction(*volume_);
    if (!transaction.Active()) continue;
    if (dbs_.cvDb->Write(record, {PropVal::Number(db::kReadFlag, (*entry)->readValue ? 1 : 0),
                              PropVal::Number(db::kReadTime, (*entry)->readTime)}) != 0)
      continue;
    std::u16string key = received.Present() ? MakeCascadeKey((*entry)->readTime, received.num, title.str)
                                            : MakeCascadeKey((*entry)->readTime, 0xFFFFFFFF, title.str);
    // Leaving by continue drops the transaction, so the flag and time just written are taken back
    // too and the article never disagrees with its sort key.
    if (dbs_.exSort2->Write(sort2.num, {PropVal::Text(db::kCascadeKey, key)}) != 0) continue;
    transaction.Commit();
  }
  if (own && !EndBatch()) return false;
  // True says that the walk was completed and an own batch was committed; articles skipped on the
  // way are not reported.
  return true;
}

int CDeviceStoreWriter::GetUserDeletedIds(std::vector<uint32_t>& ids) {
  // Emptied before the checks, so that a failure never leaves the ids of an earlier call behind.
  ids.clear();
  if (!dbs_.deletedDb) return kErrInternal;
  int code = dbs_.deletedDb->SeekFirst();
  if (code) return code;
  std::vector<PropVal> props;
  while (dbs_.deletedDb->Read(props, nullptr, {db::kDeletedArticleId}) == 0)
    if (props[0].Present()) ids.push_back(props[0].num);
  return 0;
}

int CDeviceStoreWriter::ClearUserDeleted() {
  if (!dbs_.deletedDb) return kErrInternal;
  int code = dbs_.deletedDb->SeekFirst();
  if (code) return code;
  // The identifiers are gathered first and deleted after the walk, so that no record is removed
  // from under the reading position.
  std::vector<CEOID> records;
  std::vector<PropVal> props;
  CEOID record = 0;
  while (dbs_.deletedDb->Read(props, &record, {db::kDeletedArticleId}) == 0) records.push_back(record);
  // Either all entries go or none: an early return drops the transaction. The caches don't cover
  // this table, so nothing has to be forgotten.
  cedb::Volume::Transaction transaction(*volume_);
  if (!transaction.Active()) return kErrInternal;
  for (CEOID oid : records) {
    code = dbs_.deletedDb->Delete(oid);
    if (code) return code;
  }
  return transaction.Commit() ? 0 : kErrInternal;
}

// Sets the position from which ReadNextIdEntry continues. DeleteArticles and ApplyReadFlags move
// the same position in cvDb, so neither may run in the middle of a scan.
bool CDeviceStoreWriter::BeginIdScan() { return dbs_.cvDb && dbs_.cvDb->SeekFirst() == 0; }

bool CDeviceStoreWriter::ReadNextIdEntry(uint32_t& id, uint32_t& readTime, uint32_t& readFlag) {
  std::vector<PropVal> props;
  if (!dbs_.cvDb || dbs_.cvDb->Read(props, nullptr, {db::kArticleId, db::kReadTime, db::kReadFlag}) != 0) return false;
  if (!props[0].Present()) return false;
  // The outputs are written only on success, and a missing read time or read flag is reported as
  // 0.
  id = props[0].num;
  readTime = props[1].Present() ? props[1].num : 0;
  readFlag = props[2].Present() ? props[2].num : 0;
  return true;
}

bool CDeviceStoreWriter::SetSortMode(uint32_t mode) {
  if (!dbs_.config) return false;
  CEOID first = 0;
  // The mode is kept in the first record of the table. When there is none, identifier 0 makes
  // Write add a new record, as it does for new articles.
  if (dbs_.config->SeekFirst(&first) != 0) first = 0;
  return dbs_.config->Write(first, {PropVal::Number(db::kSortMode, mode)}) == 0;
}

}  // namespace cv::handheld
