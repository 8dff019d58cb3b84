// The URL encoder, the enabled-sources list, the counters and the requests the statistics send.
#include <gtest/gtest.h>

#include "platform/RegistryKey.h"
#include "publish/UsageStatistics.h"
#include "store/ArticleStore.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

using cv::store::kCategoryNewsSource;
using cv::store::kUsageKeyPath;
using cv::update::ScriptRecord;

namespace cv::publish {
namespace {

// Checks the usage statistics from the encoded text up to the request line a server receives.
// Clicks and e-mails are counted in a CUsageStatistics object, kept in the registry between
// objects, and sent as one query together with the list of enabled sources. The tests watch the
// requests through a loopback server or through a replaced transport, then look at both the object
// and the registry to see which counts remain. Temporary roots are set up before a statistics
// object is made.
TEST(UrlEncoder, Table) {
  const CUrlEncoder encoder;
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"a b/\xE9", "a+b%2F%E9"},
      {"100%", "100%25"},
      {"\t\n\v\f\r", "+++++"},
      {"-_.~!*'()", "%2D%5F%2E%7E%21%2A%27%28%29"},
      {std::string("\x00\x7F\x80\xFF", 4), "%00%7F%80%FF"},
      {"Daily#abc^^#", "Daily%23abc%5E%5E%23"},
  };
  // Letters and digits pass unchanged, a space and the control characters from tab to carriage
  // return become "+", and other bytes become "%" with two capital hex digits. The bytes from 0x80
  // up show that a negative char is handled too.
  for (const Case& c : cases) EXPECT_EQ(encoder.Encode(c.in), c.out) << c.in;
  for (int v = 0; v < 16; ++v) EXPECT_EQ(CUrlEncoder::ToHexDigit(v), "0123456789ABCDEF"[v]);
}

// Key and name are the same here, so these tests do not tell which of the two the list is built
// from.
ScriptRecord Source(const std::string& name, int enabled) {
  ScriptRecord r;
  r.key = name;
  r.name = name;
  r.enabled = enabled;
  return r;
}

TEST(UsageStatistics, EnabledSourcesList) {
  cv::test::TempRoots roots;
  CUsageStatistics stats;
  struct Case {
    std::vector<ScriptRecord> scripts;
    std::string list;
  } const cases[] = {
      {{}, ""},
      {{Source("Daily", 1), Source("abc", 1)}, "Daily#abc^^#"},
      {{Source("Newspaper", 1), Source("Off", 0), Source("", 1), Source("x", 1)}, "Newsp#x^^^^#"},
  };
  // Each entry is exactly five characters and a "#": "Newspaper" is cut to "Newsp" and "abc" is
  // filled up to "abc^^". Disabled sources and those without a name are left out.
  for (const Case& c : cases) EXPECT_EQ(stats.BuildEnabledScriptsList(c.scripts), c.list);
}

TEST(UsageStatistics, HitCountQueryByteForByteThenCountersReset) {
  cv::test::TempRoots roots;
  cv::test::LoopbackHttpServer server;
  server.AddRoute("/stats/hitcount.php", cv::test::HttpRoute{200, "", {}, "thanks", {}, false});
  server.AddRoute("/stats/cvstats_upload.php", cv::test::HttpRoute{});
  ASSERT_GT(server.Start(), 0);
  // Stored beforehand so that the code in the query is known; otherwise an id would be made up.
  CRegistryKey(HKEY_LOCAL_MACHINE, kUsageKeyPath).WriteDWord("machineID", 4242);
  {
    // Counts of an earlier run, read before the first click of this one.
    CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    key.WriteDWord("SourceClickCount", 5);
    key.WriteDWord("EmailCount", 1);
  }
  CUsageStatistics stats;
  stats.SetStatisticsAddress(server.BaseUrl() + "/stats/");
  // The kinds 7 and -1 are out of range and count nothing. The two clicks of kind 1 add to the
  // stored 5 and give 7, and the one e-mail adds to the stored 1 and gives 2.
  for (int kind : {0, 1, 1, 2, 3, 3, 3, 4, 5, 6, 6, 7, -1}) stats.CountClick(kind);
  stats.CountEmail();
  // The order is not that of the kinds throughout: the two clicks of kind 6 stand at index 5. The
  // last place holds the e-mails.
  EXPECT_EQ(stats.Counters(), (std::vector<DWORD>{1, 7, 1, 3, 1, 2, 1, 2}));
  stats.SendUsageStatistics({Source("Daily", 1), Source("abc", 1), Source("Gone", 0)}, true);
  ASSERT_EQ(server.RequestLines().size(), 1u);
  EXPECT_EQ(server.RequestLines()[0],
            "GET /stats/hitcount.php?code=4242&authorFreq=1&sourceFreq=7&primeCatFreq=1&secondCatFreq=3&dateFreq=1"
            "&yearFreq=2&countryFreq=1&emailFreq=2&usageFreq=1&enabledScripts=Daily%23abc%5E%5E%23 HTTP/1.1");
  EXPECT_EQ(stats.Counters(), (std::vector<DWORD>(8, 0)));
  // The reset must reach the registry too, or the next object would load the sent counts and
  // report them again.
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kUsageKeyPath).ReadDWord("SourceClickCount", 99), 0u);

  server.ClearLog();
  stats.SendUsageStatistics({}, false);
  ASSERT_EQ(server.RequestLines().size(), 1u);
  // With no source the list is "none^", encoded as none%5E, and the flag false gives usageFreq=0.
  EXPECT_NE(server.RequestLines()[0].find("&usageFreq=0&enabledScripts=none%5E HTTP/1.1"), std::string::npos);

  server.ClearLog();
  stats.ReportPublishedSite("http://me.example/cv");
  EXPECT_EQ(server.RequestLines(),
            (std::vector<std::string>{"GET /stats/cvstats_upload.php?url=http%3A%2F%2Fme%2Eexample%2Fcv HTTP/1.1"}));
}

TEST(UsageStatistics, NothingIsSentWithoutAnAddressAndCountsSurvive) {
  cv::test::TempRoots roots;
  int requests = 0;
  CUsageStatistics stats;
  stats.LoadAddresses();  // the settings' default: no address
  // Both transports raise the same number, so a request of either kind would show; the comma
  // expression counts and then reports success.
  stats.SetTransport([&](const std::string&, bool) { return ++requests, true; },
                     [&](const std::string&) { return ++requests, true; });
  stats.CountClick(kCategoryNewsSource);
  stats.SendUsageStatistics({Source("Daily", 1)}, true);
  stats.ReportPublishedSite("http://me.example/cv");
  EXPECT_EQ(requests, 0);
  stats.SaveCounters();
  CUsageStatistics later;
  // A second object has only the registry to read from, so the count must have been saved there.
  // Index 1 is the news source's place.
  EXPECT_EQ(later.Counters()[1], 1u) << "counts survive a restart until a report is sent";
}

// The report runs on the update's thread while the user goes on clicking: what is counted while
// the request is on its way belongs to the next report, and is neither sent now nor lost.
TEST(UsageStatistics, ClicksDuringTheReportAreKeptForTheNext) {
  cv::test::TempRoots roots;
  CUsageStatistics stats;
  std::vector<std::string> urls;
  stats.SetStatisticsAddress("http://127.0.0.1:1/stats");
  stats.SetTransport(
      [&](const std::string& url, bool) {
        // This runs inside SendUsageStatistics, so the counts for the query must already be taken,
        // and no lock that CountClick waits for may be held while sending.
        urls.push_back(url);
        stats.CountClick(kCategoryNewsSource);
        stats.CountEmail();
        return false;  // and the server was not reached: the sent counts go all the same
      },
      nullptr);
  for (int i = 0; i < 3; ++i) stats.CountClick(kCategoryNewsSource);
  stats.SendUsageStatistics({}, TRUE);
  ASSERT_EQ(urls.size(), 1u);
  // Three clicks came before the report; the one made during the request must not raise this to 4.
  EXPECT_NE(urls[0].find("&sourceFreq=3&"), std::string::npos);
  EXPECT_NE(urls[0].find("&emailFreq=0&"), std::string::npos);
  // What remains is the click and the e-mail counted during the request. The three sent clicks are
  // taken off even though the transport returned false.
  EXPECT_EQ(stats.Counters(), (std::vector<DWORD>{0, 1, 0, 0, 0, 0, 0, 1}));
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  EXPECT_EQ(key.ReadDWord("SourceClickCount", 99), 1u);
  EXPECT_EQ(key.ReadDWord("EmailCount", 99), 1u);
}

TEST(UsageStatistics, MachineIdIsMadeOnceInItsRange) {
  cv::test::TempRoots roots;
  CUsageStatistics stats;
  const DWORD id = stats.GetMachineId();
  EXPECT_GE(id, 1u);
  EXPECT_LE(id, 65535u);
  // A new object gives the same id, so it was stored when first made and not drawn again.
  EXPECT_EQ(CUsageStatistics().GetMachineId(), id);
}

TEST(UsageStatistics, PostNewsItem) {
  cv::test::TempRoots roots;
  cv::test::LoopbackHttpServer server;
  server.AddRoute("/site/news/load_news.php", cv::test::HttpRoute{});
  ASSERT_GT(server.Start(), 0);
  std::vector<std::string> boxes;
  CUsageStatistics stats;
  stats.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  stats.SetPostingSite(server.BaseUrl() + "/site", 3);
  // The text comes first and the heading second. If either is empty the call returns false, with
  // neither a request nor a message.
  EXPECT_FALSE(stats.PostNewsItem("text", "", ""));
  EXPECT_FALSE(stats.PostNewsItem("", "head", ""));
  EXPECT_TRUE(server.RequestLines().empty());
  EXPECT_TRUE(boxes.empty());
  // An empty time leaves news_time out of the query altogether, while "10:30 AM" adds it as
  // 10%3A30+AM.
  EXPECT_TRUE(stats.PostNewsItem("Body & more", "Big news", ""));
  EXPECT_TRUE(stats.PostNewsItem("b", "h", "10:30 AM"));
  EXPECT_EQ(server.RequestLines(),
            (std::vector<std::string>{"GET /site/news/load_news.php?k=3&news=Body+%26+more&news_heading=Big+news HTTP/1.1",
                                      "GET /site/news/load_news.php?k=3&news=b&news_heading=h&news_time=10%3A30+AM HTTP/1.1"}));
  server.Stop();
  stats.SetPostingSite("http://127.0.0.1:1", 3);
  // Posting goes through the second transport, so the first may be null here. Its false leads to
  // the message and to a false result.
  stats.SetTransport(nullptr, [](const std::string&) { return false; });
  EXPECT_FALSE(stats.PostNewsItem("b", "h", ""));
  EXPECT_EQ(boxes, (std::vector<std::string>{"Timout occurred while connecting"}));
}

}  // namespace
}  // namespace cv::publish
