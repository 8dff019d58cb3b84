// Tests of the hardware key map and the reader's preferences in a handheld registry.
#include <gtest/gtest.h>

#include "handheld/reader/HardwareKeyMap.h"
#include "handheld/reader/ReaderPreferences.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"

using namespace cv::reader;
namespace db = cv::handheld::db;

namespace {

class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override { cv::reg::SetStoreFile(dir_ / "registry.db"); }
  static std::unique_ptr<cv::reg::Key> Key() {
    return cv::reg::Key::Open(cv::reg::Root::LocalMachine, db::kRegistryKey, true);
  }
  static void Store(size_t i, uint32_t key, uint32_t action) {
    cv::reg::Value value{cv::reg::ValueType::Binary, {}};
    for (uint32_t v : {key, action})
      for (int b = 0; b < 4; ++b) value.data += char((v >> (8 * b)) & 0xFF);
    Key()->Set("Map" + std::to_string(i), value);
  }
  cv::test::TempDir dir_;
};

TEST_F(KeyMapTest, AnEmptyRegistryGivesTheDirectionPad) {
  CHardwareKeyMap map;
  map.Load();
  EXPECT_EQ(vk::kRight, map.GetKey(kNextArticle));
  EXPECT_EQ(vk::kLeft, map.GetKey(kPrevArticle));
  EXPECT_EQ(vk::kUp, map.GetKey(kPageUp));
  EXPECT_EQ(vk::kDown, map.GetKey(kPageDown));
  EXPECT_EQ(vk::kReturn, map.GetKey(kFullScreen));
  EXPECT_EQ("D-Pad Right", map.GetActionKeyName(kNextArticle));
  EXPECT_EQ(kPageDown, map.GetAction(vk::kDown));
}

TEST_F(KeyMapTest, KeyNames) {
  const struct {
    uint32_t key;
    const char* name;
  } cases[] = {{0x25, "D-Pad Left"}, {0x27, "D-Pad Right"}, {0x0D, "D-Pad Middle"}, {0x86, "D-Pad Middle"},
               {0x26, "D-Pad Up"},   {0x28, "D-Pad Down"},  {0xC4, "Task"},         {0xC3, "Mail"},
               {0xC2, "Contacts"},   {0xC1, "Calendar"},    {0xC5, "Record"},       {0xC6, "- Unknown -"},
               {0x41, "- Unknown -"}};
  for (const auto& c : cases) EXPECT_EQ(c.name, CHardwareKeyMap::GetKeyName(c.key)) << std::hex << c.key;
}

TEST_F(KeyMapTest, BindingMovesAKeyAndUnbindsTheActionsOldKey) {
  CHardwareKeyMap map;
  map.Load();
  map.Bind(vk::kMail, kPrevArticle);
  EXPECT_EQ(vk::kMail, map.GetKey(kPrevArticle));
  EXPECT_FALSE(map.IsBound(vk::kLeft));
  // The same key for a second action leaves it bound to the second only.
  map.Bind(vk::kMail, kPageUp);
  EXPECT_EQ(kPageUp, map.GetAction(vk::kMail));
  EXPECT_EQ(0u, map.GetKey(kPrevArticle));
  EXPECT_EQ("- Unknown -", map.GetActionKeyName(kPrevArticle));
}

TEST_F(KeyMapTest, SavingRemovesStaleBindingsSoTheyCannotComeBack) {
  // One session gives Mail to full screen and saves five bindings.
  CHardwareKeyMap map;
  map.Load();
  map.Bind(vk::kMail, kFullScreen);
  map.Save();
  // The next moves Mail to next article: four bindings remain, the right pad is free.
  map.Bind(vk::kMail, kNextArticle);
  ASSERT_EQ(4u, map.Bindings().size());
  map.Save();
  EXPECT_FALSE(Key()->Get("Map4")) << "the fifth value of the earlier save is gone";
  EXPECT_TRUE(Key()->Get("Map3"));

  // Read back, Mail stays on next article (a stale "Mail: full screen" would take it away).
  CHardwareKeyMap again;
  again.Load();
  EXPECT_EQ(kNextArticle, again.GetAction(vk::kMail));
  EXPECT_EQ(vk::kReturn, again.GetKey(kFullScreen));
}

TEST_F(KeyMapTest, LoadingAppliesStoredBindingsInOrderThenTheDefaults) {
  Store(0, vk::kMail, kNextArticle);
  Store(1, vk::kTask, kNextArticle);  // a later binding of the same action replaces the earlier
  Store(2, vk::kRight, kPageUp);      // the user gave the right pad to page up
  cv::reg::Value odd{cv::reg::ValueType::Binary, "1234"};
  Key()->Set("Map3", odd);            // another size is skipped, the reading goes on
  Store(4, vk::kRecord, kFullScreen);
  Store(6, vk::kCalendar, kPrevArticle);  // after the first gap: never read
  CHardwareKeyMap map;
  map.Load();
  EXPECT_EQ(vk::kTask, map.GetKey(kNextArticle));
  EXPECT_FALSE(map.IsBound(vk::kMail));
  EXPECT_EQ(vk::kRight, map.GetKey(kPageUp));
  EXPECT_EQ(vk::kRecord, map.GetKey(kFullScreen));
  EXPECT_EQ(vk::kLeft, map.GetKey(kPrevArticle));
  EXPECT_EQ(vk::kDown, map.GetKey(kPageDown));
}

TEST_F(KeyMapTest, DefaultsAreAppliedByBinding) {
  Store(0, vk::kRight, kPageUp);
  CHardwareKeyMap map;
  map.Load();
  // Action 1 has no key, so the right pad goes back to it, and page up returns to the up pad.
  EXPECT_EQ(kNextArticle, map.GetAction(vk::kRight));
  EXPECT_EQ(vk::kUp, map.GetKey(kPageUp));
}

TEST_F(KeyMapTest, ApplicationButtonsAreTakenOnlyWhileAWindowWantsThem) {
  CHardwareKeyMap map;
  map.Load();
  map.Bind(vk::kMail, kNextArticle);
  int window = 0;
  map.RegisterHotKeys(nullptr, true, false);
  EXPECT_FALSE(map.IsHotKey(vk::kMail));
  map.RegisterHotKeys(&window, true, false);
  EXPECT_TRUE(map.IsHotKey(vk::kMail));
  EXPECT_FALSE(map.IsHotKey(vk::kTask));
  map.RegisterHotKeys(&window, true, true);
  EXPECT_TRUE(map.IsHotKey(0xCF));
  map.RegisterHotKeys(&window, false, true);
  EXPECT_FALSE(map.IsHotKey(vk::kMail));
  EXPECT_EQ(vk::kMail, VirtualKeyOfKeyval(0xFFC0));
  EXPECT_EQ(vk::kReturn, VirtualKeyOfKeyval(0xFF8D));
  EXPECT_EQ(0u, VirtualKeyOfKeyval('a'));
}

TEST_F(KeyMapTest, PreferencesReadDefaultsAndRoundTrip) {
  ThePreferences() = ReaderPreferences{};
  ThePreferences().TapScroll = 0;
  LoadReaderPreferences();
  EXPECT_EQ(ReaderPreferences{}, ThePreferences()) << "a missing key reads as the defaults";
  ThePreferences().HideTaskBar = 1;
  ThePreferences().OnCard = 1;
  ThePreferences().PageDragging = 0;
  SaveReaderPreferences();
  ThePreferences() = ReaderPreferences{};
  LoadReaderPreferences();
  EXPECT_EQ(1u, ThePreferences().HideTaskBar);
  EXPECT_EQ(1u, ThePreferences().OnCard);
  EXPECT_EQ(0u, ThePreferences().PageDragging);
  EXPECT_EQ(1u, *Key()->GetDWord(db::kOnCardValue)) << "OnCard is the value the sync library reads";
  ThePreferences() = ReaderPreferences{};
}

}  // namespace
