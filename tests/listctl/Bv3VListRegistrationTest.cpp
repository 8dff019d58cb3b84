// Self-registration of libBv3VList.so and creation of the list control by its class id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "listctl/Bv3VList.h"
#include "listctl/RecordingSurface.h"
#include "platform/comreg/comreg.h"
#include "platform/registry.h"
#include "tests/listctl/ListFakes.h"
#include "tests/support/TestEnv.h"

namespace cv::listctl {
namespace {

namespace fs = std::filesystem;
using cv::reg::Key;
using cv::reg::Root;

// Without CORVANE_BIN_DIR the path is relative to the working directory, so the tests compare
// registered paths with fs::canonical(library) and not with this value.
fs::path Library() {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  return fs::path(bin ? bin : ".") / "libBv3VList.so";
}

// A missing key gives nullopt, which compares unequal to any expected string, so the check fails
// with a readable message and nothing is dereferenced.
std::optional<std::string> Default(const std::string& path, const std::string& name = "") {
  auto key = Key::Open(Root::LocalMachine, path, false);
  if (!key) return std::nullopt;
  return key->GetString(name);
}

// Counts the data requests and keeps clicks and tab texts in arrival order, so a test can check
// both the values and how often each event came. Only the item text is filled in; the other
// outputs stay as the control passed them.
struct Events : IBv3VListEvents {
  int requests = 0;
  std::vector<int32_t> clicks;
  std::vector<std::string> tabs;
  void GetItemData(int32_t index, std::string& itemText, std::string&, std::string&, ColorRef&, int32_t&) override {
    ++requests;
    itemText = std::to_string(index);
  }
  void OnItemClicked(int32_t row) override { clicks.push_back(row); }
  void OnItemRightClicked(int32_t, const std::vector<int32_t>&) override {}
  // std::get throws if param1 holds another type, so a tab event that does not carry its text as a
  // string fails the test.
  void OnCustomEvent(int32_t, const EventParam& param1, const EventParam&) override {
    tabs.push_back(std::get<std::string>(param1));
  }
};

TEST(Bv3VListRegistration, RegisterCreateByClassIdAndUnregister) {
  cv::test::TempRoots roots;
  const fs::path library = Library();
  ASSERT_TRUE(fs::exists(library)) << library;
  const std::string classKey = std::string("Software\\Classes\\CLSID\\") + kBv3VListClassId;
  const std::string typeLibKey = std::string("Software\\Classes\\TypeLib\\") + kBv3VListTypeLibId;

  std::string error;
  ASSERT_EQ(comreg::RegisterServer(library, &error), comreg::kOk) << error;
  EXPECT_EQ(comreg::ServerForClass(kBv3VListClassId), fs::canonical(library).string());
  // The id written out with lower-case hex digits must lead to the same library as the constant.
  EXPECT_EQ(comreg::ServerForClass("{25ed716e-09fc-4473-a9b0-3b02b6d08151}"), fs::canonical(library).string());
  EXPECT_EQ(comreg::ClassForProgId(kBv3VListProgId), kBv3VListClassId);
  EXPECT_EQ(Default(classKey), "Bv3VList Control");
  EXPECT_EQ(Default(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Default(classKey + "\\ProgID"), kBv3VListProgId);
  EXPECT_EQ(Default(classKey + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(Default(classKey + "\\TypeLib"), kBv3VListTypeLibId);
  EXPECT_EQ(Default(typeLibKey + "\\1.0"), "BV3VLISTLib");
  // The property page registers with the control, by its own class and programmatic id.
  const std::string pageKey = std::string("Software\\Classes\\CLSID\\") + kBv3VListPropPageClassId;
  EXPECT_EQ(comreg::ServerForClass(kBv3VListPropPageClassId), fs::canonical(library).string());
  EXPECT_EQ(comreg::ClassForProgId(kBv3VListPropPageProgId), kBv3VListPropPageClassId);
  EXPECT_EQ(Default(pageKey), "Bv3VList Property Page");
  EXPECT_EQ(Default(pageKey + "\\ProgID"), "BV3VLIST.Bv3VListPropPage.1");
  EXPECT_FALSE(Key::Open(Root::LocalMachine, pageKey + "\\Control", false)) << "the page is no control";
  {
    // The block ends the page's lifetime before the module is unregistered further down.
    auto page = comreg::CreateInstance(kBv3VListPropPageClassId, kIPropertyPageIid, &error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->As<IBv3VListPropPage>()->GetPageInfo().title, "General");
    // Both classes live in one library, yet each must refuse the other's interface: the page is no
    // list and the list is no page.
    EXPECT_EQ(comreg::CreateInstance(kBv3VListPropPageClassId, kDBv3VListIid), nullptr);
    EXPECT_EQ(comreg::CreateInstance(kBv3VListClassId, kIPropertyPageIid), nullptr);
  }

  {
    auto instance = comreg::CreateInstance(kBv3VListClassId, kDBv3VListIid, &error);
    ASSERT_TRUE(instance) << error;
    IBv3VList& list = *instance->As<IBv3VList>();
    test::FakeSite site;
    Events events;
    list.SetSite(&site);
    list.SetEventSink(&events);
    list.SetItemCount(40);
    RecordingSurface surface(20);
    list.OnDraw(surface, site.client);
    // Rows are 20 high and the client area is 600, so 600 / 20 = 30 of the 40 rows are asked for.
    // Because 40 exceeds 30, the scroll bar is needed and skin operations appear.
    EXPECT_EQ(events.requests, 30);
    EXPECT_FALSE(surface.Of(RecordingSurface::Kind::Skin).empty());
    // Nothing has scrolled yet, so y 45 falls in row 45 / 20 = 2.
    list.OnWndMsg({MouseMessage::LButtonDown, 50, 45, kKeyLButton});
    EXPECT_EQ(events.clicks, std::vector<int32_t>{2});
    list.SendTabSelect("7");
    EXPECT_EQ(events.tabs, std::vector<std::string>{"7"});
    // The page the control lists is the one the module registered.
    ASSERT_EQ(list.GetPages().size(), 1u);
    EXPECT_EQ(comreg::ServerForClass(list.GetPages()[0]), fs::canonical(library).string());
    // Both start at 1 so that the zeros checked below prove the call wrote to each of them.
    uint32_t supported = 1, enabled = 1;
    EXPECT_EQ(list.GetInterfaceSafetyOptions(kIDispatchIid, &supported, &enabled), kSOk);
    EXPECT_EQ(supported | enabled, 0u);
  }
  // The events interface is implemented by the host, not by the control, so asking for it fails
  // and the error must name the refused id.
  EXPECT_EQ(comreg::CreateInstance(kBv3VListClassId, kDBv3VListEventsIid, &error), nullptr);
  EXPECT_NE(error.find(kDBv3VListEventsIid), std::string::npos) << error;

  EXPECT_EQ(comreg::RegisterServer(library), comreg::kOk);  // again: same keys
  // One call undoes both registrations above; they are not counted.
  ASSERT_EQ(comreg::UnregisterServer(library, &error), comreg::kOk) << error;
  EXPECT_FALSE(comreg::ServerForClass(kBv3VListClassId));
  EXPECT_FALSE(comreg::ClassForProgId(kBv3VListProgId));
  EXPECT_FALSE(Key::Open(Root::LocalMachine, classKey, false));
  EXPECT_FALSE(Key::Open(Root::LocalMachine, typeLibKey, false));
  EXPECT_FALSE(Key::Open(Root::LocalMachine, pageKey, false));
  EXPECT_FALSE(comreg::ClassForProgId(kBv3VListPropPageProgId));
  // A class that is no longer registered must give a different reason from a registered class that
  // lacks the requested interface.
  EXPECT_EQ(comreg::CreateInstance(kBv3VListClassId, kDBv3VListIid, &error), nullptr);
  EXPECT_NE(error.find("not registered"), std::string::npos) << error;
  EXPECT_EQ(comreg::UnregisterServer(library), comreg::kOk);  // nothing left is not a failure
}

TEST(Bv3VListRegistration, BrokenRegistrationsFailWithAReason) {
  cv::test::TempRoots roots;
  // This file exists but is no shared object, so loading itself fails, unlike the missing file in
  // the cases below.
  cv::test::WriteAll(roots.Dir() / "not-a-library.so", "plain text");
  std::string error;
  EXPECT_EQ(comreg::RegisterServer(roots.Dir() / "not-a-library.so", &error), comreg::kSelfRegClassError);
  EXPECT_NE(error.find("cannot load"), std::string::npos) << error;

  struct Case {
    std::string library;
    std::string reason;
  };
  // The first library cannot be opened at all. The second is the system math library, which loads
  // but offers no component.
  const Case cases[] = {
      {(roots.Dir() / "gone.so").string(), "cannot load"},
      {"libm.so.6", "not a component library"},
  };
  for (const Case& c : cases) {
    comreg::ClassInfo info;
    info.clsid = kBv3VListClassId;
    info.progId = kBv3VListProgId;
    info.userTypeName = kBv3VListUserTypeName;
    info.libraryPath = c.library;
    // The class is written directly because RegisterServer would already fail on these libraries.
    // Registering does not check the path, so the error shows up only at creation. The second
    // round reuses the class id and must replace the first path, or the reason would still be
    // "cannot load".
    ASSERT_TRUE(comreg::RegisterClass(info));
    // Otherwise the first case could pass on the "cannot load" left over from RegisterServer.
    error.clear();
    EXPECT_EQ(comreg::CreateInstance(kBv3VListClassId, kDBv3VListIid, &error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cv::listctl
