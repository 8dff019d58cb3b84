// A loaded site script: its lines, processes, DEF values, and one activation on the call stack.
#pragma once

#include <string>
#include <vector>

namespace cv::engine {

struct ScriptLine {
  int lineNumber = 0;               // 1 for the file's first line; 0 for a line the engine adds
  std::vector<std::string> tokens;  // quoted tokens keep their quotes and escapes
};

struct ScriptProcess {
  std::string name;  // the raw token after BEGIN_PROCESS, compared with exact case
  std::string sectionStart;
  std::string sectionEnd;
  bool includeAllLinks = false;
  std::vector<std::string> includeLinks;
  std::vector<std::string> excludeLinks;
  bool includeAllImages = false;
  std::vector<std::string> includeImages;
  std::vector<std::string> excludeImages;
  std::vector<ScriptLine> lines;  // the run-time lines, in file order
};

struct ScriptDefBlock {
  std::string Start_URL;
  std::string Base_URL;
  std::string source;
  std::string IMAGE_LOGO;
  std::string IMAGE_FAVICON;
  std::string IMAGE_DEFAULT_FAVICON;
  bool INCLUDE_FORWARD_SLASH_LINK_ENDINGS = false;
  std::string OUTPUT_TO_FILE_NAME;
  std::string TEST_IMAGE_PROCESSING;
  std::string CALL;  // stored as written, quotes and all
  std::string COVER_IMAGE;
  std::string COVER_TEXT;
  int SCRIPT_FREQUENCY = -1;
  std::string SORT;  // empty or "REVERSE"
};

struct CallFrame {
  int processIndex = 0;
  int lineIndex = 0;
  bool repeat = false;
  bool branchMatched = false;
  std::string VAR;  // every frame has its own; callers and callees never share it
  int listIndex = 0;
  int position = 0;
  // Pushed for a follow-on page: such a frame only makes sense while that page is queued.
  bool followOn = false;
  // Follow-on pages taken by the engine when the current pass began (see the step's bound).
  long passStartTaken = 0;
  // The processes of the follow-on frames this pass seeded, pushed only when the pass ends: a
  // CALL or a taken IF between the seed and WRITE_ARTICLE must return to this pass first, or the
  // follow-on frames would run before the article's first page was written.
  std::vector<int> followOnSeeded;
};

}  // namespace cv::engine
