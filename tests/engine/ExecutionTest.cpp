// The execution model: plain and repeat frames, calls, the errors that abandon one pass or end
// the run, and the bounds that stop runaway scripts.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

std::string Def(const std::string& startUrl) {
  return "BEGIN_DEF\n  source \"S\"\n  Base_URL \"http://s\"\n" +
         (startUrl.empty() ? std::string() : "  Start_URL \"" + startUrl + "\"\n") + "  CALL Main\nEND\n";
}

TEST(Frames, RepeatFrameRunsOncePerLinkAndAFailedDownloadSkipsOnlyItsPass) {
  ScriptRun repeat;
  for (int i = 1; i <= 5; ++i) repeat.site.pages["http://s/a" + std::to_string(i)] = "page";
  // Only the third of five links fails, so there are passes both before and after it to show that
  // the loop carries on.
  repeat.site.failures["http://s/a3"] = -2;
  std::string script = Def("") + "BEGIN_PROCESS Main\n";
  for (int i = 1; i <= 5; ++i) script += "  LIST_ADD LIST_1 \"http://s/a" + std::to_string(i) + "\"\n";
  script +=
      "  REPEAT_FOR_ALL_LINKS LIST_1 Story\n"  // line 12
      "  LIST_ADD LIST_3 \"after the loop\"\n"
      "END\n"
      "BEGIN_PROCESS Story\n"
      "  DOWNLOAD_PAGE\n"  // line 16
      "  LIST_ADD LIST_2 \"pass done\"\n"
      "END\n";
  EXPECT_EQ(repeat.Run(script), 0);
  EXPECT_EQ(repeat.site.fetched,
            (Lines{"http://s/a1", "http://s/a2", "http://s/a3", "http://s/a4", "http://s/a5"}));
  EXPECT_EQ(repeat.engine.LinkList(2).size(), 4u);  // every pass but the failed one
  EXPECT_EQ(repeat.engine.LinkList(3), Lines{"after the loop"});
  // The count covers successful downloads only, although five were attempted.
  EXPECT_EQ(repeat.engine.PagesDownloaded(), 4);
  const Lines body = repeat.sink.Body();
  // Five "Processing page" messages and one error make six. The failed page's error follows its
  // own announcement, at indexes 2 and 3.
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body[2], "Processing page - http://s/a3...");
  EXPECT_EQ(body[3], "ERROR: Line 16 -   DOWNLOAD_PAGE :: Download Error: Page download failed. - http://s/a3");
}

TEST(Frames, CallRunsBeforeTheRestOfTheCallerWhichResumesAtTheNextLine) {
  ScriptRun run;
  run.site.pages["http://s/x"] = "x";
  // The script covers a nested call (Main, Sub, Last), a call whose process fails, and a call on
  // the caller's last line. The failing process must not stop Main from going on to "f".
  EXPECT_EQ(run.Run(Def("") +
                    "BEGIN_PROCESS Main\n"
                    "  LIST_ADD LIST_2 \"a\"\n"
                    "  CALL Sub\n"
                    "  LIST_ADD LIST_2 \"d\"\n"
                    "  CALL Failing\n"
                    "  LIST_ADD LIST_2 \"f\"\n"
                    "  CALL Last\n"
                    "END\n"
                    "BEGIN_PROCESS Sub\n"
                    "  LIST_ADD LIST_2 \"b\"\n"
                    "  CALL Last\n"
                    "END\n"
                    "BEGIN_PROCESS Last\n"
                    "  LIST_ADD LIST_2 \"c\"\n"
                    "END\n"
                    "BEGIN_PROCESS Failing\n"
                    "  DOWNLOAD_PAGE\n"  // no link: the download fails and ends only this frame
                    "  LIST_ADD LIST_2 \"never\"\n"
                    "END\n"),
            0);
  // Main adds "a"; Sub adds "b" and its call to Last adds "c"; Main resumes with "d", survives
  // Failing, adds "f" and calls Last again for the final "c".
  EXPECT_EQ(run.engine.LinkList(2), (Lines{"a", "b", "c", "d", "f", "c"}));
  EXPECT_EQ(static_cast<size_t>(run.engine.Stack().Size()), 0u);
}

TEST(Frames, RepeatCallerResumesTheSameLinkAfterTheCall) {
  // Both scripts call Inner from within a pass and differ only in what follows the call. With a
  // line left to run, the pass must resume on the same link; with none left, the loop must move on
  // without repeating or skipping a link.
  const struct {
    const char* afterCall;
    Lines fetched;
  } cases[] = {
      // The same link again: the pass resumed where it stopped.
      {"  DOWNLOAD_PAGE\n", {"http://s/1", "http://s/1", "http://s/2", "http://s/2"}},
      // A pass whose last line is a call counts its link once the call has ended.
      {"", {"http://s/1", "http://s/2"}},
  };
  for (const auto& c : cases) {
    ScriptRun run;
    for (const char* u : {"http://s/1", "http://s/2"}) run.site.pages[u] = "p";
    run.Run(Def("") +
            "BEGIN_PROCESS Main\n"
            "  LIST_ADD LIST_1 \"http://s/1\"\n"
            "  LIST_ADD LIST_1 \"http://s/2\"\n"
            "  REPEAT_FOR_ALL_LINKS LIST_1 Each\n"
            "END\n"
            "BEGIN_PROCESS Each\n"
            "  DOWNLOAD_PAGE\n"
            "  CALL Inner\n" +
            std::string(c.afterCall) +
            "END\n"
            "BEGIN_PROCESS Inner\n"
            "  LIST_ADD LIST_2 \"inner\"\n"
            "END\n");
    EXPECT_EQ(run.site.fetched, c.fetched);
    // Inner adds one entry per call, so two entries mean one call for each link, in both cases.
    EXPECT_EQ(run.engine.LinkList(2).size(), 2u);
  }
}

TEST(Frames, StartFrameIsARepeatFrameOverTheStartUrlOrAPlainFrameWithoutIt) {
  ScriptRun withStart;
  withStart.site.pages["http://s/index"] = "index";
  // The last process has no END line here, and the script still loads and runs.
  EXPECT_EQ(withStart.Run(Def("http://s/index") + "BEGIN_PROCESS Main\n  DOWNLOAD_PAGE\n  LIST_ADD LIST_2 \"ran\"\n"), 0);
  EXPECT_EQ(withStart.site.fetched, Lines{"http://s/index"});
  // The start URL is kept in list 0, the list that the start frame repeats over.
  EXPECT_EQ(withStart.engine.LinkList(0), Lines{"http://s/index"});
  EXPECT_EQ(withStart.engine.LinkList(2), Lines{"ran"});

  ScriptRun without;
  EXPECT_EQ(without.Run(Def("") + "BEGIN_PROCESS Main\n  LIST_ADD LIST_2 \"ran once\"\n"), 0);
  EXPECT_EQ(without.engine.LinkList(2), Lines{"ran once"});
  // The full message list is read because Body() filters this warning out. Index 0 is the run's
  // opening line.
  EXPECT_EQ(without.sink.Texts()[1], "WARNING: Start URL is not defined.");

  // A repeat frame over an empty list ends at once without running its process.
  ScriptRun empty;
  EXPECT_EQ(empty.Run(Def("") + "BEGIN_PROCESS Main\n  REPEAT_FOR_ALL_LINKS LIST_4 Body\n  LIST_ADD LIST_2 \"x\"\n"
                                "END\nBEGIN_PROCESS Body\n  LIST_ADD LIST_3 \"never\"\n"),
            0);
  EXPECT_TRUE(empty.engine.LinkList(3).empty());
  // Main goes on to its next line after the empty loop, so only the loop body is skipped.
  EXPECT_EQ(empty.engine.LinkList(2), Lines{"x"});
}

TEST(Frames, MisplacedCommandEndsTheRunWithItsLine) {
  ScriptRun run;
  run.site.pages["http://s/i"] = "i";
  // Start_URL belongs in the DEF block. Inside a process it loads without complaint and fails only
  // when the line is reached, after "before" has been added.
  EXPECT_EQ(run.Run(Def("http://s/i") +
                    "BEGIN_PROCESS Main\n"
                    "  LIST_ADD LIST_2 \"before\"\n"
                    "  Start_URL \"http://elsewhere\"\n"  // line 9
                    "  LIST_ADD LIST_2 \"after\"\n"),
            0);  // a step error reaches the owner only through the log
  EXPECT_EQ(run.sink.Body(),
            Lines{"ERROR: Line 9 -   Start_URL \"http://elsewhere\" :: Syntax Error: Illegal use of command or "
                  "unknown command."});
  EXPECT_EQ(run.engine.LinkList(2), Lines{"before"});
  // The closing summary is still logged, so a run ended by an error finishes its log like any
  // other.
  EXPECT_EQ(run.sink.Texts().back(), "--- Articles Written : 0");
}

TEST(Frames, PreScanAddsADummyWriteOnlyWhenFollowOnHasNoLaterWrite) {
  cv::test::TempDir dir;
  CScriptEngine engine(nullptr);
  // In A the write follows the follow-on command, in B it comes before it, and C has no write at
  // all. C spells the command in lower case to show that the scan ignores case.
  ASSERT_EQ(EngineTestPeer::Prepare(engine, WriteScript(dir,
                                                        "BEGIN_PROCESS A\n FOLLOW_ON_SEED_VAR B\n WRITE_ARTICLE\nEND\n"
                                                        "BEGIN_PROCESS B\n WRITE_ARTICLE\n FOLLOW_ON_SEED_VAR B\nEND\n"
                                                        "BEGIN_PROCESS C\n follow_on_seed_var B\n")
                                                .string()),
            0);
  const auto& p = engine.Processes();
  // A already has a write after its follow-on command, so its two lines stay as they were.
  EXPECT_EQ(p[0].lines.size(), 2u);
  ASSERT_EQ(p[1].lines.size(), 3u);
  EXPECT_EQ(p[1].lines[2].tokens, Lines{"DUMMY_WRITE_ARTICLE"});
  // The added line has no counterpart in the script text, hence line number 0.
  EXPECT_EQ(p[1].lines[2].lineNumber, 0);
  // One line in the script plus the added dummy write makes two.
  ASSERT_EQ(p[2].lines.size(), 2u);
}

// Bounds: each runaway ends the run with a message that names the cause.
TEST(Bounds, SelfCallingProcessHitsTheCallDepthLimit) {
  ScriptRun run;
  EXPECT_EQ(run.Run(Def("") + "BEGIN_PROCESS Main\n  LIST_ADD LIST_2 \"x\"\n  CALL Main\n"), 0);
  EXPECT_EQ(run.sink.Body(), Lines{"ERROR: Line 8 -   CALL Main :: Script Error: Too many nested process calls "
                                   "(limit 1000); the script calls itself without end."});
  // Each frame adds one entry before it calls Main again, so the list size equals the number of
  // frames that ran; the call that would need one frame more is refused.
  EXPECT_EQ(run.engine.LinkList(2).size(), kMaxCallFrames);
  EXPECT_EQ(static_cast<size_t>(run.engine.Stack().Size()), 0u);  // freed at the end of the run
}

TEST(Bounds, RepeatOverAListItKeepsGrowingHitsTheListLimit) {
  ScriptRun run;
  // Each pass appends one link while visiting one, so the loop can never catch up with the end of
  // its list. The seed plus one entry per pass reaches 100000, and the next append fails.
  EXPECT_EQ(run.Run(Def("") +
                    "BEGIN_PROCESS Main\n"
                    "  LIST_ADD LIST_1 \"seed\"\n"
                    "  REPEAT_FOR_ALL_LINKS LIST_1 Grow\n"
                    "END\n"
                    "BEGIN_PROCESS Grow\n"
                    "  LIST_ADD LIST_1 \"one more\"\n"),  // line 11
            0);
  EXPECT_EQ(run.sink.Body(), Lines{"ERROR: Line 11 -   LIST_ADD LIST_1 \"one more\" :: Script Error: LIST_1 is "
                                   "full (limit 100000 entries); the script keeps adding links."});
  EXPECT_EQ(run.engine.LinkList(1).size(), kMaxListEntries);
}

// A VAR that keeps doubling, or one replacement that multiplies it, would exhaust memory.
TEST(Bounds, AVarThatOutgrowsItsLimitEndsTheRun) {
  struct Case {
    const char* what;
    std::string lines;
    int failingLine;
  };
  std::string doubling = "  VAR \"0123456789abcdef\"\n";  // line 7
  for (int i = 0; i < 40; ++i) doubling += "  STORE_VAR_1\n  VAR_INSERT_AT VAR_END RETRIEVE_VAR_1\n";
  const std::string wide(40000, 'w');
  const Case cases[] = {
      // 16 bytes doubled 23 times is 128 MiB: the 23rd insert (line 7 + 2 * 23) is the first over.
      {"doubling", doubling, 53},
      {"replace all", "  VAR \"" + std::string(4000, 'a') + "\"\n  VAR_REPLACE_ALL \"a\" WITH \"" + wide + "\"\n", 8},
      {"replace all from", "  VAR \"" + std::string(4000, 'a') + "\"\n  VAR_REPLACE_ALL_FROM \"a\" TO VAR_END WITH \"" +
                               wide + "\"\n  VAR_REPLACE_ALL_FROM \"w\" TO \"w\" WITH \"" + wide + "\"\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRun run;
    // The added last command would leave an entry in LIST_2 if the run went on after the failure.
    EXPECT_EQ(run.Run(Def("") + "BEGIN_PROCESS Main\n" + c.lines + "  LIST_ADD LIST_2 \"not reached\"\n"), 0);
    ASSERT_EQ(run.sink.Body().size(), 1u);
    // rfind with position 0 matches only at the start of the message, so this is a prefix check on
    // the reported line.
    EXPECT_EQ(run.sink.Body()[0].rfind("ERROR: Line " + std::to_string(c.failingLine) + " - ", 0), 0u);
    EXPECT_NE(run.sink.Body()[0].find(":: Script Error: VAR is longer than the limit of 67108864 bytes."),
              std::string::npos);
    EXPECT_TRUE(run.engine.LinkList(2).empty());
  }
}

TEST(Bounds, ListsFilledWithCopiesOfALongVarEndTheRun) {
  ScriptRun run;
  // One copy of this page is 1 MiB, so 256 copies are exactly the 268435456 bytes allowed and the
  // 257th is refused.
  run.site.pages["http://s/big"] = std::string(1 << 20, 'p');
  EXPECT_EQ(run.Run(Def("http://s/big") +
                    "BEGIN_PROCESS Main\n"
                    "  DOWNLOAD_PAGE\n"
                    "  VAR PAGE\n"
                    "  VAR_JACKHAMMER LIST_3 FROM 1 TO 1000\n"),  // line 10
            0);
  EXPECT_EQ(run.sink.Body(), (Lines{"Processing page - http://s/big...",
                                    "ERROR: Line 10 -   VAR_JACKHAMMER LIST_3 FROM 1 TO 1000 :: Script Error: The "
                                    "link lists hold more than 268435456 bytes; the script keeps adding long entries."}));
  // The entries accepted before the refusal stay in the list.
  EXPECT_EQ(run.engine.LinkList(3).size(), 256u);

  // LINK puts VAR in place of the entry being visited: the same bound holds.
  ScriptRun relink;
  relink.site.pages["http://s/big"] = std::string(1 << 20, 'p');
  // The list is first filled with short entries, well under the limit. Each pass then swaps one of
  // them for the 1 MiB page, so the total grows while the number of entries stays the same.
  EXPECT_EQ(relink.Run(Def("http://s/big") +
                       "BEGIN_PROCESS Main\n"
                       "  DOWNLOAD_PAGE\n"
                       "  VAR \"x{INC}\"\n"
                       "  VAR_JACKHAMMER LIST_3 FROM 1 TO 1000\n"
                       "  REPEAT_FOR_ALL_LINKS LIST_3 Relink\n"
                       "END\n"
                       "BEGIN_PROCESS Relink\n"
                       "  VAR PAGE\n"
                       "  LINK VAR\n"),  // line 15
            0);
  // Guards the call to back() below, which is undefined on an empty vector.
  ASSERT_FALSE(relink.sink.Body().empty());
  EXPECT_EQ(relink.sink.Body().back(), "ERROR: Line 15 -   LINK VAR :: Script Error: The link lists hold more than "
                                       "268435456 bytes; the script keeps adding long entries.");
}

// A repeat frame over an empty list runs while follow-on pages are queued; each pass must take one.
TEST(Bounds, FollowOnPassesMustTakeTheQueuedPages) {
  // Spin never downloads, so the queue would stay as it is and the frame would repeat without end.
  // More downloads once per pass, takes one queued page each time and finishes when the queue is
  // empty.
  const struct {
    const char* process;
    int result;
    Lines fetched;
    Lines log;
  } cases[] = {
      {"BEGIN_PROCESS Spin\n  LIST_ADD LIST_2 \"x\"\n", kErrSyntax, {},
       {"ERROR: Script Error: Follow-on pages are queued but process \"Spin\" takes none of them."}},
      {"BEGIN_PROCESS More\n  DOWNLOAD_PAGE\n", 0, {"http://s/p2", "http://s/p3"},
       {"Processing page - http://s/p2...", "Processing page - http://s/p3..."}},
  };
  for (const auto& c : cases) {
    ScriptRun run;
    run.site.pages["http://s/p2"] = "two";
    run.site.pages["http://s/p3"] = "three";
    EngineTestPeer::SetRunState(run.engine, kRunStateTest);
    ASSERT_EQ(run.Prepare(c.process), 0);
    // These scripts have no DEF block and so no start URL, which leaves list 0 empty. Only the
    // queued pages can keep this repeat frame running.
    ASSERT_TRUE(EngineTestPeer::Push(run.engine, run.engine.Processes()[0].name, true, 0, ""));
    // The follow-on state is set after Prepare, because Prepare resets the engine first.
    run.engine.Article().followOnMode = true;
    run.engine.Article().followOnQueue = {"http://s/p2", "http://s/p3"};
    // The peer hands back the step's own result, so the error code is visible here, whereas a full
    // run returns 0 after a step error.
    EXPECT_EQ(EngineTestPeer::StepAll(run.engine), c.result) << c.process;
    EXPECT_EQ(run.site.fetched, c.fetched);
    EXPECT_EQ(run.sink.Body(), c.log);
    if (c.result == 0) {
      EXPECT_TRUE(run.engine.FollowOnQueue().empty());
    } else {
      EXPECT_EQ(run.engine.LinkList(2).size(), 1u);  // one pass ran before the bound
    }
  }
}

}  // namespace
}  // namespace cv::engine
