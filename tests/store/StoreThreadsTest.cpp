// The store under the one lock: eight threads registering, reading, filtering and removing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using storetest::MakeRecord;

namespace cv::store {

// Stresses one CArticleStore shared by several threads and checks its totals and lists once they
// have been joined. The first test mixes registration with view reads, filters and sorting; the
// second removes records while readers change the selection, history and filters. Steps that must
// act as one, and walks over record pointers, hold store.Lock() throughout, while the single calls
// between them are made without it.
TEST(StoreThreads, EightThreadsRegisterAndReadAtOnce) {
  cv::test::TempRoots roots;
  CArticleStore store;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  std::atomic<int> registered{0};
  std::atomic<int> dropped{0};
  std::atomic<bool> bad{false};

  auto worker = [&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      // Every title is written by two threads: the duplicate test and the insert must be one
      // step under the store lock, as the update's registration makes them.
      const int story = (t / 2) * kPerThread + i;
      // Integer division pairs the threads: 2 and 3 with i = 5 both get 1 * 40 + 5 = 45, hence
      // "story 45". The numbers run from 0 to 159.
      const std::string title = "story " + std::to_string(story);
      {
        auto lock = store.Lock();
        BOOL found = FALSE;
        store.GetAllArticles().FindByTitleAndSource(title, "Wire", &found);
        if (found) {
          ++dropped;
        } else {
          // The file name carries t and i, so it differs for each attempt, even when two threads
          // share a title.
          auto r = MakeRecord("200401021530_Wire_" + std::to_string(t) + "_" + std::to_string(i) + ".aml", title,
                              static_cast<uint32_t>(1000 + story));
          // A number is taken only once the title is known to be new, so dropped duplicates use
          // none up; the checks on the last number depend on this.
          r->articleId = store.NextArticleId();
          // Both category values are read from the record, so they must be added before AddArticle
          // takes it by move.
          store.AddCategoryValue(kCategoryNewsSource, r->source);
          store.AddCategoryValue(kCategoryYear, r->year);
          store.AddArticle(std::move(r));
          ++registered;
        }
      }
      // Readers of the same store between registrations: the list bridge, filters, sort toggle.
      const int count = store.GetViewCount();
      if (count > 0) {
        // The lock isn't held here, so another thread may have changed the view since count was
        // read; an empty name is therefore tolerated.
        const std::string name = store.GetViewFileName(count / 2);
        BOOL found = FALSE;
        if (!name.empty()) store.FindViewIndex(name, &found);
        if (store.GetViewTitle(0).empty() && store.GetViewCount() > 0) bad = true;
      }
      // Adding t makes neighbouring threads do different work at the same i: at i = 2, thread 0
      // clears the filters while thread 1 pushes history.
      switch ((t + i) % 4) {
        case 0: store.QuickFilter("story 1"); store.QuickFilter(""); break;
        case 1: store.SetSortMode(i % 2 ? kSortTitle : kSortNewestFirst); break;
        case 2: store.ClearFilters(FALSE); break;
        default: store.PushHistory(0); break;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (auto& th : threads) th.join();

  EXPECT_FALSE(bad);
  // 8 / 2 * 40 = 160 titles, each tried twice: one attempt registers it and the other is dropped,
  // whichever thread comes first.
  EXPECT_EQ(registered.load(), kThreads / 2 * kPerThread);
  EXPECT_EQ(dropped.load(), kThreads / 2 * kPerThread);
  EXPECT_EQ(store.GetArticleCount(), registered.load());
  // Every number given out once, and the registry holds the last.
  std::set<uint32_t> ids;
  std::set<std::string> titles;
  {
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) {
      ids.insert(r->articleId);
      titles.insert(r->title.str());
    }
  }
  // A set swallows repeats, so a size of 160 means that no number was given out twice.
  EXPECT_EQ(ids.size(), static_cast<size_t>(registered.load()));
  EXPECT_EQ(titles.size(), static_cast<size_t>(registered.load()));
  EXPECT_EQ(*ids.rbegin(), static_cast<uint32_t>(registered.load()));
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  EXPECT_EQ(key.ReadDWord("lastArticleID", 0), static_cast<uint32_t>(registered.load()));
  // The view is compared with the whole store, so filters are cleared first.
  store.ClearFilters(FALSE);
  EXPECT_EQ(store.GetViewCount(), registered.load());
}

TEST(StoreThreads, RemovalWhileOtherThreadsReadTheLists) {
  cv::test::TempRoots roots;
  CArticleStore store;
  for (int i = 0; i < 400; ++i) {
    const std::string number = std::to_string(i);
    store.AddArticle(MakeRecord("200401021530_S_" + number + ".aml", "t" + number, static_cast<uint32_t>(i)));
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!done) {
        store.SetSelection({0, 1, 2});
        store.PushHistory(t);
        store.RequestSelectedForDevice();
        store.SetCurrentArticle("", 3);
        std::string name, title;
        int index = 0;
        store.HistoryBack(&name, &title, &index);
        store.GetCurrentArticle(&index, &name);
        store.GetSelectedTitle();
        store.QuickFilter("t1");
        store.QuickFilter("");
      }
    });
  }
  std::thread remover([&] {
    for (int i = 0; i < 400; i += 2) {
      // Held across both the search and the removal, so that no other thread can change the store
      // while the found pointer is in use.
      auto lock = store.Lock();
      store.RemoveArticle(store.FindArticleByFileName("200401021530_S_" + std::to_string(i) + ".aml"));
    }
    // Readers loop until this is set, so it must follow the last removal; without it their joins
    // would never return.
    done = true;
  });
  remover.join();
  for (auto& th : readers) th.join();
  // Only even numbers were removed, which leaves 200 of the 400.
  EXPECT_EQ(store.GetArticleCount(), 200);
  auto lock = store.Lock();
  const CArticleStore& view = store;
  // A removed record must also have left the view, the selection and the device requests, so each
  // entry still there has to be found in the store.
  for (const CArticleIndex* list : {&view.GetView(), &view.GetSelection(), &view.GetDeviceRequests()})
    for (const CArticleRecord* r : *list) EXPECT_NE(store.FindArticleByFileName(r->fileName), nullptr);
}

}  // namespace cv::store
