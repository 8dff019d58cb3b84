// The texts of an article record: shared category values across threads, views into the pool's text
// blocks that never outlive it, and the index load that fills both.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/ArticleStore.h"
#include "store/RecordText.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using storetest::Bytes;

namespace cv::store {
namespace {

Bytes& Record(Bytes& b, const std::string& name, const std::string& title, const std::string& author,
              const std::string& region, uint32_t received, uint32_t id) {
  return b.Long(name).Long(title).Short(author).Short("sec").Short("prim").Short(region).Number(received).Number(
      0).Number(id).Number(kArticleUnread);
}

std::string LongTitle(int i) { return "a title long enough to live outside any small buffer, number " + std::to_string(i); }

// A store loaded from bytes that the test still holds; the records' texts must not depend on them.
std::unique_ptr<CArticleStore> Loaded(std::string bytes, std::string* error = nullptr) {
  auto store = std::make_unique<CArticleStore>();
  std::string ignored;
  store->ReadIndexV6(bytes, error ? error : &ignored);
  // Overwritten so that a record still pointing at the bytes would show it.
  std::fill(bytes.begin(), bytes.end(), 'X');
  return store;
}

void ExpectTerminated(const RecordText& text) { EXPECT_EQ(text.c_str()[text.size()], '\0'); }

TEST(CategoryText, EqualTextsShareOneEntryAcrossThreadsAndCaches) {
  // Half the texts are new to the table, and every thread meets them in another order: the
  // threads race to add the same texts.
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back("shared value " + std::to_string(i) + (i % 2 ? " of a thread test" : ""));
  constexpr int kThreads = 8;
  std::vector<std::vector<const std::string*>> seen(kThreads, std::vector<const std::string*>(texts.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CategoryTextCache cache;
      for (size_t k = 0; k < texts.size(); ++k) {
        const size_t i = (k * 7 + static_cast<size_t>(t) * 53) % texts.size();
        CategoryText value;
        if (t % 2) {
          cache.Intern(texts[i], &value);
        } else {
          value = texts[i];
        }
        seen[static_cast<size_t>(t)][i] = value.Interned();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t i = 0; i < texts.size(); ++i) {
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[static_cast<size_t>(t)][i], seen[0][i]) << texts[i];
    EXPECT_EQ(*seen[0][i], texts[i]);
    EXPECT_EQ(CategoryText(texts[i]).Interned(), seen[0][i]);
  }
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_NE(seen[0][i], seen[0][i - 1]);
  // Empty texts, however made, are the one shared empty value.
  CategoryText fromEmpty("");
  CategoryText cleared("x");
  cleared.clear();
  EXPECT_EQ(fromEmpty, CategoryText());
  EXPECT_EQ(cleared, CategoryText());
  EXPECT_TRUE(cleared.empty());
  EXPECT_STREQ(cleared.c_str(), "");
}

TEST(CategoryText, ComparesAsBytesAndMixesWithStrings) {
  const CategoryText low("abc");
  const CategoryText high("\xC3\xA9t\xC3\xA9");  // a byte above 0x7F sorts after ASCII
  EXPECT_LT(low, high);
  EXPECT_LT(CategoryText("ab"), low);
  EXPECT_EQ(low, std::string("abc"));
  EXPECT_EQ(low, "abc");
  EXPECT_NE(low, "abd");
  EXPECT_EQ("x" + low + "y", "xabcy");
  const std::string& asString = low;
  EXPECT_EQ(asString, "abc");
}

TEST(CategoryTextCache, MissesOnceForEachNewTextAndGivesTheTablesEntry) {
  // More texts than the cache has slots, met twice: whatever the cache pushed out, every answer
  // is the table's entry, and the first meeting of each text is always a miss.
  CategoryTextCache cache;
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) texts.push_back("cached " + std::to_string(i));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      CategoryText value;
      const bool missed = cache.Intern(text, &value);
      if (round == 0) {
        EXPECT_TRUE(missed) << text;
      }
      ASSERT_EQ(value.Interned(), CategoryText::Intern(text)) << text;
    }
  }
  CategoryText value("old");
  EXPECT_FALSE(cache.Intern("", &value));
  EXPECT_TRUE(value.empty());
  // A text met again right away is a hit.
  EXPECT_TRUE(cache.Intern("fresh text of the cache test", &value));
  EXPECT_FALSE(cache.Intern("fresh text of the cache test", &value));
}

TEST(RecordText, OwnedCopiesFollowAssignmentsAndMoves) {
  RecordText a("first text");
  RecordText b = a;
  EXPECT_EQ(b, "first text");
  EXPECT_NE(b.data(), a.data());
  a = a.substr(6);  // a part of itself
  EXPECT_EQ(a, "text");
  ExpectTerminated(a);
  const char* before = b.data();
  RecordText c = std::move(b);
  EXPECT_EQ(c.data(), before);  // an owned text moves without a copy
  EXPECT_TRUE(b.empty());
  c = std::string("from a string");
  EXPECT_EQ(c.str(), "from a string");
  c.clear();
  EXPECT_TRUE(c.empty());
  ExpectTerminated(c);
  EXPECT_EQ(RecordText("abc") + "def", "abcdef");
  EXPECT_LT(RecordText("abc"), RecordText("abd"));
}

TEST(RecordText, RecordsCopiedOrMovedOutOfALoadedStoreSurviveIt) {
  Bytes b;
  b.Header(6, 1);
  for (int i = 0; i < 50; ++i)
    Record(b, "2004010215" + std::to_string(10 + i) + "_Src_" + std::to_string(i) + ".aml", LongTitle(i), "auth",
           "reg", 1000u + static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
  auto store = Loaded(b.Str());
  ASSERT_EQ(store->GetArticleCount(), 50);
  CArticleRecord* first = store->FindArticleByFileName("200401021510_Src_0.aml");
  CArticleRecord* second = store->FindArticleByFileName("200401021511_Src_1.aml");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The load put the texts in the pool's block.
  EXPECT_TRUE(first->title.IsView());
  ExpectTerminated(first->title);
  ExpectTerminated(first->fileName);

  CArticleRecord copied = *first;
  CArticleRecord moved = std::move(*second);
  RecordText title = first->title;
  RecordText assigned;
  assigned = first->fileName;
  std::vector<CArticleRecord> many;
  for (const CArticleRecord* r : store->GetAllArticles()) many.push_back(*r);  // grows: copies and moves
  for (const RecordText* text : {&copied.fileName, &copied.title, &moved.fileName, &moved.title, &title, &assigned})
    EXPECT_FALSE(text->IsView());
  store.reset();

  EXPECT_EQ(copied.fileName, "200401021510_Src_0.aml");
  EXPECT_EQ(copied.title, LongTitle(0));
  EXPECT_EQ(copied.source, "Src");
  EXPECT_EQ(copied.dateText, "2004-01-02");
  EXPECT_EQ(moved.fileName, "200401021511_Src_1.aml");
  EXPECT_EQ(moved.title, LongTitle(1));
  EXPECT_EQ(title, LongTitle(0));
  EXPECT_STREQ(assigned.c_str(), "200401021510_Src_0.aml");
  ASSERT_EQ(many.size(), 50u);
  for (const CArticleRecord& r : many) {
    EXPECT_FALSE(r.title.IsView());
    EXPECT_EQ(r.title, LongTitle(static_cast<int>(r.articleId) - 1));
  }
}

TEST(RecordText, ReleasedPoolRecordsFreeTheirOwnTextsAndOthersKeepTheirViews) {
  Bytes first;
  first.Header(6, 1);
  Record(first, "200401021530_A_a.aml", LongTitle(1), "auth", "reg", 10, 1);
  Record(first, "200401021531_A_b.aml", LongTitle(2), "auth", "reg", 20, 2);
  auto store = Loaded(first.Str());
  ASSERT_EQ(store->GetArticleCount(), 2);
  CArticleRecord* gone = store->FindArticleByFileName("200401021530_A_a.aml");
  CArticleRecord* kept = store->FindArticleByFileName("200401021531_A_b.aml");
  // A new title is the record's own copy; the release must free it (the leak check sees it).
  gone->title = LongTitle(99);
  EXPECT_FALSE(gone->title.IsView());
  EXPECT_TRUE(store->RemoveArticle(gone));
  EXPECT_FALSE(store->RemoveArticle(gone));  // a released slot is no longer the store's
  EXPECT_EQ(store->GetArticleCount(), 1);

  // A second load into the same store adds records; the first load's texts stay where they are.
  Bytes second;
  second.Header(6, 1);
  for (int i = 0; i < 300; ++i)
    Record(second, "2005010215" + std::to_string(10 + i % 50) + "_B_" + std::to_string(i) + ".aml", LongTitle(i),
           "other", "reg", 100u + static_cast<uint32_t>(i), static_cast<uint32_t>(10 + i));
  std::string error;
  ASSERT_TRUE(store->ReadIndexV6(second.Str(), &error)) << error;
  EXPECT_EQ(store->GetArticleCount(), 301);
  EXPECT_EQ(kept->title, LongTitle(2));
  EXPECT_EQ(store->FindArticleByFileName("200401021531_A_b.aml"), kept);
  CArticleRecord* later = store->FindArticleByFileName("200501021530_B_120.aml");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->title, LongTitle(120));
  EXPECT_EQ(later->author, "other");
  EXPECT_TRUE(store->RemoveArticle(later));
  EXPECT_EQ(store->GetArticleCount(), 300);
}

TEST(RecordText, ADamagedLoadKeepsTheRecordsBeforeTheDamageWithTheirValues) {
  Bytes b;
  b.Header(6, 1);
  // A value that is an author in one record and a region in another must reach both lists.
  Record(b, "200401021530_First_a.aml", LongTitle(1), "Shared", "North", 10, 1);
  Record(b, "200402021530_Second_b.aml", LongTitle(2), "Writer", "Shared", 20, 2);
  const size_t damagedAt = b.Size();
  // The third record's title length is damage; its author must not reach the value lists.
  b.Long("200403021530_Third_c.aml").U32(20000).Raw("rest");
  std::string error;
  auto store = Loaded(b.Str(), &error);
  EXPECT_NE(error.find("damaged at byte " + std::to_string(damagedAt + 4 + 24)), std::string::npos) << error;
  ASSERT_EQ(store->GetArticleCount(), 2);
  const CArticleRecord* r = store->FindArticleByFileName("200402021530_Second_b.aml");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->title, LongTitle(2));
  EXPECT_EQ(r->region, "Shared");
  EXPECT_EQ(r->year, "2004");
  EXPECT_EQ(r->dateText, "2004-02-02");
  const auto values = [&](int kind) {
    std::vector<std::string> out;
    for (int i = 0; i < store->GetValueCount(kind); ++i) out.push_back(store->GetValue(kind, i));
    return out;
  };
  EXPECT_EQ(values(kCategoryAuthor), (std::vector<std::string>{"Shared", "Writer"}));
  EXPECT_EQ(values(kCategoryRegion), (std::vector<std::string>{"North", "Shared"}));
  EXPECT_EQ(values(kCategoryNewsSource), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(values(kCategoryDate), (std::vector<std::string>{"2004-01-02", "2004-02-02"}));
  EXPECT_EQ(values(kCategoryYear), (std::vector<std::string>{"2004"}));
}

TEST(ArticleRecordPool, TextsBeyondOneBlockStayIntactAndTerminated) {
  // No reservation: the pool grows its text blocks as the texts come.
  ArticleRecordPool pool;
  std::vector<CArticleRecord*> records;
  for (int i = 0; i < 3000; ++i) {
    CArticleRecord* r = pool.Make();
    pool.SetText(r->title, LongTitle(i));
    pool.SetText(r->fileName, i % 10 == 0 ? std::string() : "name" + std::to_string(i));
    records.push_back(r);
  }
  for (int i = 0; i < 3000; ++i) {
    const CArticleRecord* r = records[static_cast<size_t>(i)];
    ASSERT_EQ(r->title, LongTitle(i));
    ExpectTerminated(r->title);
    ExpectTerminated(r->fileName);
    EXPECT_EQ(r->fileName.empty(), i % 10 == 0);
  }
  EXPECT_TRUE(pool.Release(records[5]));
  EXPECT_TRUE(records[5]->title.empty());
  EXPECT_EQ(pool.LiveCount(), 2999u);
}

}  // namespace
}  // namespace cv::store
