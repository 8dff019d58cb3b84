// Tests of the message sink, progress sink, compile-options link and the message pump hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookc/BookMessages.h"
#include "bookc/MessagePump.h"
#include "bookc/MessageSink.h"
#include "bookc/ProgressSink.h"
#include "platform/msgloop.h"
#include "tests/bookc/RecordingListener.h"

namespace cv::bookc {
namespace {

using test::RecordingListener;

// Drives the reporting path from a call to what a recording listener receives: a sink formats and
// splits the arguments, puts them into a numbered template, adds the line prefix on request and
// counts by kind, while the progress sink passes on changed percentages. Further tests cover the
// options link and the message pump hook. The counters, the message position, the running flag and
// the pump hook outlive a single object, so SetUp resets the first two and the pump tests put the
// others back themselves.
class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are static calls: a fresh sink per test does not clear them, and counts left by an
    // earlier test would break the exact numbers expected below.
    CMessageSink::ResetCounters();
    CMessageSink::SetMessagePosition(0, 0);
  }
  CMessageSink sink;
  RecordingListener listener;
};

// Arguments are numbered from 1, and a number without an argument gives empty text. All digits
// after the percent sign belong to the number, so "%12" with one argument gives "", not "a2".
TEST(SubstitutePositional, Table) {
  struct Case {
    std::u16string templ;
    std::vector<std::u16string> args;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {u"%2 before %1", {u"a", u"b"}, u"b before a"},
      {u"100%% sure", {}, u"100% sure"},
      {u"%1 and %3", {u"x", u"y"}, u"x and "},
      {u"%0 zero", {u"x"}, u" zero"},
      {u"50%x", {}, u"50%x"},
      {u"dropped at the end%", {}, u"dropped at the end"},
      {u"digits at the end %1", {u"x"}, u"digits at the end x"},
      {u"%01 leading zero", {u"x"}, u"x leading zero"},
      {u"%12", {u"a"}, u""},
      // Only the first 20 digits make the number; the 21st is read as text.
      {u"%123456789012345678901", {u"a"}, u"1"},
      {u"", {u"a"}, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubstitutePositional(c.templ, c.args), c.expected) << U16ToUtf8(c.templ);
  }
}

// Each colon-separated piece of the format becomes one argument, so "%s" with "x:y" is still a
// single %1.
TEST_F(SinkTest, ColonsOfTheFormatSplitArgumentsButColonsInValuesDoNot) {
  sink.AttachListener(&listener);
  sink.Report(false, kMessageInformation, 61219, "%s", "x:y");
  sink.Report(false, kMessageInformation, 61225, "%s:%s", "v", "Region");
  // The arguments are 1 = Year, 2 = 2000.000000 and 3 = 2010.500000; the template names the third
  // one first, so the order here is not the order of the sentence.
  sink.Report(false, kMessageInformation, 61240, "%s:%f:%f", "Year", 2000.0, 2010.5);
  // The doubled percent signs belong to the formatting of each piece, which yields "16", "3.50%"
  // and "90%".
  sink.Report(false, kMessageInformation, 61261, "%d:%2.2f%%:%d%%", 16, 3.5, 90);
  sink.Report(false, kMessageInformation, 61219);  // no format: the template as it is
  EXPECT_EQ(listener.Texts(), (std::vector<std::string>{
                                  "Unexpected \"x:y\".",
                                  "The value \"v\" is not in the fixed value set of \"Region\".",
                                  "The value 2010.500000 of \"Year\" is above the maximum 2000.000000.",
                                  "Segmentation = 16. Overhead = 3.50%. Efficiency = 90%.",
                                  "Unexpected \"%1\".",
                              }));
}

TEST_F(SinkTest, LinePrefixUsesTheMessagePosition) {
  sink.AttachListener(&listener);
  CMessageSink::SetMessagePosition(12, 7);
  sink.Report(true, kMessageWarning, 61215);
  // The prefix is a message of its own. When the listener has no text for it the message goes out
  // bare, without the numbered fallback an ordinary message gets.
  listener.withoutText.insert(kLinePrefixMessage);
  sink.Report(true, kMessageWarning, 61215);
  EXPECT_EQ(listener.Texts(),
            (std::vector<std::string>{"Line 12 : Col 7 : The number is out of range.", "The number is out of range."}));
}

TEST_F(SinkTest, CountersFollowTheKindAndNeedAListener) {
  // No listener is attached yet, so this error is neither shown nor counted.
  sink.Report(false, kMessageError, 61247);
  EXPECT_EQ(CMessageSink::GetErrorCount(), 0);
  EXPECT_TRUE(listener.messages.empty());

  sink.AttachListener(&listener);
  // Severe counts as an error and information counts as neither: five messages go out, giving two
  // warnings and two errors.
  for (int kind : {kMessageWarning, kMessageError, kMessageSevere, kMessageInformation, kMessageWarning}) {
    sink.Report(false, kind, 61212);
  }
  EXPECT_EQ(CMessageSink::GetWarningCount(), 2);
  EXPECT_EQ(CMessageSink::GetErrorCount(), 2);
  ASSERT_EQ(listener.messages.size(), 5u);
  EXPECT_EQ(listener.messages[2].kind, kMessageSevere);

  // The counters are shared by every sink of the process.
  CMessageSink other;
  other.AttachListener(&listener);
  other.Report(false, kMessageError, 61212);
  EXPECT_EQ(CMessageSink::GetErrorCount(), 3);
  CMessageSink::ResetCounters();
  EXPECT_EQ(CMessageSink::GetWarningCount() + CMessageSink::GetErrorCount(), 0);
}

// The fallback text is the id followed by the arguments joined with commas. Only the template of
// 61220 is withheld, so the line prefix still appears in front.
TEST_F(SinkTest, MessageWithoutTextIsStillCountedAndShown) {
  sink.AttachListener(&listener);
  listener.withoutText.insert(61220);
  CMessageSink::SetMessagePosition(3, 4);
  sink.Report(true, kMessageError, 61220, "%s:%d", "word", 5);
  EXPECT_EQ(CMessageSink::GetErrorCount(), 1);
  EXPECT_EQ(listener.Texts(), std::vector<std::string>{"Line 3 : Col 4 : Message 61220: word, 5"});
}

TEST_F(SinkTest, LongArgumentsGrowTheBuffer) {
  sink.AttachListener(&listener);
  // A cut-off argument would make the search below fail; searching for the word keeps the test
  // independent of the template's wording.
  std::string longWord(3000, 'w');
  sink.Report(false, kMessageWarning, 61220, "%s", longWord.c_str());
  ASSERT_EQ(listener.messages.size(), 1u);
  EXPECT_NE(listener.messages[0].text.find(longWord), std::string::npos);
}

TEST(MessageSinkAttach, ReentrantAttachIsRefused) {
  // Attaches a second listener from inside the attach callback. The inner call must give 1 and
  // leave the listener alone, while the outer call returns the callback's own 7.
  struct Nested : CMessageSink {
    // Stays at -1 if the callback never makes its nested call, which sets that case apart from a
    // refusal.
    int inner = -1;
    CMessageListener* other = nullptr;
    int OnListenerAttached(CMessageListener*) override {
      if (other != nullptr) inner = AttachListener(other);
      return 7;
    }
  };
  RecordingListener a, b;
  Nested sink;
  sink.other = &b;
  EXPECT_EQ(sink.AttachListener(&a), 7);
  EXPECT_EQ(sink.inner, 1);
  EXPECT_EQ(sink.GetListener(), &a);
}

TEST(ProgressSink, PercentagesAreReportedOnChangeOnly) {
  RecordingListener listener;
  CProgressSink progress;
  progress.AttachListener(&listener);
  using P = std::vector<std::pair<int, unsigned>>;

  progress.Begin(0);
  progress.Advance(10);
  EXPECT_EQ(listener.progress, (P{{kProgressBegin, 100}}));  // a total of 0 reports no percentage

  listener.progress.clear();
  // With a total of 200 the percentage is rounded down: position 1 gives 0, 2 gives 1, 3 gives 1
  // (from 1.5) and 100 gives 50.
  progress.Begin(200);
  progress.Advance(1);  // 0 %: unchanged
  progress.Advance(1);  // 1 %
  progress.Advance(1);  // still 1 %
  progress.Advance(97);
  // Position 600 is cut to 200, so the next Advance finds 100 % already reported and stays silent.
  progress.Advance(500);  // beyond the total: 100 once
  progress.Advance(5);
  EXPECT_EQ(progress.GetPosition(), 200u);
  // End puts the position back to 0 without reporting a percentage for it, and keeps the total.
  progress.End();
  EXPECT_EQ(listener.progress,
            (P{{kProgressBegin, 100}, {kProgressPercent, 1}, {kProgressPercent, 50}, {kProgressPercent, 100},
               {kProgressEnd, 0}}));
  EXPECT_EQ(progress.GetPosition(), 0u);
  EXPECT_EQ(progress.GetTotal(), 200u);

  // Begin reports position 0 against the old total before taking the new one.
  listener.progress.clear();
  // Position 0 is already 0 %, so this Begin sends no percentage; the later Begin(20) does,
  // because 5 of 10 had reported 50.
  progress.Begin(10);
  progress.SetPosition(5);
  progress.Begin(20);
  EXPECT_EQ(listener.progress, (P{{kProgressBegin, 100}, {kProgressPercent, 50}, {kProgressBegin, 100},
                                  {kProgressPercent, 0}}));
}

TEST(ProgressSink, WorksWithoutListener) {
  CProgressSink progress;
  progress.Begin(4);
  progress.Advance(3);
  EXPECT_EQ(progress.GetPosition(), 3u);
  progress.End();
  EXPECT_EQ(progress.GetPosition(), 0u);
}

TEST(CompileOptionsLink, DefaultsWithoutProviderAndProviderAnswers) {
  struct Provider : CCompileOptionsProvider {
    bool fixed = false;
    uint32_t fixedSize = 0;
    // Writes size only when the segmentation is fixed, so the test can tell the link's own value
    // from the provider's.
    bool GetFixedSegmentation(uint32_t& size) override {
      if (fixed) size = fixedSize;
      return fixed;
    }
    bool ConfirmSort(uint32_t count) override { return count > 100; }
    bool SkipPictures() override { return true; }
  };
  CCompileOptionsLink link;
  // A marker value: without a provider the link must leave the caller's variable untouched.
  uint32_t size = 99;
  EXPECT_FALSE(link.GetSegmentation(size));
  EXPECT_EQ(size, 99u);
  EXPECT_FALSE(link.ConfirmSort(1000));
  EXPECT_FALSE(link.SkipPictures());

  Provider provider;
  link.AttachProvider(&provider);
  EXPECT_FALSE(link.GetSegmentation(size));
  // The provider wrote nothing here, so the 16 is the link's own default.
  EXPECT_EQ(size, 16u);
  provider.fixed = true;
  provider.fixedSize = 40;
  EXPECT_TRUE(link.GetSegmentation(size));
  EXPECT_EQ(size, 40u);
  EXPECT_TRUE(link.ConfirmSort(101));
  EXPECT_FALSE(link.ConfirmSort(100));
  EXPECT_TRUE(link.SkipPictures());
}

TEST(BookMessages, TheLinePrefixAndUnknownIds) {
  // The blank at the end matters, because the message text follows the prefix directly.
  EXPECT_EQ(std::u16string(BookMessageText(61248)), u"Line %1 : Col %2 : ");
  EXPECT_EQ(BookMessageText(61208), nullptr);
  // Every id the compiler reports has a text, so that no message falls back to its number.
  for (unsigned id : {61205u, 61220u, 61221u, 61228u, 61215u, 61231u, 61330u, 61331u, 61372u}) {
    EXPECT_NE(BookMessageText(id), nullptr) << id;
  }
}

TEST(MessagePump, HookAndRunningFlag) {
  int calls = 0;
  bool answer = true;
  // The hook captures locals by reference and must be removed before this test returns.
  SetMessagePumpHook([&] {
    ++calls;
    return answer;
  });
  CompileRunningFlag = true;
  EXPECT_TRUE(PumpMessagesAndCheckRunning());
  CompileRunningFlag = false;
  EXPECT_FALSE(PumpMessagesAndCheckRunning());  // pumps, but the compile was stopped
  CompileRunningFlag = true;
  answer = false;
  EXPECT_FALSE(PumpMessagesAndCheckRunning());  // the program is quitting
  // The hook also ran while the flag was false, so a stopped compile still has its messages
  // pumped.
  EXPECT_EQ(calls, 3);
  SetMessagePumpHook(nullptr);
  // Without a hook the running flag alone decides the result.
  EXPECT_TRUE(PumpMessagesAndCheckRunning());
  CompileRunningFlag = false;
}

TEST(MessagePump, PlatformPumpDeliversPostedMessagesOnTheMainThread) {
  struct Target : cv::MessageTarget {
    int received = 0;
    cv::LRESULT OnMessage(cv::UINT, cv::WPARAM, cv::LPARAM) override {
      ++received;
      return 0;
    }
  };
  // Makes the test's own thread the main thread, so that the pump call below delivers here.
  cv::SetMainThread();
  UsePlatformMessagePump();
  Target target;
  ASSERT_TRUE(cv::PostMessage(&target, cv::WM_USER + 1));
  ASSERT_TRUE(cv::PostMessage(&target, cv::WM_USER + 2));
  CompileRunningFlag = true;
  EXPECT_TRUE(PumpMessagesAndCheckRunning());
  // One pump call empties the queue of both messages instead of taking one at a time.
  EXPECT_EQ(target.received, 2);
  CompileRunningFlag = false;
  SetMessagePumpHook(nullptr);
}

}  // namespace
}  // namespace cv::bookc
