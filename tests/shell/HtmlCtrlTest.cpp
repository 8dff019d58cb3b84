// Tests of the page control, its form accessor and the element sinks against the recording page host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "shell/view/ElementEventSink.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/HtmlCtrl.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/view/PageForm.h"
#include "tests/shell/RecordingFrame.h"

namespace cv::shell {
namespace {

using pagehost::ElementEvent;
using pagehost::FakePageHost;
using pagehost::PageCallResult;
using test::RecordingFrame;

// Drives the page control, the form accessor and the element sinks through a fake page host. A
// test simulates a navigation, a script call or an element event, then checks what arrives in the
// recording frame, in the host's trace or in the caller's variables. A posted message reaches the
// frame when PumpWaitingMessages runs, while a sent one is there as soon as the simulating call
// returns, so the place of the pump decides what a test proves. The fixture joins one control to a
// page and a frame; the later tests build their own set, because they need another control class,
// no host or no frame.
class HtmlCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ctrl.Create(&page, &frame)); }
  // The order of these members matters: the control is destroyed first, while the page and the
  // frame whose addresses it was given still exist.
  FakePageHost page;
  RecordingFrame frame;
  CHtmlCtrl ctrl;
};

TEST_F(HtmlCtrlTest, PageCommandLinkIsCancelledAndPostedAfterTheNavigationReturns) {
  // A true result means the control cancelled the navigation. The middle number of the link, 7, is
  // the command that arrives as wParam.
  EXPECT_TRUE(page.SimulateNavigation("app://<100:7:0>"));
  EXPECT_TRUE(frame.received.empty()) << "posted, not sent";
  PumpWaitingMessages();
  ASSERT_EQ(frame.Of(WM_PAGE_COMMAND).size(), 1u);
  EXPECT_EQ(frame.Of(WM_PAGE_COMMAND)[0].wParam, 7u);
}

TEST_F(HtmlCtrlTest, PercentEncodedPageCommandIsRecognised) {
  // %3C and %3E are the encoded angle brackets, so the link ends in <100:301:0> and gives command
  // 301. The command part is recognised behind a res address just as behind app.
  EXPECT_TRUE(page.SimulateNavigation("res://CVNewUI.exe/%3C100:301:0%3E"));
  PumpWaitingMessages();
  ASSERT_EQ(frame.Of(WM_PAGE_COMMAND).size(), 1u);
  EXPECT_EQ(frame.Of(WM_PAGE_COMMAND)[0].wParam, 301u);
}

TEST_F(HtmlCtrlTest, OtherLinksNavigateNormally) {
  // The near misses fail for one reason each: 101 stands where 100 is needed, and <100:7> has two
  // numbers instead of three. The other two carry no command part.
  for (const char* url : {"res://CVNewUI.exe/GUIMaster.htm", "app://<101:7:0>", "app://<100:7>", "about:blank"})
    EXPECT_FALSE(page.SimulateNavigation(url)) << url;
  // A command would be posted, so without this pump the empty list would prove nothing.
  PumpWaitingMessages();
  EXPECT_TRUE(frame.received.empty());
}

TEST_F(HtmlCtrlTest, DocumentCompleteSendsTheControlAndTheUrl) {
  page.SimulateDocumentComplete("res://CVNewUI.exe/GUIMaster.htm");
  ASSERT_EQ(frame.received.size(), 1u) << "sent at once";
  EXPECT_EQ(frame.received[0].msg, WM_PAGE_LOADED);
  EXPECT_EQ(frame.received[0].wParam, reinterpret_cast<WPARAM>(&ctrl));
  EXPECT_EQ(frame.received[0].text, "res://CVNewUI.exe/GUIMaster.htm");
}

TEST_F(HtmlCtrlTest, ContextMenuSendsTheScreenPoint) {
  page.SimulateContextMenu(640, 385);
  ASSERT_EQ(frame.received.size(), 1u);
  EXPECT_EQ(frame.received[0].msg, WM_PAGE_CONTEXT_MENU);
  EXPECT_EQ(frame.received[0].x, 640);
  EXPECT_EQ(frame.received[0].y, 385);
}

TEST_F(HtmlCtrlTest, CallPageFunctionPassesArgumentsInOrderAndKeepsOnlyStringResults) {
  // Joins exactly three arguments and answers "?" for any other count, so "abc" proves both the
  // number and the order of what was passed.
  page.DefineFunction("Join", [](const std::vector<std::string>& a) {
    return PageCallResult{true, a.size() == 3 ? a[0] + a[1] + a[2] : "?"};
  });
  // The first member says whether the call ran, the second holds its text if there is one. Here
  // the call succeeds without text; in the next definition it fails.
  page.DefineFunction("NoString", [](const std::vector<std::string>&) { return PageCallResult{true, std::nullopt}; });
  page.DefineFunction("Throws", [](const std::vector<std::string>&) { return PageCallResult{false, std::nullopt}; });

  std::string result = "before";
  EXPECT_TRUE(ctrl.CallPageFunction("Join", result, {"a", "b", "c"}));
  EXPECT_EQ(result, "abc");

  // Set back to a known text, because "abc" left over from the first call would hide whether the
  // next calls touched it.
  result = "before";
  EXPECT_TRUE(ctrl.CallPageFunction("NoString", result, {}));
  EXPECT_EQ(result, "before") << "a result that is not a string leaves the caller's text";
  EXPECT_FALSE(ctrl.CallPageFunction("Throws", result, {}));
  EXPECT_EQ(result, "before");
  // The fake page defines no function of this name, and the call fails like one that throws.
  EXPECT_FALSE(ctrl.CallPageFunction("CV_AddOptionData", result, {}));
  EXPECT_EQ(result, "before");
  EXPECT_FALSE(ctrl.CallPageFunction("", result, {}));

  // Drops the lines of the calls above, so that the comparison below covers just the three calls
  // that follow.
  page.ClearTrace();
  // These variants take no result string. NoString still gives true, so success means that the
  // function ran, not that it answered with text.
  EXPECT_TRUE(ctrl.CallPageFunction2("Join", "x", "y"));
  EXPECT_TRUE(ctrl.CallPageFunction1("NoString", "z"));
  EXPECT_TRUE(ctrl.CallPageFunction0("NoString"));
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{R"(call Join("x", "y"))", R"(call NoString("z"))",
                                                    R"(call NoString())"}));
}

TEST_F(HtmlCtrlTest, ElementsAndFrames) {
  page.AddElement("IDCellButtonAll");
  // The second argument says whether the frame's document can be reached. Navigating the
  // unreachable frame still works; asking for its document does not.
  page.AddFrame("Bv3PageFrame", false);
  page.AddFrame("Reachable", true);
  page.SetInputValue("Reachable", "Field", "value");

  EXPECT_TRUE(ctrl.ShowElement("IDCellButtonAll", TRUE));
  EXPECT_TRUE(ctrl.ShowElement("IDCellButtonAll", FALSE));
  EXPECT_FALSE(ctrl.ShowElement("Missing", TRUE));
  // An empty id is refused before the host is asked: the trace below has a line for "Missing" but
  // none for this call.
  EXPECT_FALSE(ctrl.ShowElement("", TRUE));
  EXPECT_TRUE(ctrl.NavigateFrame("Bv3PageFrame", "res://articles/newHome.html"));
  EXPECT_FALSE(ctrl.NavigateFrame("NoFrame", "res://articles/newHome.html"));

  // The content frame holds untrusted documents: the program cannot reach into it.
  PageDocument doc{"stale", true};
  // The document starts out marked valid so that the failing call has to clear the mark. The read
  // that follows then fails without asking the page, which is why the trace shows no input line
  // for it.
  EXPECT_FALSE(ctrl.GetFrameDocument("Bv3PageFrame", &doc));
  EXPECT_FALSE(doc.valid);
  std::string value = "unchanged";
  EXPECT_FALSE(ctrl.GetInputValue(doc, "Field", value));
  EXPECT_EQ(value, "unchanged");

  ASSERT_TRUE(ctrl.GetFrameDocument("Reachable", &doc));
  EXPECT_TRUE(ctrl.GetInputValue(doc, "Field", value));
  EXPECT_EQ(value, "value");
  // With a valid document a missing field is asked of the page, so this failure does leave an
  // input line, unlike the one with the invalid document.
  EXPECT_FALSE(ctrl.GetInputValue(doc, "Other", value));

  ctrl.ShowFindDialog();
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{
                              "show IDCellButtonAll inline", "show IDCellButtonAll none", "show Missing inline",
                              "frame Bv3PageFrame res://articles/newHome.html",
                              "frame NoFrame res://articles/newHome.html", "input Reachable#Field",
                              "input Reachable#Other", "find"}));
}

TEST(HtmlCtrlWithoutHost, EveryOperationFailsHarmlessly) {
  CHtmlCtrl ctrl;
  std::string result = "x";
  // Without a host Create fails, and each operation after it must return instead of using the
  // missing host. ShowFindDialog has no result to check, so returning at all is its test.
  EXPECT_FALSE(ctrl.Create(nullptr, nullptr));
  EXPECT_FALSE(ctrl.CallPageFunction("f", result, {}));
  EXPECT_FALSE(ctrl.ShowElement("a", TRUE));
  EXPECT_FALSE(ctrl.NavigateFrame("Bv3PageFrame", "about:blank"));
  PageDocument doc;
  EXPECT_FALSE(ctrl.GetFrameDocument("Bv3PageFrame", &doc));
  ctrl.ShowFindDialog();
  EXPECT_EQ(result, "x");
}

// ---- CMyHtmlCtrl ---------------------------------------------------------------------------

TEST(MyHtmlCtrl, OnlyWebLinksGoToTheBrowserAndNothingElseLeavesTheProgram) {
  // cancel is the expected result of the navigation, opened whether the link is handed to the
  // external opener. Web links give both, page resources and about:blank neither, and the
  // remaining schemes are cancelled without being opened.
  struct Case {
    const char* url;
    bool cancel;
    bool opened;
  } cases[] = {
      {"http://example.com/news", true, true},
      {"HTTPS://example.com/a%20b", true, true},
      {"file:///etc/passwd?http://x", true, false},   // contains "http:" but is no web link
      {"javascript:location='http://x'", true, false},
      {"ftp://example.com/", true, false},
      {"res://CVNewUI.exe/GUIMaster.htm", false, false},
      {"res://articles/newHome.html", false, false},
      {"about:blank", false, false},
      {"app://<100:7:0>", true, false},
  };
  for (const Case& c : cases) {
    // Everything is built anew for each link, so an address opened in one case cannot be counted
    // in the next.
    FakePageHost page;
    RecordingFrame frame;
    CMyHtmlCtrl ctrl;
    std::vector<std::string> opened;
    // Records the address instead of starting a browser. It has to be in place before the first
    // simulated navigation.
    ctrl.SetExternalOpener([&](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    ASSERT_TRUE(ctrl.Create(&page, &frame));
    EXPECT_EQ(page.SimulateNavigation(c.url), c.cancel) << c.url;
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) {
      // The second link shows this: the capital HTTPS and the %20 both arrive unchanged.
      EXPECT_EQ(opened[0], c.url) << "the link leaves as it was written";
    }
  }
}

// ---- CPageForm -----------------------------------------------------------------------------

TEST(PageForm, ReadsAndWritesFieldsThroughThePageFunctions) {
  FakePageHost page;
  RecordingFrame frame;
  CHtmlCtrl ctrl;
  ASSERT_TRUE(ctrl.Create(&page, &frame));
  CPageForm form(&ctrl);

  // The exact answer "true" counts as checked. Capitals, a trailing space and "1" all read as
  // unchecked.
  struct CheckCase {
    const char* answer;
    BOOL checked;
  } checks[] = {{"true", TRUE}, {"false", FALSE}, {"TRUE", FALSE}, {"true ", FALSE}, {"1", FALSE}, {"", FALSE}};
  for (const CheckCase& c : checks) {
    page.DefineFunction("CV_GetCheckSelection", c.answer);
    EXPECT_EQ(form.GetCheck("IDSearchCase"), c.checked) << '"' << c.answer << '"';
  }

  // Leading digits count, so "12abc" gives 12, and text without a number gives 0. An index of 0
  // can therefore mean the first entry or an unreadable answer.
  struct IndexCase {
    const char* answer;
    int index;
  } indexes[] = {{"3", 3}, {"0", 0}, {"-1", -1}, {"12abc", 12}, {"abc", 0}, {"", 0}};
  for (const IndexCase& c : indexes) {
    page.DefineFunction("CV_GetDropDownSelection", c.answer);
    EXPECT_EQ(form.GetDropDownIndex("NewsPreferencesUpdateTimer"), c.index) << '"' << c.answer << '"';
  }

  page.DefineFunction("CV_GetTextField", "c:/articles");
  EXPECT_EQ(form.GetText("NewsPreferencesBrowseText"), "c:/articles");

  // The reads above are calls too and would otherwise stand in front of the expected lines.
  page.ClearTrace();
  form.SetCheck("IDSearchCase", TRUE);
  form.SetCheck("IDSearchCase", FALSE);
  form.SetDropDownIndex("SearchOp12", 1);
  form.SetText("SearchStr1", "news");
  // Values cross to the page as text: TRUE becomes "1", FALSE "0" and index 1 "1". A check is thus
  // written as "1" but read back as "true", so the two directions must not share one conversion.
  // SetText adds a third argument, "0".
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{
                              R"(call CV_CheckSelection("IDSearchCase", "1"))",
                              R"(call CV_CheckSelection("IDSearchCase", "0"))",
                              R"(call CV_SetDropDownSelection("SearchOp12", "1"))",
                              R"(call CV_SetTextField("SearchStr1", "news", "0"))"}));
}

TEST(PageForm, MissingFunctionsAndMissingOwnerGiveNeutralAnswers) {
  FakePageHost page;
  CHtmlCtrl ctrl;
  // A control may be created without a frame, whereas a missing host makes Create fail.
  ASSERT_TRUE(ctrl.Create(&page, nullptr));
  CPageForm form(&ctrl);
  EXPECT_FALSE(form.GetCheck("x"));
  // A page that lacks the function gives 0, the same as an empty answer, while the form without a
  // control below gives -1.
  EXPECT_EQ(form.GetDropDownIndex("x"), 0);
  EXPECT_EQ(form.GetText("x"), "");

  CPageForm orphan(nullptr);
  EXPECT_FALSE(orphan.GetCheck("x"));
  EXPECT_EQ(orphan.GetDropDownIndex("x"), -1);
  EXPECT_EQ(orphan.GetText("x"), "");
  // The setters return nothing; they pass by coming back without using the null control.
  orphan.SetCheck("x", TRUE);
  orphan.SetDropDownIndex("x", 1);
  orphan.SetText("x", "y");
}

// ---- element sinks -------------------------------------------------------------------------

TEST(ElementSinks, ClickIsPostedWithTheSinkAndConnectingTwiceDeliversOnce) {
  FakePageHost page;
  RecordingFrame frame;
  page.AddElement("IDButtonAll");
  CElementClickSink sink;
  ASSERT_TRUE(sink.Connect(&page, "IDButtonAll"));
  ASSERT_TRUE(sink.Connect(&page, "IDButtonAll"));
  sink.SetOwner(&frame, TRUE);
  EXPECT_EQ(page.ConnectionCount(), 1u);

  // Fire returns how many connections it reached: 1 here although Connect was called twice, and 0
  // once a sink is disconnected.
  EXPECT_EQ(page.Fire("IDButtonAll", ElementEvent::Click), 1);
  EXPECT_TRUE(frame.received.empty()) << "posted: handled after the page's own handling";
  PumpWaitingMessages();
  ASSERT_EQ(frame.received.size(), 1u);
  EXPECT_EQ(frame.received[0].msg, WM_PAGE_CLICK);
  EXPECT_EQ(frame.received[0].wParam, reinterpret_cast<WPARAM>(&sink));

  // With FALSE the message is there when Fire returns, so no pump is needed before the count
  // reaches 2.
  sink.SetOwner(&frame, FALSE);
  page.Fire("IDButtonAll", ElementEvent::Click);
  EXPECT_EQ(frame.received.size(), 2u) << "sent when not set to post";
}

TEST(ElementSinks, KeyUpSendsTheWholeValueEvenWhenEmpty) {
  FakePageHost page;
  RecordingFrame frame;
  page.AddElement("QuickFindEdit");
  CElementKeyUpSink sink;
  ASSERT_TRUE(sink.Connect(&page, "QuickFindEdit"));
  sink.SetOwner(&frame);
  page.Fire("QuickFindEdit", ElementEvent::KeyUp, "wor");
  // An emptied field is an event of its own. Dropping it would leave the owner with the last text,
  // "wor".
  page.Fire("QuickFindEdit", ElementEvent::KeyUp, "");
  page.Fire("QuickFindEdit", ElementEvent::Click);  // not what this sink listens to
  ASSERT_EQ(frame.received.size(), 2u);
  EXPECT_EQ(frame.received[0].msg, WM_PAGE_KEYUP);
  EXPECT_EQ(frame.received[0].wParam, reinterpret_cast<WPARAM>(&sink));
  EXPECT_EQ(frame.received[0].text, "wor");
  EXPECT_EQ(frame.received[1].text, "");
}

TEST(ElementSinks, MissingElementOrOwnerStaysSilent) {
  FakePageHost page;
  RecordingFrame frame;
  page.AddElement("HeaderDiv");
  CElementClickSink missing;
  EXPECT_FALSE(missing.Connect(&page, "NoSuchButton"));
  EXPECT_FALSE(missing.IsConnected());
  CElementClickSink ownerless;
  // Connecting needs the element, not an owner, so a click may arrive at a sink that has nobody to
  // tell.
  ASSERT_TRUE(ownerless.Connect(&page, "HeaderDiv"));
  page.Fire("HeaderDiv", ElementEvent::Click);
  PumpWaitingMessages();
  EXPECT_TRUE(frame.received.empty());
}

TEST(ElementSinks, DisconnectAndDestructionEndTheConnection) {
  FakePageHost page;
  RecordingFrame frame;
  page.AddElement("IDSearch");
  {
    CElementClickSink sink;
    ASSERT_TRUE(sink.Connect(&page, "IDSearch"));
    sink.SetOwner(&frame, FALSE);
    sink.Disconnect();
    EXPECT_EQ(page.Fire("IDSearch", ElementEvent::Click), 0);
    // Connected again so that the end of the block destroys a sink with a live connection. After
    // the Disconnect alone, the count of 0 below would say nothing about destruction.
    ASSERT_TRUE(sink.Connect(&page, "IDSearch"));
  }
  EXPECT_EQ(page.ConnectionCount(), 0u) << "a sink never outlives its connection";
  EXPECT_EQ(page.Fire("IDSearch", ElementEvent::Click), 0);
  EXPECT_TRUE(frame.received.empty());
}

}  // namespace
}  // namespace cv::shell
