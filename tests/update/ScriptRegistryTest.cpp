// Tests of the script registry: its two files byte by byte, the due test, renames, versions, look-ups.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ArticleImages.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "update/ScriptNames.h"
#include "update/ScriptRegistry.h"

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::TempDir;
using cv::test::WriteAll;
using storetest::Bytes;

namespace cv::update {
namespace {

// One record in the file's layout, with every field given.
Bytes& Record(Bytes& b, const std::string& key, const std::string& name, uint32_t colour = 0,
              uint32_t reservedTime = 0, uint32_t period = 0, uint8_t hotKey = 0, uint8_t category = 0) {
  // The four texts come first, in the order key, name, lozenge and site address. Their values
  // derive from the key and name, so a test can predict them, as with "Abc News.ico" for the name
  // "Abc News".
  b.Long(key).Long(name).Long(name + ".ico").Long("http://" + key + ".example/");
  // Each number is preceded by a size word of 4. The order is enabled, download images, reserved,
  // colour, last update time, reserved time and period, so a loaded record shows reserved 7 and
  // last update time 1700000000.
  for (uint32_t v : {1u, 0u, 7u, colour, 1700000000u, reservedTime, period}) b.U32(4).U32(v);
  // The two byte fields carry a size word of 1, and the category is the very last byte. The damage
  // test counts back from the end and relies on this.
  return b.U32(1).U8(hotKey).U32(1).U8(category);
}

// Gives each test its own folder with the "scripts" and "aml" subfolders that the registry works
// in. Tests that need "Lozenge" create it themselves.
class ArticlesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() / "scripts");
    fs::create_directories(dir.Path() / "aml");
  }
  void Script(const std::string& name) { WriteAll(dir.Path() / "scripts" / name, "BEGIN_DEF\r\nEND\r\n"); }
  std::vector<std::string> ScriptFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path() / "scripts")) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared. The order
    // is by byte: "abc[99901]harvo.txt" comes before "abcd[02]harvo.txt" because '[' is less than
    // 'd'.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

TEST(ScriptDataFile, LoadCorrectsOldValuesAndKeepsTheRest) {
  Bytes b;
  b.U8(1);
  // Every adjustable field is out of range here: the legacy colour, a reserved time one below
  // 1000000000, a period of 25 and hot key 12. Each one loads as 0, while the category and the
  // update time stay.
  Record(b, "abc", "Abc News", kLegacyNoColour, 999999999u, 25, 12, 4);
  // The counterpart with values that must survive: reserved time 1000000000 is the first one kept,
  // and period 6 and hot key 9 are in range.
  Record(b, "def", "Def", 0x00112233, 1000000000u, 6, 9, 2);
  Record(b, "neg", "Neg", 0, 0, 0xFFFFFFFFu, 0, 0);  // a period of -1
  std::vector<ScriptRecord> records;
  std::string error;
  ASSERT_TRUE(DecodeScriptData(b.Str(), &records, &error)) << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].colour, 0u);
  EXPECT_EQ(records[0].reservedTime, 0u);
  EXPECT_EQ(records[0].updatePeriod, 0);
  EXPECT_EQ(records[0].hotKey, 0);
  EXPECT_EQ(records[0].categoryId, 4);
  EXPECT_EQ(records[0].lastUpdateTime, 1700000000u);
  EXPECT_EQ(records[0].reserved, 7);
  EXPECT_EQ(records[0].lozenge, "Abc News.ico");
  EXPECT_EQ(records[1].colour, 0x00112233u);
  EXPECT_EQ(records[1].reservedTime, 1000000000u);
  EXPECT_EQ(records[1].updatePeriod, 6);
  EXPECT_EQ(records[1].hotKey, 9);
  EXPECT_EQ(records[2].updatePeriod, 0);
  // Written back, the corrected values round-trip exactly.
  std::vector<ScriptRecord> again;
  ASSERT_TRUE(DecodeScriptData(EncodeScriptData(records), &again, &error));
  EXPECT_EQ(again, records);
}

TEST(ScriptDataFile, DamagedRecordsEndTheReadingAndKeepTheOnesBefore) {
  // A version byte and one whole record. Each damaged tail is appended to this, so exactly one
  // record must survive whatever follows.
  Bytes good;
  good.U8(1);
  Record(good, "abc", "Abc");
  struct Case {
    const char* what;
    std::string tail;
  };
  Bytes oversized, badNumber, badByte;
  // The size word says 3500, one more than a text may have, and all 3500 bytes are present. The
  // refusal therefore comes from the limit and not from running out of data.
  oversized.Long("def").U32(3500).Raw(std::string(3500, 'x'));
  // The four texts are sound, so reading gets as far as the first number, whose size word is 8
  // where 4 is required.
  badNumber.Long("def").Long("").Long("").Long("").U32(8).U32(1).U32(0);
  Record(badByte, "def", "Def");
  std::string badByteTail = badByte.Str();
  // The last five bytes are a four-byte size word and the category byte, so size() - 5 is the
  // first byte of that size word.
  badByteTail[badByteTail.size() - 5] = 2;  // the category id's size word
  // A sound record to cut short. Without its last 3 bytes it ends inside the category's size word;
  // its first 6 bytes are the key's size word and just "de" of "def".
  const std::string whole = [] {
    Bytes b;
    Record(b, "def", "Def");
    return b.Str();
  }();
  const Case cases[] = {
      {"a text over 3,499 bytes", oversized.Str()},
      {"a number whose size word is 8", badNumber.Str()},
      {"a byte field whose size word is 2", badByteTail},
      {"the file ends inside a record", whole.substr(0, whole.size() - 3)},
      {"the file ends inside a text", whole.substr(0, 6)},
      {"two stray bytes", "\x03\x00"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptRecord> records;
    std::string error;
    // A false result does not mean an empty list: the decoder reports the damage and still hands
    // over the records it completed before it.
    EXPECT_FALSE(DecodeScriptData(good.Str() + c.tail, &records, &error)) << c.what;
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].key, "abc") << c.what;
    EXPECT_NE(error.find("damaged record at byte"), std::string::npos) << c.what;
  }
}

TEST(ScriptDataFile, EncodesTheDocumentedLayout) {
  ScriptRecord r;
  r.key = "k";
  r.name = "N";
  r.enabled = 1;
  r.downloadImages = 0;
  r.colour = 0x00ABCDEF;
  r.updatePeriod = 24;
  r.hotKey = 3;
  r.categoryId = 5;
  Bytes want;
  // The file starts with a single version byte, 1. The lozenge and site address are unset in the
  // record and are still written, as empty texts, because the fields are found by position alone.
  want.U8(1).Long("k").Long("N").Long("").Long("");
  for (uint32_t v : {1u, 0u, 0u, 0x00ABCDEFu, 0u, 0u, 24u}) want.U32(4).U32(v);
  want.U32(1).U8(3).U32(1).U8(5);
  EXPECT_EQ(EncodeScriptData({r}), want.Str());
  // A text over the limit is cut on save, so the file stays readable.
  r.siteUrl = std::string(5000, 'u');
  std::vector<ScriptRecord> back;
  std::string error;
  ASSERT_TRUE(DecodeScriptData(EncodeScriptData({r}), &back, &error)) << error;
  EXPECT_EQ(back[0].siteUrl.size(), kMaxScriptDataText);
}

TEST_F(ArticlesFolder, LoadDropsRecordsOfDeletedScriptsAndSaveIsAtomic) {
  Script("abc[01]harvo.txt");
  Script("Def[03]harvo.txt");  // the key is found without regard to case
  Bytes b;
  // Of the three records only "gone" has no file in the scripts folder, so it is dropped and the
  // other two keep their order.
  b.U8(1);
  Record(b, "abc", "Abc");
  Record(b, "gone", "Gone");
  Record(b, "def", "Def");
  WriteAll(dir.Path() / "aml" / "SCRIPTDATA.dat", b.Str());
  std::vector<ScriptRecord> scripts;
  CScriptRegistry registry(&scripts, dir.Path());
  registry.LoadScriptData(&scripts);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].key, "abc");
  EXPECT_EQ(scripts[1].key, "def");
  ASSERT_TRUE(registry.Save());
  // The file must match the list in memory, so the dropped record is gone from disk as well after
  // a save.
  EXPECT_EQ(ReadAll(dir.Path() / "aml" / "SCRIPTDATA.dat"), EncodeScriptData(scripts));
  for (const auto& e : fs::directory_iterator(dir.Path() / "aml")) {
    EXPECT_EQ(e.path().filename(), "SCRIPTDATA.dat") << "no temporary file stays behind";
  }
  // A missing file leaves the list as it was.
  fs::remove(dir.Path() / "aml" / "SCRIPTDATA.dat");
  registry.LoadScriptData(&scripts);
  EXPECT_EQ(scripts.size(), 2u);
}

TEST(CategoryFile, ReadsBothFormsAndWritesTheCurrentOne) {
  // The old form has no header line and three lines per category: name, id and shown. "Half" has
  // only two of its three lines.
  const std::vector<ScriptCategory> old =
      DecodeCategories("World News\r\n3\r\n1\r\nSport\r\n4\r\n0\r\nHalf\r\n5\r\n");
  ASSERT_EQ(old.size(), 2u) << "the incomplete last group is dropped";
  EXPECT_EQ(old[0], (ScriptCategory{"World News", "", 3, 0, 1}));
  EXPECT_EQ(old[1], (ScriptCategory{"Sport", "", 4, 0, 0}));
  // Writing always uses the current form: a header line, then five lines per category. The two
  // that the old form lacks come out as an empty line and 0.
  EXPECT_EQ(EncodeCategories(old),
            "CATSTRUCTVERSION:1\r\nWorld News\r\n3\r\n1\r\n\r\n0\r\nSport\r\n4\r\n0\r\n\r\n0\r\n");

  // After the header line each category takes five lines: name, id, shown, a second text and a
  // further number. Plain LF line ends are accepted too, and "X" with two of its five lines is
  // dropped.
  const std::vector<ScriptCategory> current =
      DecodeCategories("CATSTRUCTVERSION:1\nIreland\n1\n1\nCountry\n1\nTech\n2\n0\nGeneral\n2\nX\n9\n");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], (ScriptCategory{"Ireland", "Country", 1, 1, 1}));
  EXPECT_EQ(current[1], (ScriptCategory{"Tech", "General", 2, 2, 0}));
  EXPECT_TRUE(DecodeCategories("").empty());
}

TEST_F(ArticlesFolder, CategoriesLoadAndSaveThroughTheRegistry) {
  WriteAll(dir.Path() / "aml" / "SCRIPT_CATEGORY_DATA.txt", "Business\r\n7\r\n1\r\n");
  std::vector<ScriptRecord> scripts;
  // Loading replaces the list and does not add to it, so this entry must be gone afterwards.
  std::vector<ScriptCategory> categories{{"stale", "", 1, 0, 1}};
  CScriptRegistry registry(&scripts, &categories, dir.Path());
  registry.LoadCategories();
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0].name, "Business");
  // The category is found without regard to case. Only the third line of its group changes in the
  // saved file, from 1 to 0, and the old-form input is written back in the current form.
  registry.SetCategoryShown("business", FALSE);
  ASSERT_TRUE(registry.SaveCategories());
  EXPECT_EQ(ReadAll(dir.Path() / "aml" / "SCRIPT_CATEGORY_DATA.txt"),
            "CATSTRUCTVERSION:1\r\nBusiness\r\n7\r\n0\r\n\r\n0\r\n");
}

TEST(ScriptNames, KeysAndTags) {
  struct Case {
    const char* name;
    const char* key;
    const char* tag;
  };
  // The key is the lower-cased part before the '[' or, without a tag, before "harvo.txt"; a name
  // without that ending has no key. In "x]y[z]harvo.txt" a ']' comes before the '[', which leaves
  // the tag empty while the key still runs up to the '['.
  const Case cases[] = {
      {"Abc[01]harvo.txt", "abc", "01"},    {"abc_[02]harvo.txt", "abc_", "02"}, {"abcHARVO.TXT", "abc", ""},
      {"abc[99901]harvo.txt", "abc", "99901"}, {"readme.txt", "", ""},         {"x]y[z]harvo.txt", "x]y", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptKeyOf(c.name), c.key) << c.name;
    EXPECT_EQ(ScriptTagOf(c.name), c.tag) << c.name;
  }
  // A tag marks a disabled script when it begins with 999, whatever follows. "99" is too short,
  // and "0999" has the digits in the wrong place.
  EXPECT_TRUE(IsDisabledTag("999"));
  EXPECT_TRUE(IsDisabledTag("99901"));
  EXPECT_FALSE(IsDisabledTag("99"));
  EXPECT_FALSE(IsDisabledTag("0999"));
}

TEST(ScriptNames, RenameTable) {
  struct Case {
    const char* name;
    const char* disabled;  // "" keeps the name
    const char* enabled;   // "" keeps the name, "REFUSED" cannot be enabled
  };
  // Disabling puts 999 in front of the tag, so 01 becomes 99901, and a name without a tag gets
  // [999]. Enabling takes the 999 off again and drops the brackets when nothing is left. The tag
  // 123 can be disabled to 999123 but cannot be enabled.
  const Case cases[] = {
      {"abc[01]harvo.txt", "abc[99901]harvo.txt", ""},
      {"abc[99901]harvo.txt", "", "abc[01]harvo.txt"},
      {"abc[999]harvo.txt", "", "abcharvo.txt"},
      {"Daily News_harvo.txt", "daily news_[999]harvo.txt", ""},
      {"abc[123]harvo.txt", "abc[999123]harvo.txt", "REFUSED"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisabledScriptName(c.name), c.disabled) << c.name;
    // An empty result alone would be ambiguous, since it also means that the name may stay; the
    // flag tells a refusal from that.
    bool refused = false;
    const std::string enabled = EnabledScriptName(c.name, &refused);
    EXPECT_EQ(refused ? std::string("REFUSED") : enabled, c.enabled) << c.name;
  }
}

TEST_F(ArticlesFolder, RenamesFilesAndRecordsByToggling) {
  Script("abc[01]harvo.txt");
  Script("abcd[02]harvo.txt");
  Script("World_harvo.txt");
  std::vector<ScriptRecord> scripts(3);
  // Callers toggle by name, but the file is found by key. The keys "abc" and "abcd" share a
  // beginning, so a look-up by prefix would rename the wrong file.
  scripts[0].key = "abc", scripts[0].name = "abc news";
  scripts[1].key = "abcd", scripts[1].name = "abcd news";
  scripts[2].key = "world_", scripts[2].name = "World";
  CScriptRegistry registry(&scripts, dir.Path());

  BOOL now = TRUE;
  registry.ToggleScriptEnabled("ABC NEWS", &now);
  // The toggle reports the new state through the pointer, and the record and the file name change
  // together.
  EXPECT_FALSE(now);
  EXPECT_EQ(scripts[0].enabled, 0);
  registry.ToggleScriptEnabled("world", &now);
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"abc[99901]harvo.txt", "abcd[02]harvo.txt", "world_[999]harvo.txt"}));
  registry.ToggleScriptEnabled("abc news", &now);
  EXPECT_TRUE(now);
  EXPECT_EQ(scripts[0].enabled, 1);
  EXPECT_EQ(ScriptFiles()[0], "abc[01]harvo.txt");

  // A rename onto an existing file fails and leaves the record as it was.
  Script("abcd[99902]harvo.txt");
  // The tag 02 would become 99902, and a file of that name has just been created. The file cannot
  // move, so the reported state and the record both stay enabled.
  registry.ToggleScriptEnabled("abcd news", &now);
  EXPECT_TRUE(now);
  EXPECT_EQ(scripts[1].enabled, 1);
  EXPECT_FALSE(registry.RenameScriptFile("nosuch", TRUE));
}

TEST_F(ArticlesFolder, OnlyTheGreatestVersionOfEachKeyStays) {
  // The names are grouped by key without regard to case, so "ABC[01]" competes with "abc[03]". For
  // ghi the disabled 99901 is greater than 02, so the disabled file is the one that stays.
  for (const char* name : {"abc[03]harvo.txt", "ABC[01]harvo.txt", "abc[02]harvo.txt", "def[10]harvo.txt",
                           "def[09]harvo.txt", "ghi[02]harvo.txt", "ghi[99901]harvo.txt", "solo_harvo.txt"}) {
    Script(name);
  }
  std::vector<ScriptRecord> scripts;
  CScriptRegistry registry(&scripts, dir.Path());
  // The record list is empty here: the choice is made from the file names alone.
  registry.RemoveOlderScriptVersions();
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"abc[03]harvo.txt", "def[10]harvo.txt",
                                                     "ghi[99901]harvo.txt", "solo_harvo.txt"}));
}

TEST_F(ArticlesFolder, DueTable) {
  Script("daily[01]harvo.txt");
  const std::time_t now = 1800000000;
  struct Case {
    int32_t enabled;
    int32_t period;
    uint32_t hoursAgo;  // 0: never updated
    bool hiddenCategory;
    bool due;
    // The due test also writes: it may set the record's last update time to now, so asking twice
    // can give different answers.
    bool timeAdvanced;
  };
  // A script is due once the hours since its last update reach its period: with period 24, 25
  // hours is due and 23 is not, and exactly 1 hour satisfies period 1. Period 0 and the
  // out-of-range 30 are due at once. A disabled script is left untouched, but one in a hidden
  // category has its time advanced although it is not due.
  const Case cases[] = {
      {1, 24, 25, false, true, true},   {1, 24, 23, false, false, false}, {1, 6, 30, false, true, true},
      {1, 1, 1, false, true, true},     {1, 0, 1, false, true, true},     {1, 30, 1, false, true, true},
      {1, 6, 0, false, true, true},     {0, 0, 100, false, false, false}, {1, 0, 5, true, false, true},
  };
  for (const Case& c : cases) {
    std::vector<ScriptRecord> scripts(1);
    scripts[0].key = "daily";
    scripts[0].enabled = c.enabled;
    scripts[0].updatePeriod = c.period;
    scripts[0].categoryId = 4;
    // For 25 hours this gives 1800000000 - 90000 = 1799910000. A time of 0 stands for a script
    // that was never updated.
    scripts[0].lastUpdateTime = c.hoursAgo ? static_cast<uint32_t>(now - c.hoursAgo * 3600) : 0;
    const uint32_t before = scripts[0].lastUpdateTime;
    // The id 4 ties this category to the record above; its last field, shown, is what the hidden
    // case switches off.
    std::vector<ScriptCategory> categories{{"Sport", "General", 4, 2, c.hiddenCategory ? 0 : 1}};
    CScriptRegistry registry(&scripts, &categories, dir.Path());
    // A fixed clock makes the hour limits exact; with the real time the 1-hour and 23-hour cases
    // could not be pinned down.
    registry.SetClock([&] { return now; });
    SCOPED_TRACE(testing::Message() << "period " << c.period << ", " << c.hoursAgo << " h ago");
    EXPECT_EQ(registry.IsScriptDue("daily[01]harvo.txt"), c.due ? TRUE : FALSE);
    EXPECT_EQ(scripts[0].lastUpdateTime, c.timeAdvanced ? static_cast<uint32_t>(now) : before);
  }
  std::vector<ScriptRecord> none;
  CScriptRegistry registry(&none, dir.Path());
  EXPECT_TRUE(registry.IsScriptDue("new[01]harvo.txt")) << "a script without a record is due";
}

TEST_F(ArticlesFolder, RecordLookUps) {
  Script("abc[01]harvo.txt");
  Script("abcd[01]harvo.txt");
  std::vector<ScriptRecord> scripts;
  CScriptRegistry registry(&scripts, dir.Path());
  // Both start at the opposite of a plain default, so that the later checks see values the call
  // has written.
  BOOL hasName = TRUE, images = FALSE;
  EXPECT_FALSE(registry.FindOrAddScript("readme.txt", &hasName, &images, -1, TRUE, "x", "")) << "no key, no record";
  EXPECT_TRUE(scripts.empty());
  EXPECT_FALSE(registry.GetDownloadImages("readme.txt"));
  EXPECT_TRUE(registry.GetDownloadImages("abc[01]harvo.txt")) << "no record: images on";

  // False means that no record existed before the call, and one is added all the same. The name
  // also becomes the lozenge, and category -1 is stored as 0.
  EXPECT_FALSE(registry.FindOrAddScript("abcd[01]harvo.txt", &hasName, &images, -1, FALSE, "Abcd", "http://d/"));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].lozenge, "Abcd");
  EXPECT_EQ(scripts[0].enabled, 0);
  EXPECT_EQ(scripts[0].categoryId, 0);
  scripts[0].downloadImages = 0;
  // The key decides, not the tag or the case, so "ABCD[02]" meets the record made for "abcd[01]".
  // The category is updated to 3, while the name and the site address stay.
  EXPECT_TRUE(registry.FindOrAddScript("ABCD[02]harvo.txt", &hasName, &images, 3, TRUE, "Other", ""));
  EXPECT_TRUE(hasName);
  EXPECT_FALSE(images);
  EXPECT_EQ(scripts[0].name, "Abcd") << "an existing record keeps its name";
  EXPECT_EQ(scripts[0].categoryId, 3);
  EXPECT_EQ(scripts[0].siteUrl, "http://d/");

  EXPECT_EQ(registry.FindScriptFile("abc"), "abc[01]harvo.txt") << "abc never finds the file of abcd";
  EXPECT_EQ(registry.FindScriptFile("abcd"), "abcd[01]harvo.txt");

  // Now two records match "ABCD" when case is ignored: "Abcd", disabled, and "abcd", enabled. They
  // also tell the exact colour look-up apart from the look-up of the enabled state.
  scripts.push_back({});
  scripts[1].key = "x";
  scripts[1].name = "abcd";
  scripts[1].enabled = 1;
  scripts[1].colour = 0x123;
  EXPECT_TRUE(registry.IsScriptEnabled("ABCD")) << "the last record with the name decides";
  EXPECT_TRUE(registry.IsScriptEnabled("unknown"));
  EXPECT_EQ(registry.GetScriptColour("abcd"), 0x123u);
  EXPECT_EQ(registry.GetScriptColour("ABCD"), 0u) << "the colour look-up is exact";

  registry.SetHotKey(1, 3);
  // A hot key belongs to one script at a time: giving 3 to record 0 takes it away from record 1.
  registry.SetHotKey(0, 3);
  EXPECT_EQ(scripts[0].hotKey, 3);
  EXPECT_EQ(scripts[1].hotKey, 0);
  // Hot key 0 means none, so setting it on one record must not disturb the key of another.
  registry.SetHotKey(1, 0);
  EXPECT_EQ(scripts[0].hotKey, 3);
  registry.SetHotKey(7, 1);  // outside the list: nothing
}

TEST_F(ArticlesFolder, SourceNotesAndIconsNeverLeaveTheLozengeFolder) {
  Script("abc[01]harvo.txt");
  fs::create_directories(dir.Path() / "Lozenge");
  WriteAll(dir.Path() / "Lozenge" / "genericloz.ico", "x");
  // The length is passed explicitly because the bytes contain NULs; converted as a plain C string,
  // the text would end at the first one.
  WriteAll(dir.Path() / "Lozenge" / "abc newsloz.ico", std::string("\0\0\1\0\1\0", 6) + "rest");
  std::vector<ScriptRecord> scripts(1);
  scripts[0].key = "abc";
  CScriptRegistry registry(&scripts, dir.Path());

  // The source name is stored in lower case. With no icon name given, the registry looks in the
  // Lozenge folder for the name followed by "loz.ico" and stores the full path it finds.
  registry.NoteScriptSource("abc[01]harvo.txt", "ABC News", "");
  EXPECT_EQ(scripts[0].name, "abc news");
  EXPECT_EQ(scripts[0].lozenge, (dir.Path() / "Lozenge" / "abc newsloz.ico").string());
  registry.NoteScriptSource("abc[01]harvo.txt", "Other", "ignored.ico");
  EXPECT_EQ(scripts[0].name, "abc news") << "a known name stays";

  // The result tells whether the stored name changed. It is kept in lower case, so "NEW.ico"
  // afterwards equals "new.ico" and counts as no change.
  EXPECT_TRUE(registry.SetLozengeName("ABC NEWS", "New.ICO"));
  EXPECT_EQ(scripts[0].lozenge, "new.ico");
  EXPECT_FALSE(registry.SetLozengeName("abc news", "NEW.ico"));

  const std::string generic = (dir.Path() / "Lozenge" / "genericloz.ico").string();
  scripts[0].name = "other";
  // A stored icon that points out of the Lozenge folder is not followed; the generic icon is
  // returned in its place.
  scripts[0].lozenge = "../../etc/passwd";
  EXPECT_EQ(registry.GetLozengeIconPathByName("other"), generic);
  // A plain file name is joined to the Lozenge folder even though no such file exists there, so
  // the returned path need not name an existing file.
  scripts[0].lozenge = "other.png";
  EXPECT_EQ(registry.GetLozengeIconPathByName("OTHER"), (dir.Path() / "Lozenge" / "other.png").string());
  // With no stored icon the path would be built from the script's name, so the name has to be held
  // inside the folder as well.
  scripts[0].name = "../x";
  scripts[0].lozenge = "";
  EXPECT_EQ(registry.GetLozengeIconPathByName("../x"), generic);
  EXPECT_EQ(registry.GetLozengeIconPathByName("unknown"), generic);
}

// The engine writes a source's list icon under the source as the script spells it; the list finds
// it under that spelling and under the lower-cased one the registry keeps, and an icon written
// under another spelling before is found too. An exact spelling wins over a case variant.
TEST_F(ArticlesFolder, ASourcesListIconIsFoundWhateverTheCaseOfItsName) {
  const std::string icon = std::string("\0\0\1\0\1\0", 6) + "engine";
  cv::test::LoopbackHttpServer server;
  server.AddRoute("/loz.ico", cv::test::HttpRoute{200, "", {}, icon});
  ASSERT_NE(server.Start(), 0);
  const fs::path lozenge = dir.Path() / "Lozenge";
  fs::create_directories(lozenge);
  // The icon goes through the engine's own download, so the test notices if the file name the
  // engine writes and the one the registry looks for drift apart.
  ASSERT_EQ(cv::engine::FetchSiteLogos(dir.Path(), "My News", "", server.BaseUrl() + "/loz.ico", nullptr, {}), 0);
  ASSERT_EQ(ReadAll(lozenge / "My Newsloz.ico"), icon);
  WriteAll(lozenge / "old newsloz.ico", std::string("\0\0\1\0\1\0", 6) + "old");
  // Two files that differ only in case, which needs a case-sensitive file system; elsewhere the
  // second write would replace the first.
  WriteAll(lozenge / "Both Newsloz.ico", std::string("\0\0\1\0\1\0", 6) + "exact");
  WriteAll(lozenge / "both newsloz.ico", std::string("\0\0\1\0\1\0", 6) + "variant");
  WriteAll(lozenge / "genericloz.ico", "x");

  Script("mn[01]harvo.txt");
  std::vector<ScriptRecord> scripts(3);
  scripts[0].key = "mn";
  scripts[1].key = "old", scripts[1].name = "old news";
  scripts[2].key = "both", scripts[2].name = "both news";
  CScriptRegistry registry(&scripts, dir.Path());
  registry.NoteScriptSource("mn[01]harvo.txt", "My News", "");
  EXPECT_EQ(scripts[0].name, "my news");
  // The name is lower-cased but the path keeps the spelling of the file on disk, since a
  // lower-cased path would not open there.
  EXPECT_EQ(scripts[0].lozenge, (lozenge / "My Newsloz.ico").string());

  // "My News" and "Old News" have one file each, which every spelling must reach. "Both News" has
  // two, and each spelling must get its own file and not the variant.
  const struct {
    const char* name;
    fs::path expected;
  } cases[] = {
      {"My News", lozenge / "My Newsloz.ico"},     {"my news", lozenge / "My Newsloz.ico"},
      {"MY NEWS", lozenge / "My Newsloz.ico"},     {"Old News", lozenge / "old newsloz.ico"},
      {"Both News", lozenge / "Both Newsloz.ico"}, {"both news", lozenge / "both newsloz.ico"},
  };
  for (const auto& c : cases) EXPECT_EQ(registry.GetLozengeIconPathByName(c.name), c.expected.string()) << c.name;
}

TEST_F(ArticlesFolder, CategoryScriptsAreSwitchedTogether) {
  Script("a[01]harvo.txt");
  Script("b[01]harvo.txt");
  std::vector<ScriptRecord> scripts(2);
  scripts[0].key = "a", scripts[0].name = "A", scripts[0].categoryId = 2;
  scripts[1].key = "b", scripts[1].name = "B", scripts[1].categoryId = 3;
  std::vector<ScriptCategory> categories{{"Tech News", "General", 2, 2, 1}, {"Sport", "General", 3, 2, 1}};
  CScriptRegistry registry(&scripts, &categories, dir.Path());
  // The category name leads to id 2, and each script with that category id is switched, file name
  // included. Script B, in category 3, keeps both its state and its file.
  registry.EnableCategoryScripts("tech news", FALSE);
  EXPECT_EQ(scripts[0].enabled, 0);
  EXPECT_EQ(scripts[1].enabled, 1);
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"a[99901]harvo.txt", "b[01]harvo.txt"}));
  // This look-up ignores blanks as well as case, so "TechNews" finds "Tech News".
  registry.SetCategoryShown("TechNews", FALSE);
  EXPECT_EQ(categories[0].shown, 0);
  EXPECT_EQ(categories[1].shown, 1);
}

}  // namespace
}  // namespace cv::update
