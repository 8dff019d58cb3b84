// The registry store and CRegistryKey.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/RegistryKey.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"

using namespace cv::reg;
using cv::test::TempRoots;

namespace {
const char* kSettings = "Software\\Veltrane Ltd.\\Corvane";
}

TEST(Registry, TypesCaseAndEnumeration) {
  TempRoots roots;
  bool created = false;
  auto key = Key::Open(Root::LocalMachine, kSettings, true, &created);
  ASSERT_TRUE(key);
  EXPECT_TRUE(created);
  EXPECT_TRUE(key->SetDWord("Timout", 45));
  EXPECT_TRUE(key->SetString("ArticleFolder", "/data/articles"));
  EXPECT_TRUE(key->Set("Blob", Value{ValueType::Binary, std::string("\x01\x00\x02", 3)}));

  // Names of keys and values match without regard to case; separators may be either slash.
  auto again = Key::Open(Root::LocalMachine, "software/VELTRANE LTD./corvane", false, &created);
  ASSERT_TRUE(again);
  EXPECT_FALSE(created);
  EXPECT_EQ(again->GetDWord("timout"), 45u);
  EXPECT_EQ(again->GetString("ARTICLEFOLDER"), "/data/articles");
  EXPECT_EQ(again->Get("ArticleFolder")->data, std::string("/data/articles\0", 15));
  EXPECT_EQ(again->Get("blob")->data, std::string("\x01\x00\x02", 3));
  EXPECT_EQ(again->GetDWord("Blob"), std::nullopt);
  EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"ArticleFolder", "Blob", "Timout"}));

  // HKCU is a separate tree.
  EXPECT_FALSE(Key::Open(Root::CurrentUser, kSettings, false));

  // Parents exist once a child is created; sub-keys enumerate one level down.
  auto top = Key::Open(Root::LocalMachine, "Software\\Veltrane Ltd.", false);
  ASSERT_TRUE(top);
  ASSERT_TRUE(Key::Open(Root::LocalMachine, "Software\\Veltrane Ltd.\\DUZODE\\Deep", true));
  EXPECT_EQ(top->SubKeyNames(), (std::vector<std::string>{"Corvane", "DUZODE"}));

  EXPECT_TRUE(key->DeleteValue("Blob"));
  EXPECT_FALSE(key->DeleteValue("Blob"));
  EXPECT_TRUE(top->DeleteSubKey("DUZODE"));
  EXPECT_FALSE(Key::Open(Root::LocalMachine, "Software\\Veltrane Ltd.\\DUZODE\\Deep", false));
  EXPECT_EQ(top->SubKeyNames(), (std::vector<std::string>{"Corvane"}));
}

TEST(Registry, DeletedKeyRefusesWrites) {
  TempRoots roots;
  auto key = Key::Open(Root::LocalMachine, "A\\B", true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(Key::Open(Root::LocalMachine, "A", false)->DeleteSubKey("B"));
  EXPECT_FALSE(key->SetDWord("x", 1));
}

TEST(Registry, ValuesSurviveReopenOfTheStoreFile) {
  TempRoots roots;
  ASSERT_TRUE(Key::Open(Root::CurrentUser, "Software\\Local AppWizard-Generated Applications\\CVNewUI\\MainWnd",
                        true)->SetString("Placement", "10,10,800,600"));
  // A second store file is a different registry; switching back sees the value again.
  SetStoreFile(roots.Dir() / "other.db");
  EXPECT_FALSE(Key::Open(Root::CurrentUser, "Software\\Local AppWizard-Generated Applications", false));
  SetStoreFile(roots.Config() / "registry.db");
  auto key = Key::Open(Root::CurrentUser, "Software\\Local AppWizard-Generated Applications\\CVNewUI\\MainWnd", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetString("Placement"), "10,10,800,600");
}

TEST(Registry, TwoProcessesWritingOneKeyLoseNothing) {
  TempRoots roots;
  constexpr int kPerProcess = 150;
  // Children are forked before this process opens the store, so each has its own connection.
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i) {
        auto key = Key::Open(Root::LocalMachine, "Software\\Shared", true);
        const std::string process = std::to_string(c), number = std::to_string(i);
        ok = ok && key && key->SetDWord("p" + process + "_" + number, static_cast<uint32_t>(i));
        ok = ok && key->SetDWord("last", static_cast<uint32_t>(c));
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto key = Key::Open(Root::LocalMachine, "Software\\Shared", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames().size(), 2u * kPerProcess + 1);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kPerProcess; i += 37) {
      const std::string process = std::to_string(c), number = std::to_string(i);
      EXPECT_EQ(key->GetDWord("p" + process + "_" + number), static_cast<uint32_t>(i));
    }
}

TEST(RegistryKey, MissingValuesAreCreatedWithTheirDefaults) {
  TempRoots roots;
  {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettings);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.Disposition(), CRegistryKey::REG_CREATED_NEW_KEY);
    EXPECT_EQ(key.ReadDWord("Timout", 30), 30u);
    EXPECT_EQ(key.ReadDWord("NeverWritten", 0xDEF0), 0xDEF0u);
    EXPECT_EQ(key.ReadString("ftpHostName", "None"), "None");
  }
  auto raw = Key::Open(Root::LocalMachine, kSettings, false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Get("Timout")->type, ValueType::DWord);
  EXPECT_EQ(raw->GetDWord("Timout"), 30u);
  EXPECT_FALSE(raw->Get("NeverWritten"));
  EXPECT_EQ(raw->Get("ftpHostName")->type, ValueType::String);
  EXPECT_EQ(raw->Get("ftpHostName")->data, std::string("None\0", 5));

  // Stored values win over the defaults from then on.
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettings);
  EXPECT_EQ(key.Disposition(), CRegistryKey::REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(key.ReadDWord("Timout", 99), 30u);
  EXPECT_EQ(key.ReadString("ftpHostName", "other"), "None");
}

TEST(RegistryKey, DWordReadsTakeFourBytesAndOverwriteLongerValues) {
  TempRoots roots;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettings);
  ASSERT_TRUE(key.WriteString("Short", "abc"));          // 4 bytes with its NUL
  ASSERT_TRUE(key.WriteString("Long", "a longer text"));
  ASSERT_TRUE(key.WriteString("LongKept", "a longer text"));
  // Four bytes read as a DWORD whatever their type, and stay as they were.
  EXPECT_EQ(key.ReadDWord("Short", 7), 0x00636261u);
  auto raw = Key::Open(Root::LocalMachine, kSettings, false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Get("Short")->type, ValueType::String);
  // A longer value fails the read: the default is answered and replaces it as a DWORD.
  EXPECT_EQ(key.ReadDWord("Long", 7), 7u);
  EXPECT_EQ(raw->Get("Long")->type, ValueType::DWord);
  EXPECT_EQ(raw->GetDWord("Long"), 7u);
  EXPECT_EQ(key.ReadDWord("Long", 9), 7u);
  // ...except for the default that is never written back.
  EXPECT_EQ(key.ReadDWord("LongKept", 0xDEF0), 0xDEF0u);
  EXPECT_EQ(raw->GetString("LongKept"), "a longer text");
  // A DWORD read as a string gives its bytes up to the first NUL.
  ASSERT_TRUE(key.WriteDWord("Num", 0x00004241));
  EXPECT_EQ(key.ReadString("Num", "def"), "AB");
}

TEST(RegistryKey, MissingKeyWithoutCreateAnswersDefaults) {
  TempRoots roots;
  CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Veltrane Ltd.\\Corvane\\Cv", FALSE);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.ReadDWord("x", 5), 5u);
  EXPECT_EQ(key.ReadString("y", "d"), "d");
  EXPECT_EQ(key.WriteDWord("x", 1), FALSE);
  EXPECT_EQ(key.WriteString("y", "v"), FALSE);
  EXPECT_FALSE(Key::Open(Root::LocalMachine, "Software\\Veltrane Ltd.\\Corvane\\Cv", false));
}
