// The pseudo-URL table: the links of the generated pages in the forms the browser delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/view/PageCommandLink.h"
#include "shell/view/PseudoUrl.h"

namespace cv::shell {
namespace {

// Turns a list of actions into one line that can be compared with a table row. No actions give an
// empty string, which is how the rows for ignored links are written. Several actions would be
// joined by a semicolon, so an unwanted second action shows up as a mismatch.
std::string Describe(const std::vector<PseudoUrlAction>& actions) {
  // The action kind is used directly as an index, so the names must stay in the order of the enum,
  // and a new kind needs its name here or the lookup reads past the array.
  static const char* kNames[] = {"source-menu", "category-menu", "toggle", "category-check", "filter", "browser"};
  std::string out;
  for (const auto& a : actions) {
    if (!out.empty()) out += "; ";
    out += std::string(kNames[a.kind]) + " [" + a.text + "]";
    // The point is printed for the two menu kinds alone, as in "source-menu [My Source] 120,340".
    if (a.kind == PseudoUrlAction::SourceMenu || a.kind == PseudoUrlAction::CategoryMenu)
      out.append(" ").append(std::to_string(a.x)).append(",").append(std::to_string(a.y));
  }
  return out;
}

TEST(PseudoUrl, DispatchTable) {
  struct Row {
    const char* raw;  // as the browser delivers it
    const char* expected;
  };
  // Menu links carry name, x and y separated by three bars. A coordinate is read from its leading
  // digits: 12x gives 12 and y gives 0. Without any separator even the name is left empty.
  const std::vector<Row> rows = {
      {"cvscriptprops:My%20Source|||120|||340", "source-menu [My Source] 120,340"},
      {"cvscriptcatprops:World%20News|||5|||6", "category-menu [World News] 5,6"},
      {"cvscriptprops:NoSeparators", "source-menu [] 0,0"},
      {"cvscriptprops:A|||12x|||y", "source-menu [A] 12,0"},
      // the scheme arrives lower-cased; the generated pages' mixed case matches too
      {"edbevt:Some%20Name", "toggle [Some Name]"},
      {"EDBEvt:Some%20Name", "toggle [Some Name]"},
      {"scriptcatevt:CCC:12", "category-check [CCC:12]"},
      {"SCRIPTCATEvt:UUU:chkWorld", "category-check [UUU:chkWorld]"},
      // a relative "<3:" link of a document in the content frame
      {"res://articles/%3C3:News%20Source%3E", "filter [News Source]"},
      {"res://CVNewUI.exe/%3C3:Daily%3E", "filter [Daily]"},
      {"res://articles/%3C3:News%3ESource%3E", "filter [News]"},
      {"res://a%3Eb/%3C3:News%3E", "filter []"},  // a ">" before the link cuts everything
      {"http://news.example/story", "browser [http://news.example/story]"},
      {"https://news.example/story", "browser [https://news.example/story]"},
      // only a web link by its own scheme leaves for the browser
      {"file:///etc/passwd?http://x", ""},
      {"javascript:alert('http://x')", ""},
      {"res://articles/temp.html", ""},
      {"app://%3C100:7:0%3E", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.raw);
    // The dispatcher gets the link decoded once as well as raw. Decoding turns %3C3:Daily%3E into
    // <3:Daily>, the form in which the filter name ends at the first closing bracket.
    EXPECT_EQ(Describe(DispatchPseudoUrl(PercentDecodeOnce(r.raw), r.raw)), r.expected);
  }
}

// Records the messages the control sends, with copies of what they carry.
class Frame : public MessageTarget {
 public:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::string line = FrameMessageName(msg);
    if (msg == WM_SOURCE_CONTEXT_MENU || msg == WM_SOURCE_CATEGORY_MENU) {
      // The menu messages are posted with a heap record in wParam, and the receiver owns it.
      // Taking it into a unique_ptr frees it after the line is built; a handler that ignored the
      // record would leak it.
      std::unique_ptr<SourceMenuRecord> record(reinterpret_cast<SourceMenuRecord*>(wParam));
      line += " " + record->name + " " + std::to_string(record->x) + "," + std::to_string(record->y);
    } else if (msg == WM_HOME_PAGE_EVENT) {
      // The text is passed by address in lParam and is copied into the line here, so nothing
      // depends on the sender's string after the handler returns.
      line.append(" ").append(std::to_string(wParam)).append(" ").append(*reinterpret_cast<const std::string*>(lParam));
    } else if (msg == WM_PAGE_FILTER_LINK) {
      // This message has its text in wParam and a number in lParam, the reverse of the home page
      // event above.
      line += " " + *reinterpret_cast<const std::string*>(wParam) + " " + std::to_string(lParam);
    } else if (msg == WM_PAGE_COMMAND) {
      line.append(" ").append(std::to_string(wParam));
    }
    lines.push_back(line);
    return 0;
  }
  std::vector<std::string> lines;
};

TEST(PseudoUrl, ControlSendsMessagesCancelsAndOpensOnlyWebLinks) {
  pagehost::FakePageHost host;
  Frame frame;
  CMyHtmlCtrl ctrl;
  std::vector<std::string> opened;
  // The opener records the URL instead of starting a browser, and reports success.
  ctrl.SetExternalOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  ASSERT_TRUE(ctrl.Create(&host, &frame));

  struct Row {
    const char* url;
    bool cancelled;
    const char* message;  // "" none
  };
  const std::vector<Row> rows = {
      {"edbevt:Some%20Name", true, "WM_HOME_PAGE_EVENT 4 Some Name"},
      {"scriptcatevt:CCC:12", true, "WM_HOME_PAGE_EVENT 2 CCC:12"},
      {"res://articles/%3C3:News%20Source%3E", true, "WM_PAGE_FILTER_LINK News Source -1"},
      {"http://news.example/", true, ""},
      {"file:///etc/passwd", true, ""},
      {"javascript:void('http:')", true, ""},
      {"res://articles/temp.html", false, ""},
      {"about:blank", false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    // Each row starts with an empty list, so a message left from the row before cannot satisfy the
    // check. The messages of these rows are there without pumping, because they are sent and not
    // posted.
    frame.lines.clear();
    EXPECT_EQ(host.SimulateNavigation(r.url), r.cancelled);
    if (*r.message) {
      ASSERT_EQ(frame.lines.size(), 1u);
      EXPECT_EQ(frame.lines[0], r.message);
    } else {
      EXPECT_TRUE(frame.lines.empty());
    }
  }
  // The file and javascript rows are cancelled like the web link, but they must not reach the
  // opener. The javascript one even contains "http:", so a mere search for that text would let it
  // through.
  EXPECT_EQ(opened, std::vector<std::string>{"http://news.example/"});
  // The control keeps the text of the last filter link, and the navigations after it have not
  // cleared it.
  EXPECT_EQ(ctrl.GetFilterLinkText(), "News Source");

  // Two source links before either is handled: each posted message keeps its own name.
  frame.lines.clear();
  EXPECT_TRUE(host.SimulateNavigation("cvscriptprops:First|||1|||2"));
  EXPECT_TRUE(host.SimulateNavigation("cvscriptcatprops:Second|||3|||4"));
  // The control itself remembers one record, and the second link has overwritten the first. This
  // is why each posted message needs a record of its own.
  EXPECT_EQ(ctrl.GetSourceMenuRecord().name, "Second");
  EXPECT_TRUE(frame.lines.empty());  // posted, not sent
  // Delivers the posted messages in the order of the clicks, and only now do the lines appear.
  PumpWaitingMessages();
  EXPECT_EQ(frame.lines, (std::vector<std::string>{"WM_SOURCE_CONTEXT_MENU First 1,2",
                                                   "WM_SOURCE_CATEGORY_MENU Second 3,4"}));

  // Page commands still work behind the table.
  frame.lines.clear();
  // The link decodes to <100:303:0>, and its middle number, 303, arrives as the wParam of the
  // command. It is posted as well, so it needs the pump.
  EXPECT_TRUE(host.SimulateNavigation("app://%3C100:303:0%3E"));
  PumpWaitingMessages();
  EXPECT_EQ(frame.lines, std::vector<std::string>{"WM_PAGE_COMMAND 303"});
}

TEST(PseudoUrl, SearchHighlightIsKeptUntilTheNextSetting) {
  CMyHtmlCtrl ctrl;
  EXPECT_FALSE(ctrl.GetSearchHighlight().pending);
  ctrl.SetSearchHighlight(TRUE, "a", "b", "c", TRUE, FALSE);
  // Reading does not use the setting up: it stays pending through the several reads below until
  // the next call replaces it.
  EXPECT_TRUE(ctrl.GetSearchHighlight().pending);
  EXPECT_EQ(ctrl.GetSearchHighlight().phrase2, "b");
  EXPECT_TRUE(ctrl.GetSearchHighlight().wholeWord);
  EXPECT_FALSE(ctrl.GetSearchHighlight().matchCase);
  // Switching off replaces the phrases too, so no old search text is left to be highlighted later.
  ctrl.SetSearchHighlight(FALSE, "", "", "", FALSE, FALSE);
  EXPECT_FALSE(ctrl.GetSearchHighlight().pending);
  EXPECT_EQ(ctrl.GetSearchHighlight().phrase1, "");
}

}  // namespace
}  // namespace cv::shell
