// Tests of the CE database layer: typed records, sort orders and walks, seeks, errors, transactions, change counts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/cedb/cedb.h"
#include "tests/support/TestEnv.h"

namespace cedb = cv::cedb;
using cedb::CEOID;
using cedb::PropVal;

namespace {

// Exercises the record store through a volume file in a temporary directory. The fixture mounts
// the volume before each test, Create makes a database and opens it, Add writes new records, and
// Walk reads them back in order. An open database keeps a read position that seeks set and reads
// advance, so the order of seeks and reads matters throughout. Some tests go around the layer,
// through the raw SQLite handle or a second mount of the same file, to provoke failures or watch
// changes from outside.
constexpr auto kName = cedb::MakePropId(0, cedb::CEVT_LPWSTR);
constexpr auto kCount = cedb::MakePropId(1, cedb::CEVT_UI4);
constexpr auto kFlag = cedb::MakePropId(2, cedb::CEVT_BOOL);
constexpr auto kSigned = cedb::MakePropId(3, cedb::CEVT_I4);
constexpr auto kData = cedb::MakePropId(4, cedb::CEVT_BLOB);

class CedbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, cedb::Volume::Mount(dir_ / "v.ndb", cedb::OPEN_ALWAYS, volume_)); }

  // Makes the database, then opens it by the identifier that creation returned. It is opened with
  // auto-increment because the read loops here never seek between records: without it they would
  // not move on.
  std::unique_ptr<cedb::Database> Create(const std::string& name, std::vector<cedb::SortOrder> sorts,
                                         cedb::CEPROPID sortProp = 0) {
    CEOID oid = 0;
    EXPECT_EQ(0, volume_->CreateDatabase({name, 0, std::move(sorts)}, oid));
    std::unique_ptr<cedb::Database> db;
    EXPECT_EQ(0, cedb::Database::OpenByOid(*volume_, oid, sortProp, cedb::CEDB_AUTOINCREMENT, db));
    return db;
  }

  // Identifier 0 asks Write for a new record, and the new identifier comes back through the
  // pointer. Any other identifier means an update.
  CEOID Add(cedb::Database& db, std::vector<PropVal> props) {
    CEOID oid = 0;
    EXPECT_EQ(0, db.Write(0, props, &oid));
    return oid;
  }

  // The names of a walk from the first record.
  std::vector<std::u16string> Walk(cedb::Database& db) {
    std::vector<std::u16string> names;
    // An empty database already fails this seek, so its walk is an empty list.
    if (db.SeekFirst() != 0) return names;
    std::vector<PropVal> props;
    while (db.Read(props, nullptr, {kName}) == 0) names.push_back(props[0].Present() ? props[0].str : u"-");
    return names;
  }

  // Members are destroyed in reverse order, so the volume goes before the directory that holds its
  // file.
  cv::test::TempDir dir_;
  std::unique_ptr<cedb::Volume> volume_;
};

TEST_F(CedbTest, RecordsKeepTheirTypedPropertiesThroughWritesAndUpdates) {
  auto db = Create("Things", {});
  PropVal blob;
  blob.propid = kData;
  // The length is given because the first byte is zero; built from the literal alone, the string
  // would be empty.
  blob.blob = std::string("\0\x01\xFF", 3);
  CEOID oid = Add(*db, {PropVal::Text(kName, u"\u00C4rger \u20AC"), PropVal::Number(kCount, 0xFFFFFFFF),
                        PropVal::Number(kFlag, 7), PropVal::Number(kSigned, uint32_t(-5)), blob});
  ASSERT_NE(0u, oid);

  std::vector<PropVal> props;
  CEOID read = 0;
  ASSERT_EQ(0, db->SeekToOid(oid));
  ASSERT_EQ(0, db->Read(props, &read));
  EXPECT_EQ(oid, read);
  ASSERT_EQ(5u, props.size());  // every property, by identifier
  EXPECT_EQ(u"\u00C4rger \u20AC", props[0].str);
  EXPECT_EQ(0xFFFFFFFFu, props[1].num);
  EXPECT_EQ(1u, props[2].num);  // a boolean reads back as a flag
  // Signed values travel in the same unsigned field: -5 is held as 4294967291 and must come back
  // with the same 32 bits.
  EXPECT_EQ(uint32_t(-5), props[3].num);
  EXPECT_EQ(blob.blob, props[4].blob);

  // An update replaces the given properties, removes the flagged one and keeps the rest.
  ASSERT_EQ(0, db->Write(oid, {PropVal::Number(kCount, 3), PropVal::Remove(kFlag)}));
  // The earlier read moved the position past this record, so it has to be sought again.
  ASSERT_EQ(0, db->SeekToOid(oid));
  // Properties asked for by name come back in the order asked, not by identifier. A missing one
  // keeps its slot and is marked there, so the others stay at their expected indexes.
  ASSERT_EQ(0, db->Read(props, nullptr, {kFlag, kCount, kName}));
  EXPECT_FALSE(props[0].Present());
  EXPECT_EQ(cedb::CEDB_PROPNOTFOUND, props[0].flags);
  EXPECT_EQ(3u, props[1].num);
  EXPECT_EQ(u"\u00C4rger \u20AC", props[2].str);

  EXPECT_EQ(cedb::kErrFileNotFound, db->Write(oid + 1000, {PropVal::Number(kCount, 1)}));
  EXPECT_EQ(cedb::kErrInvalidParameter, db->Write(0, {PropVal::Number(cedb::MakePropId(9, 0x77), 1)}));
}

TEST_F(CedbTest, RefusesWhatTheCallsRefuse) {
  std::unique_ptr<cedb::Volume> other;
  EXPECT_EQ(cedb::kErrFileNotFound, cedb::Volume::Mount(dir_ / "missing.ndb", cedb::OPEN_EXISTING, other));
  // OPEN_ALWAYS creates a missing file but not a missing folder, and the two cases have different
  // error codes.
  EXPECT_EQ(cedb::kErrPathNotFound, cedb::Volume::Mount(dir_ / "no" / "v.ndb", cedb::OPEN_ALWAYS, other));
  EXPECT_EQ(cedb::kErrFileExists, cedb::Volume::Mount(dir_ / "v.ndb", cedb::CREATE_NEW, other));
  // An existing file that is no database is reported even under OPEN_ALWAYS, which would create
  // the file only if it were missing.
  cv::test::WriteAll(dir_ / "text.ndb", std::string(4096, 'x'));
  EXPECT_EQ(cedb::kErrBadFormat, cedb::Volume::Mount(dir_ / "text.ndb", cedb::OPEN_ALWAYS, other));
  EXPECT_EQ(nullptr, other);

  // The returned handle is dropped at once; the database itself stays in the volume for the checks
  // below.
  Create("Names", {{kName, cedb::CEDB_SORT_CASEINSENSITIVE}});
  CEOID oid = 0;
  // Database names are compared without regard to case, both here on creation and in the last open
  // below.
  EXPECT_EQ(cedb::kErrAlreadyExists, volume_->CreateDatabase({"NAMES", 0, {}}, oid));
  EXPECT_EQ(cedb::kErrInvalidParameter,
            volume_->CreateDatabase({"Five", 0, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}}, oid));
  std::unique_ptr<cedb::Database> db;
  EXPECT_EQ(cedb::kErrFileNotFound, cedb::Database::Open(*volume_, "Nothing", 0, 0, db));
  // The database exists, but it has no sort order on this property, so it cannot be opened by it.
  EXPECT_EQ(cedb::kErrInvalidParameter, cedb::Database::Open(*volume_, "Names", kCount, 0, db));
  EXPECT_EQ(0, cedb::Database::Open(*volume_, "names", kName, 0, db));
}

TEST_F(CedbTest, WalksFollowTheSortOrderWithoutRegardToCase) {
  auto db = Create("Names", {{kName, cedb::CEDB_SORT_CASEINSENSITIVE}, {kCount, 0}}, kName);
  Add(*db, {PropVal::Text(kName, u"banana"), PropVal::Number(kCount, 2)});
  Add(*db, {PropVal::Number(kCount, 1)});  // no name: after all named records
  Add(*db, {PropVal::Text(kName, u"Cherry"), PropVal::Number(kCount, 3)});
  Add(*db, {PropVal::Text(kName, u"apple"), PropVal::Number(kCount, 30)});
  Add(*db, {PropVal::Text(kName, u"\u00C9clair"), PropVal::Number(kCount, 4)});
  Add(*db, {PropVal::Text(kName, u"\u00E9CLAIR"), PropVal::Number(kCount, 5)});
  // The two accented names are equal once case is ignored, so they stay in the order they were
  // written. SQLite's built-in NOCASE folds only ASCII letters and would not treat them as equal.
  EXPECT_EQ((std::vector<std::u16string>{u"apple", u"banana", u"Cherry", u"\u00C9clair", u"\u00E9CLAIR", u"-"}),
            Walk(*db));

  std::unique_ptr<cedb::Database> byCount, byFirst, unsorted;
  ASSERT_EQ(0, cedb::Database::Open(*volume_, "Names", kCount, cedb::CEDB_AUTOINCREMENT, byCount));
  // Counts sort as numbers, 1, 2, 3, 4, 5, 30, which puts apple last; as text, 30 would come
  // before 4.
  EXPECT_EQ((std::vector<std::u16string>{u"-", u"banana", u"Cherry", u"\u00C9clair", u"\u00E9CLAIR", u"apple"}),
            Walk(*byCount));
  // Opened without a sort property, the walk keeps the first sort order, so that a search
  // that stops at the first greater key finds every key.
  ASSERT_EQ(0, cedb::Database::Open(*volume_, "Names", 0, cedb::CEDB_AUTOINCREMENT, byFirst));
  EXPECT_EQ(Walk(*db), Walk(*byFirst));

  auto plain = Create("Plain", {});
  Add(*plain, {PropVal::Text(kName, u"z")});
  Add(*plain, {PropVal::Text(kName, u"a")});
  // With no sort order at all, records come back in the order they were written.
  EXPECT_EQ((std::vector<std::u16string>{u"z", u"a"}), Walk(*plain));

  auto down = Create("Down", {{kCount, cedb::CEDB_SORT_DESCENDING}}, kCount);
  // Each name is the last digit of its count, so 700 and 60 are both named 0. The names alone
  // cannot show which of them came first, hence the separate read of the first count below.
  for (uint32_t n : {5u, 700u, 60u}) Add(*down, {PropVal::Number(kCount, n), PropVal::Text(kName, std::u16string(1, char16_t('0' + n % 10)))});
  EXPECT_EQ((std::vector<std::u16string>{u"0", u"0", u"5"}), Walk(*down));
  std::vector<PropVal> props;
  ASSERT_EQ(0, down->SeekFirst());
  ASSERT_EQ(0, down->Read(props, nullptr, {kCount}));
  EXPECT_EQ(700u, props[0].num);
}

TEST_F(CedbTest, DeletingTheRecordJustReadKeepsTheWalkGoing) {
  auto db = Create("Numbers", {{kCount, 0}}, kCount);
  for (uint32_t n = 1; n <= 10; ++n) Add(*db, {PropVal::Number(kCount, n)});
  ASSERT_EQ(0, db->SeekFirst());
  std::vector<PropVal> props;
  CEOID oid = 0;
  std::vector<uint32_t> seen;
  while (db->Read(props, &oid, {kCount}) == 0) {
    seen.push_back(props[0].num);
    // Odd records are deleted right after being read, while the walk is under way. The next read
    // must neither skip nor repeat a record: all ten are seen, and 2, 4, 6, 8 and 10 remain.
    if (props[0].num % 2) {
      ASSERT_EQ(0, db->Delete(oid));
    }
  }
  EXPECT_EQ(10u, seen.size());
  uint32_t count = 0;
  ASSERT_EQ(0, db->Count(count));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(cedb::kErrFileNotFound, db->Delete(oid + 1000));
}

TEST_F(CedbTest, SeeksByIdentifierAndIndex) {
  auto db = Create("Numbers", {{kCount, 0}}, kCount);
  EXPECT_EQ(cedb::kErrNoMoreItems, db->SeekFirst());
  std::vector<PropVal> props;
  EXPECT_EQ(cedb::kErrNoMoreItems, db->Read(props));
  CEOID thirty = Add(*db, {PropVal::Number(kCount, 30)});
  Add(*db, {PropVal::Number(kCount, 10)});
  Add(*db, {PropVal::Number(kCount, 20)});
  CEOID at = 0;
  // Indexes start at 0 and follow the sort order, not the order of writing: the records stand as
  // 10, 20, 30, so index 1 is 20, and index 3 below is one past the end.
  ASSERT_EQ(0, db->SeekToIndex(1, &at));
  ASSERT_EQ(0, db->Read(props, nullptr, {kCount}));
  EXPECT_EQ(20u, props[0].num);
  ASSERT_EQ(0, db->Read(props, &at, {kCount}));  // auto-increment moved on
  EXPECT_EQ(thirty, at);
  EXPECT_EQ(cedb::kErrNoMoreItems, db->Read(props));
  EXPECT_EQ(cedb::kErrNoMoreItems, db->SeekToIndex(3));
  // Running off the end is not final; a new seek makes the database readable again.
  ASSERT_EQ(0, db->SeekToOid(thirty));
  ASSERT_EQ(0, db->Read(props, nullptr, {kCount}));
  EXPECT_EQ(30u, props[0].num);
}

TEST_F(CedbTest, ReadsRecordsOfAnySize) {
  auto db = Create("Long", {{kName, cedb::CEDB_SORT_CASEINSENSITIVE}}, kName);
  // The long name sorts between two short ones, so the walk has to get past it to reach z. Its
  // expected length is 200,001: the filler plus the leading m.
  std::u16string huge(200000, u'x');
  Add(*db, {PropVal::Text(kName, u"a")});
  Add(*db, {PropVal::Text(kName, u"m" + huge)});
  Add(*db, {PropVal::Text(kName, u"z")});
  auto names = Walk(*db);
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ(huge.size() + 1, names[1].size());
  EXPECT_EQ(u"z", names[2]);
}

TEST_F(CedbTest, TransactionsLandWholeOrNotAtAll) {
  auto db = Create("Numbers", {});
  {
    cedb::Volume::Transaction outer(*volume_);
    ASSERT_TRUE(outer.Active());
    Add(*db, {PropVal::Number(kCount, 1)});
    {
      cedb::Volume::Transaction inner(*volume_);  // joins the outer one
      ASSERT_TRUE(inner.Active());
      Add(*db, {PropVal::Number(kCount, 2)});
      // The inner commit succeeds but makes nothing permanent; only the outer one decides, and it
      // is destroyed without a commit.
      EXPECT_TRUE(inner.Commit());
    }
  }  // no commit: both writes go
  uint32_t count = 0;
  ASSERT_EQ(0, db->Count(count));
  EXPECT_EQ(0u, count);
  {
    cedb::Volume::Transaction t(*volume_);
    Add(*db, {PropVal::Number(kCount, 1)});
    EXPECT_TRUE(t.Commit());
  }
  ASSERT_EQ(0, db->Count(count));
  EXPECT_EQ(1u, count);
}

// A write that fails inside a longer transaction takes back all of its own part; once SQLite
// has cancelled the transaction (as it may on a full disk), no later write lands on its own.
TEST_F(CedbTest, AFailedWriteInsideATransactionLeavesNoHalfRecord) {
  auto db = Create("Numbers", {});
  Add(*db, {PropVal::Number(kCount, 1)});
  sqlite3* handle = volume_->Handle();
  sqlite3_stmt* pages = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(handle, "PRAGMA page_count", -1, &pages, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(pages));
  // Two spare pages hold at most 128 KiB even at SQLite's largest page size of 64 KiB, so the 256
  // KiB blob below cannot fit while the small record before it can.
  std::string limit = "PRAGMA max_page_count = " + std::to_string(sqlite3_column_int(pages, 0) + 2);
  sqlite3_finalize(pages);
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, limit.c_str(), nullptr, nullptr, nullptr));  // a nearly full disk
  bool landed = false;
  {
    cedb::Volume::Transaction outer(*volume_);
    ASSERT_TRUE(outer.Active());
    Add(*db, {PropVal::Number(kCount, 2)});
    PropVal big;
    big.propid = kData;
    big.blob.assign(256 * 1024, 'x');
    EXPECT_NE(0, db->Write(0, {big}));
    // SQLite may cancel the whole transaction when the disk is full or only undo the failed
    // statement, so both outcomes are accepted. The commit's answer must match what is found:
    // records 1 and 2 if it landed, otherwise only 1. A leftover of the blob record would show up
    // as an extra 0.
    landed = outer.Commit();
  }
  std::vector<uint32_t> counts;
  ASSERT_EQ(0, db->SeekFirst());
  std::vector<PropVal> props;
  while (db->Read(props, nullptr, {kCount}) == 0) counts.push_back(props[0].Present() ? props[0].num : 0);
  EXPECT_EQ(landed ? (std::vector<uint32_t>{1, 2}) : (std::vector<uint32_t>{1}), counts);

  {
    cedb::Volume::Transaction outer(*volume_);
    Add(*db, {PropVal::Number(kCount, 3)});
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr));  // as SQLite cancels it
    // With the transaction gone, SQLite would commit this write by itself at once. It has to be
    // refused, or record 4 would survive although the group it belongs to was lost.
    EXPECT_NE(0, db->Write(0, {PropVal::Number(kCount, 4)}));
    EXPECT_FALSE(outer.Commit());
  }
  uint32_t count = 0;
  ASSERT_EQ(0, db->Count(count));
  EXPECT_EQ(counts.size(), count);
}

TEST_F(CedbTest, ChangeCountsShowWritesOfOtherConnections) {
  auto db = Create("Watched", {});
  auto quiet = Create("Quiet", {});
  std::unique_ptr<cedb::Volume> reader;
  // A second mount of the same file gives a separate connection, so the watches must notice writes
  // they did not make.
  ASSERT_EQ(0, cedb::Volume::Mount(dir_ / "v.ndb", cedb::OPEN_EXISTING, reader));
  // The second watch is on a database nobody writes to; it shows that changes are counted per
  // database, not per volume.
  cedb::ChangeWatch watch(*reader, db->Oid()), other(*reader, quiet->Oid());
  EXPECT_FALSE(watch.Changed());
  Add(*db, {PropVal::Number(kCount, 9)});
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());  // one notice per change
  EXPECT_FALSE(other.Changed());
  uint64_t before = reader->ChangeCount(db->Oid());
  CEOID oid = Add(*db, {PropVal::Number(kCount, 1)});
  uint64_t afterWrite = reader->ChangeCount(db->Oid());
  EXPECT_GT(afterWrite, before);
  ASSERT_EQ(0, db->Delete(oid));
  // Deleting counts as a change as well, and both connections must read the same count.
  EXPECT_GT(reader->ChangeCount(db->Oid()), afterWrite);
  EXPECT_EQ(reader->ChangeCount(db->Oid()), db->ChangeCount());
}

}  // namespace
