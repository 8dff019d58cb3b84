// Record derivations, the seven sort orders and the look-ups of CArticleIndex.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "store/ArticleIndex.h"
#include "tests/store/StoreFixtures.h"

using storetest::MakeRecord;

namespace cv::store {

// Checks what a record derives from its file name and how indexes of records order and find them.
// Each test builds records it owns through unique_ptr, apart from the first, which uses plain
// local ones, and hands raw pointers to one or more indexes, so the owners must outlive every
// index that points at them. Control then runs from filling an index, through Sort where the test
// needs it, to a look-up whose position and found flag are compared with hand-worked values.
TEST(ArticleRecord, DerivesSourceYearAndDateFromFileName) {
  struct Case {
    const char* name;
    const char* source;
    const char* year;
    const char* date;
  };
  // The source is the text between the first and second underscore, so a name with one underscore
  // and a name with two adjacent ones both give an empty source. Year and date are cut by
  // position, and a short name leaves its parts empty: "2004" has no month or day, which gives
  // "2004--".
  const Case cases[] = {
      {"200401021530_BBC News_0123abcd.aml", "BBC News", "2004", "2004-01-02"},
      {"200401021530_A_x.aml", "A", "2004", "2004-01-02"},
      {"200401021530_only-one-underscore.aml", "", "2004", "2004-01-02"},
      {"200401021530__empty.aml", "", "2004", "2004-01-02"},
      {"20040102", "", "2004", "2004-01-02"},
      {"2004", "", "2004", "2004--"},
      {"", "", "", "--"},
  };
  for (const Case& c : cases) {
    CArticleRecord r;
    r.SetFileNameAndDerived(c.name);
    EXPECT_EQ(r.source, c.source) << c.name;
    EXPECT_EQ(r.year, c.year) << c.name;
    EXPECT_EQ(r.dateText, c.date) << c.name;
    EXPECT_EQ(r.GetSource(), r.source);
  }
}

TEST(ArticleRecord, KindNamesAndNewFlags) {
  const char* names[] = {"Author", "News Source", "Primary Category", "Secondary Category", "Region", "Date", "Year"};
  // The loop bound comes from the store, while the array here holds seven names. A new category
  // kind needs a name added here as well, or the loop reads past the end.
  for (int k = 0; k < kCategoryKindCount; ++k) EXPECT_EQ(CategoryKindName(k), names[k]);
  EXPECT_EQ(CategoryKindName(-1), "");
  // With seven kinds the last valid number is 6, so 7 is the first one past the end; it must give
  // an empty name, as -1 does.
  EXPECT_EQ(CategoryKindName(7), "");
  // Bits 31 and 30 are replaced by "unread, not in the corpus"; the rest are kept.
  EXPECT_EQ(CArticleRecord::NewArticleFlags(0), 0x80000000u);
  EXPECT_EQ(CArticleRecord::NewArticleFlags(0x40000001u), 0x80000001u);
  EXPECT_EQ(CArticleRecord::NewArticleFlags(0xC0000010u), 0x80000010u);
}

namespace {

// Eight records with ties in every key, so each mode's later keys matter.
std::vector<std::unique_ptr<CArticleRecord>> SortFixture() {
  std::vector<std::unique_ptr<CArticleRecord>> v;
  auto add = [&](const char* name, const char* title, const char* secondary, uint32_t received, bool read,
                 uint32_t viewed) {
    auto r = MakeRecord(name, title, received, read ? 0u : kArticleUnread, viewed);
    r->secondaryCategory = secondary;
    v.push_back(std::move(r));
  };
  add("200401010000_B_1.aml", "delta", "World", 100, true, 500);
  add("200401010000_A_2.aml", "alpha", "World", 300, false, 900);
  add("200401010000_B_3.aml", "Zulu", "Sport", 200, true, 400);
  add("200401010000_A_4.aml", "charlie", "Sport", 400, true, 400);
  add("200401010000_\xC3\xA9_5.aml", "\xC3\xA9t\xC3\xA9", "World", 50, false, 0);
  // Read but never shown, unlike record 2, which is unread yet was viewed at 900. The pair shows
  // that either condition alone puts a record in the first group of mode 5.
  add("200401010000_A_6.aml", "alph", "", 250, true, 0);
  add("200401010000_B_7.aml", "bravo", "Sport", 300, false, 0);
  add("200401010000_B_8.aml", "bravo", "Sport", 150, true, 600);
  return v;
}

// Turns an index into a string of record digits, in index order. The fifth character from the end
// is taken, just before the four of ".aml".
std::string Order(const CArticleIndex& index) {
  std::string out;
  for (const CArticleRecord* r : index) out += r->fileName.substr(r->fileName.size() - 5, 1);
  return out;
}

}  // namespace

TEST(ArticleIndex, EachSortModeOrdersByItsKeys) {
  auto records = SortFixture();
  struct Case {
    int mode;
    std::vector<std::string> accepted;  // ties of the last key may come either way
  };
  // Records 2 and 7 share time 300 and records 7 and 8 share the title "bravo", hence two accepted
  // strings in some modes. Mode 5 has one: 2 precedes 7 by title, and 4 precedes 3 because both
  // were viewed at 400 but 4 arrived later. Mode 6 goes by source, then newest first: 4, 2, 6 for
  // A, then 7, 3, 8, 1 for B.
  const Case cases[] = {
      {0, {"42763815", "47263815"}},
      {1, {"42763815", "47263815"}},
      // Byte order: upper case before lower case, 0xC3 after every ASCII letter.
      {2, {"36278415", "36287415"}},
      {3, {"62437815", "62438715"}},  // source A, B, then the two-byte one
      {4, {"63784215", "63874215"}},
      // Unread and never-shown first (newest first, then title), then read by last viewed.
      {5, {"27654318"}},
      {6, {"42673815"}},
  };
  for (const Case& c : cases) {
    // Every starting order gives an accepted result.
    std::mt19937 rng(static_cast<unsigned>(c.mode));
    for (int round = 0; round < 5; ++round) {
      std::vector<CArticleRecord*> raw;
      for (auto& r : records) raw.push_back(r.get());
      // The generator is seeded with the mode number, so a failing round can be repeated by
      // running the test again.
      std::shuffle(raw.begin(), raw.end(), rng);
      CArticleIndex index(c.mode);
      for (auto* r : raw) index.Add(r);
      index.Sort();
      const std::string got = Order(index);
      EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), got), c.accepted.end())
          << "mode " << c.mode << " gave " << got;
    }
  }
}

// Modes past 6 have no sort keys, so Sort must keep the order in which the records were added.
TEST(ArticleIndex, SortLeavesSmallIndexesAndUnknownModesAlone) {
  auto records = SortFixture();
  CArticleIndex empty(2);
  empty.Sort();
  EXPECT_EQ(empty.GetSize(), 0);
  CArticleIndex unknown(7);
  for (auto& r : records) unknown.Add(r.get());
  const std::string before = Order(unknown);
  unknown.Sort();
  EXPECT_EQ(Order(unknown), before);
  unknown.SetSortMode(255);
  unknown.Sort();
  EXPECT_EQ(Order(unknown), before);
}

// The unread record is older and was viewed far later than the read one, so neither time would put
// it first; only its unread flag can. It is added second, so Sort has to move it.
TEST(ArticleIndex, ReadOrderPutsUnreadBeforeEveryReadArticle) {
  auto unreadRecent = MakeRecord("200401010000_A_1.aml", "u", 10, kArticleUnread, 999999);
  auto readOld = MakeRecord("200401010000_A_2.aml", "r", 20, 0, 5);
  CArticleIndex index(kSortReadOrder);
  index.Add(readOld.get());
  index.Add(unreadRecent.get());
  index.Sort();
  EXPECT_EQ(index.GetAt(0), unreadRecent.get());
}

TEST(ArticleIndex, BisectionOverSmallAndDuplicateArrays) {
  // Titles ascending; "hi wins" when both ends of the last pair match.
  std::vector<std::unique_ptr<CArticleRecord>> keep;
  // The titles must be passed in ascending order, because the index is never sorted here. Growth
  // of keep moves the unique_ptrs but not the records, so pointers already in an index stay valid.
  auto build = [&](std::vector<std::string> titles) {
    CArticleIndex index(kSortTitle);
    for (auto& t : titles) {
      keep.push_back(MakeRecord("200401010000_A_" + t + ".aml", t, 0));
      index.Add(keep.back().get());
    }
    return index;
  };
  struct Case {
    std::vector<std::string> titles;
    std::string sought;
    bool found;
    int index;
  };
  const Case cases[] = {
      {{}, "a", false, 0},
      {{"a"}, "a", true, 0},
      {{"a"}, "b", false, 0},
      {{"a", "b"}, "a", true, 0},
      {{"a", "b"}, "b", true, 1},
      {{"a", "a"}, "a", true, 1},
      {{"a", "b", "c"}, "c", true, 2},
      {{"a", "b", "c"}, "bb", false, -1},
      {{"a", "b", "c", "d", "e", "f", "g"}, "a", true, 0},
      {{"a", "b", "c", "d", "e", "f", "g"}, "e", true, 4},
      {{"a", "b", "b", "b", "c"}, "b", true, -2},
  };
  for (const Case& c : cases) {
    CArticleIndex index = build(c.titles);
    // Starts as TRUE so that a miss passes only if the look-up itself writes FALSE.
    BOOL found = TRUE;
    CArticleRecord* out = nullptr;
    const int at = index.FindByTitle(c.sought, &found, &out);
    EXPECT_EQ(found != FALSE, c.found) << c.sought;
    // A negative expected index means the position is not checked: for "bb" among a, b, c there is
    // no match, and for three equal "b" titles any of them will do.
    if (c.index >= 0) {
      EXPECT_EQ(at, c.index) << c.sought;
    }
    if (c.found) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->title, c.sought);
      EXPECT_EQ(index.GetAt(at)->title, c.sought);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(ArticleIndex, FindByFileNameBisectsDescendingNamesAndFindByDateNewestFirst) {
  std::vector<std::unique_ptr<CArticleRecord>> keep;
  CArticleIndex names;
  CArticleIndex dates(kSortNewestFirst);
  // Counting down adds names and times in descending order, which the look-ups need since Sort is
  // not called. Item i therefore sits at 9 - i: the name ending in 9, with time 90, is at 0.
  for (int i = 9; i >= 1; --i) {
    keep.push_back(MakeRecord("20040101000" + std::to_string(i) + "_A_x.aml", "t", static_cast<uint32_t>(i * 10)));
    names.Add(keep.back().get());
    dates.Add(keep.back().get());
  }
  for (int i = 1; i <= 9; ++i) {
    BOOL found = FALSE;
    EXPECT_EQ(names.FindByFileName("20040101000" + std::to_string(i) + "_A_x.aml", &found), 9 - i);
    EXPECT_TRUE(found);
    EXPECT_EQ(dates.FindByDate(static_cast<uint32_t>(i * 10), &found), 9 - i);
    EXPECT_TRUE(found);
  }
  BOOL found = TRUE;
  // Both misses fall between existing keys, not beyond an end: this name sorts just after the item
  // 5 name, and 55 lies between 50 and 60.
  names.FindByFileName("200401010005_A_y.aml", &found);
  EXPECT_FALSE(found);
  dates.FindByDate(55, &found);
  EXPECT_FALSE(found);
}

// Find receives all three keys and the index's mode decides which one counts. Names and titles
// ascend from a to c while times descend, and no key is shared, so each record has one right
// position.
TEST(ArticleIndex, FindUsesTheKeyOfTheCurrentMode) {
  auto a = MakeRecord("200401010000_A_a.aml", "apple", 300);
  auto b = MakeRecord("200401010000_B_b.aml", "banana", 200);
  auto c = MakeRecord("200401010000_C_c.aml", "cherry", 100);
  for (int mode = 0; mode < kSortModeCount; ++mode) {
    CArticleIndex index(mode);
    index.Add(a.get());
    index.Add(b.get());
    index.Add(c.get());
    index.Sort();
    for (const auto* r : {a.get(), b.get(), c.get()}) {
      BOOL found = FALSE;
      const int at = index.Find(r->fileName, r->title, r->receivedTime, &found);
      EXPECT_TRUE(found) << "mode " << mode;
      EXPECT_EQ(index.GetAt(at), r) << "mode " << mode;
    }
  }
  // Mode 9 selects no key, so even a record that is in the index is reported as not found.
  CArticleIndex unknown(9);
  unknown.Add(a.get());
  BOOL found = TRUE;
  unknown.Find(a->fileName, a->title, a->receivedTime, &found);
  EXPECT_FALSE(found);
}

TEST(ArticleIndex, ScansAndRemovalNeverFreeRecords) {
  auto a = MakeRecord("200401010000_A_a.aml", "same", 1);
  auto b = MakeRecord("200401010000_B_b.aml", "same", 2);
  CArticleIndex view;
  CArticleIndex other;
  // The same record is added twice on purpose; the index keeps both entries, at positions 0 and 2.
  for (auto* r : {a.get(), b.get(), a.get()}) view.Add(r);
  other.Add(a.get());
  BOOL found = FALSE;
  // All three titles are equal, so only the source can pick out position 1.
  EXPECT_EQ(view.FindByTitleAndSource("same", "B", &found), 1);
  EXPECT_TRUE(found);
  view.FindByTitleAndSource("same", "C", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(view.ScanByFileName("200401010000_A_a.aml", &found), 0);
  EXPECT_TRUE(found);
  // Removal takes out every entry for the record and returns how many there were, here 2, leaving
  // only b.
  EXPECT_EQ(view.RemoveRecord(a.get()), 2);
  EXPECT_EQ(view.GetSize(), 1);
  // The other index still holds its entry and the record can still be read, since removal drops
  // pointers and leaves the records to their owners.
  EXPECT_EQ(other.GetAt(0), a.get());
  EXPECT_EQ(a->title, "same");
}

}  // namespace cv::store
