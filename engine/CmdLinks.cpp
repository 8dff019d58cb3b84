// Page and link commands: DOWNLOAD_PAGE, GET_LINKS, the list commands, follow-on pages, link test.
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/HttpDownloader.h"
#include "engine/PageText.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

// One range of VAR_JACKHAMMER may not produce more entries than a list can hold.
constexpr int64_t kMaxJackhammerRange = static_cast<int64_t>(kMaxListEntries);

// A longer "link" is not an address but a run of page text up to a far-away end marker; copying
// and remembering each of them would make a hostile page cost memory quadratic in its size.
constexpr int kMaxLinkLength = 8192;

// GET_LINKS reads at most this many times the page's size in links (plus one longest link) before
// it stops reading links found inside links; the links of an ordinary page add up to less than it.
constexpr size_t kRereadPageTimes = 4;

// Takes length from the bytes GET_LINKS may still read in links; false once they are used up.
bool ReadLinkBytes(size_t length, size_t* left) {
  if (length > *left) {
    *left = 0;
    return false;
  }
  *left -= length;
  return true;
}

// The earliest of a few markers at or after a start that only moves forward, found without regard
// to case (ties go to the marker listed first). Each marker's next occurrence is remembered, so a
// walk over a page costs one pass per marker rather than one pass per link.
class ForwardMarkers {
 public:
  ForwardMarkers(std::string_view text, std::initializer_list<std::string_view> markers)
      : text_(text), markers_(markers), next_(markers_.size(), kUnknown) {}

  // The position, or -1 when no marker occurs at or after from; *which is the marker's index.
  int Find(int from, size_t* which) {
    int best = -1;
    for (size_t i = 0; i < markers_.size(); ++i) {
      if (next_[i] == kUnknown || (next_[i] >= 0 && next_[i] < from)) {
        next_[i] = FindText(text_, markers_[i], from, false);
      }
      if (next_[i] >= 0 && (best < 0 || next_[i] < best)) {
        best = next_[i];
        *which = i;
      }
    }
    return best;
  }

 private:
  static constexpr int kUnknown = -2;
  std::string_view text_;
  std::vector<std::string_view> markers_;
  std::vector<int> next_;  // -1: no further occurrence
};

bool Contains(const std::string& text, const std::string& pattern) { return FindText(text, pattern, 0, false) >= 0; }

bool ContainsAny(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (Contains(text, p)) return true;
  }
  return false;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Local time as "%B %d, %y - %H:%M:%S", always with English month names.
std::string LinkTestTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, "%B %d, %y - %H:%M:%S");
  return out.str();
}

// Appends text to a file the way a text-mode stream does: every LF goes out as CR LF.
bool AppendTextMode(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const bool ok = std::fwrite(crlf.data(), 1, crlf.size(), f) == crlf.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void CScriptEngine::AddLinkCommands(std::vector<CommandEntry>* table) {
  table->push_back({"DOWNLOAD_PAGE", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdDownloadPage(line, e.CurrentFrame().processIndex, false);
                    }});
  table->push_back({"DOWNLOAD_CV_PAGE", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdDownloadPage(line, e.CurrentFrame().processIndex, true);
                    }});
  table->push_back({"GET_LINKS", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdGetLinks(line, e.CurrentFrame().processIndex);
                    }});
  table->push_back({"LIST_ADD", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdListAdd(line, var);
                    }});
  table->push_back({"LIST_CLEAR", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdListClear(line);
                    }});
  table->push_back({"VAR_JACKHAMMER", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarJackhammer(line, var);
                    }});
  table->push_back({"FOLLOW_ON_SEED_VAR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdFollowOnSeedVar(line, var);
                    }});
  table->push_back({"TEST_LINK_PROCESSING", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdTestLinkProcessing(line);
                    }});
}

namespace {

// A link that names its scheme is complete; any other is relative to Base_URL. The downloader
// takes https as well as http, so both schemes mark a complete link.
bool IsAbsoluteLink(const std::string& link) { return Contains(link, "http://") || Contains(link, "https://"); }

}  // namespace

int CScriptEngine::FetchPage(const std::string& url, std::string* text) {
  std::string bytes, contentType;
  int r = 0;
  if (fetcher_) {
    r = fetcher_(url, &bytes);
  } else {
    // An error page is not the page the script asked for: it fails like a download error.
    int status = 0;
    r = DownloadUrlToString(url, &bytes, &status, httpLimits_, &contentType);
    if (r == 0 && status >= 400) r = kHttpErrorStatus;
  }
  // Everything after this point, the article file included, is UTF-8.
  if (r == 0) *text = PageTextAsUtf8(bytes, contentType);
  return r;
}

int CScriptEngine::CmdDownloadPage(const ScriptLine& line, int processIndex, bool checkHistory) {
  std::string().swap(article_.page);  // freed, not kept for the next page beside its download
  pageSkippedAsSeen_ = false;
  if (line.tokens.size() > 1) return Fail(kErrSyntax, msg::kNoParameters);

  std::string url;
  if (article_.followOnMode) {
    if (article_.followOnQueue.empty()) return 0;
    url = article_.followOnQueue.front();
    article_.followOnQueue.erase(article_.followOnQueue.begin());
    ++article_.followOnTaken;
  } else {
    url = links_.current;
  }
  if (url == kEmptyPageMarker) return 0;
  article_.pageUrl = url;
  if (checkHistory && runState_ == kRunStateUpdate && !history_.IsNew(url)) {
    pageSkippedAsSeen_ = true;
    return 0;
  }

  LogMessage(msg::ProcessingPage(url), kAudienceProgress, kKindInfo);
  std::string text;
  if (const int r = FetchPage(url, &text); r != 0) {
    return Fail(kErrDownload, r == kHttpTooLarge ? msg::PageTooLarge(url, httpLimits_.maxBodyBytes)
                                                 : msg::DownloadFailed(url));
  }
  article_.page = std::move(text);
  ++pagesDownloaded_;

  const ScriptProcess& process = script_.processes[static_cast<size_t>(processIndex)];
  if (!process.sectionStart.empty() && !process.sectionEnd.empty()) {
    std::string section;
    if (CutBetween(article_.page, &section, process.sectionStart, process.sectionEnd, false, false, 0) != 0) {
      return Fail(kErrExtract, msg::SectionFailed(url));
    }
    article_.page = std::move(section);
  }
  article_.body = article_.page;
  article_.pageRemainder.clear();
  return 0;
}

int CScriptEngine::ParseOptionalList(const ScriptLine& line, std::string_view command, int* list) {
  const size_t params = line.tokens.size() - 1;
  if (params == 0) {
    Warn(kErrSyntax, msg::DefaultListWarning(command));
    *list = 1;
    return 0;
  }
  if (params >= 2) return Fail(kErrSyntax, msg::kNeedOneParameterWord);
  if (ParseListName(line.tokens[1], list) != 0) return Fail(kErrSyntax, msg::kFirstListName);
  return 0;
}

int CScriptEngine::CmdGetLinks(const ScriptLine& line, int processIndex) {
  int list = 1;
  if (int r = ParseOptionalList(line, "GET_LINKS", &list); r != 0) return r;
  if (article_.page.empty()) return 0;

  const ScriptProcess& process = script_.processes[static_cast<size_t>(processIndex)];
  static constexpr std::string_view kStarts[] = {"href=\"", "href='", "href=", "<link>"};
  ForwardMarkers starts(article_.page, {kStarts[0], kStarts[1], kStarts[2], kStarts[3]});
  // The end of each kind of link: a double quote; a single quote; a blank or '>'; "</link>".
  ForwardMarkers ends[] = {{article_.page, {"\""}}, {article_.page, {"'"}}, {article_.page, {" ", ">"}}, {article_.page, {"</link>"}}};
  // The search goes on right after each start marker, so the links inside a link whose end is
  // missing (an anchor whose quote is left open) are still found. Links inside links are read again
  // that way; a page built of them could cost the rest of a long link per marker, so once the links
  // read add up to a few times the page, the search goes on behind each link read instead.
  size_t linkBytesLeft = kRereadPageTimes * article_.page.size() + kMaxLinkLength;
  int from = 0;
  for (;;) {
    size_t kind = 0;
    const int at = starts.Find(from, &kind);
    if (at < 0) return 0;
    const int linkStart = at + static_cast<int>(kStarts[kind].size());
    from = linkStart;

    size_t ignored = 0;
    const int end = ends[kind].Find(linkStart, &ignored);
    if (end < 0 || end - linkStart > kMaxLinkLength) continue;
    if (!ReadLinkBytes(static_cast<size_t>(end - linkStart), &linkBytesLeft)) from = end;

    std::string link = article_.page.substr(static_cast<size_t>(linkStart), static_cast<size_t>(end - linkStart));
    if (link.find('#') != std::string::npos) continue;
    if (!script_.def.INCLUDE_FORWARD_SLASH_LINK_ENDINGS && !link.empty() && link.back() == '/') continue;
    if (!process.includeAllLinks && !ContainsAny(link, process.includeLinks)) continue;
    if (ContainsAny(link, process.excludeLinks)) continue;
    if (!IsAbsoluteLink(link)) link = script_.def.Base_URL + link;
    if (links_.IsSeen(link)) continue;
    if (int r = AppendToList(list, link); r != 0) return r;
  }
}

void CScriptEngine::ExtractFollowOnLinks(const std::string& text, std::vector<std::string>* out) {
  static constexpr std::string_view kStarts[] = {"href=\"", "href='"};
  ForwardMarkers starts(text, {kStarts[0], kStarts[1]});
  ForwardMarkers ends[] = {{text, {"\""}}, {text, {"'"}}};
  std::unordered_set<std::string> extracted;  // exact case, as *out is compared
  int from = 0;
  for (;;) {
    size_t kind = 0;
    const int at = starts.Find(from, &kind);
    if (at < 0) return;
    // The search goes on right after the start marker, as in GET_LINKS. A quoted link cannot hold
    // a start marker of its own kind (each ends in its quote), so every byte is read at most once
    // per kind.
    const int linkStart = at + static_cast<int>(kStarts[kind].size());
    from = linkStart;
    size_t ignored = 0;
    const int end = ends[kind].Find(linkStart, &ignored);
    if (end < 0 || end - linkStart > kMaxLinkLength) continue;

    std::string link = text.substr(static_cast<size_t>(linkStart), static_cast<size_t>(end - linkStart));
    if (link.find('#') != std::string::npos) continue;
    const bool absolute = IsAbsoluteLink(link);
    if (absolute && !script_.def.Base_URL.empty() && !Contains(link, script_.def.Base_URL)) continue;
    if (!script_.def.INCLUDE_FORWARD_SLASH_LINK_ENDINGS && !link.empty() && link.back() == '/') continue;
    if (!absolute) link = script_.def.Base_URL + link;
    if (links_.IsSeen(link) || extracted.count(link) != 0) continue;
    extracted.insert(link);
    out->push_back(link);
    std::string full;
    links_.AddSeen(link, &full);  // a full seen list only stops remembering; the next append ends the run
  }
}

int CScriptEngine::CmdFollowOnSeedVar(const ScriptLine& line, const std::string& var) {
  if (line.tokens.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  if (var.empty() || article_.page.empty()) return 0;
  int index = -1;
  if (int r = LookUpProcess(line.tokens[1], &index); r != 0) return r;

  std::vector<std::string> links;
  ExtractFollowOnLinks(article_.page, &links);
  for (const std::string& link : links) {
    if (!Contains(link, var)) continue;
    if (article_.followOnQueue.size() >= kMaxListEntries) {
      return Fail(kErrSyntax, msg::TooManyFollowOn(kMaxListEntries));
    }
    // Each queued page gets its frame when this pass ends; the stack bound is checked now, where
    // the script line that asks too much is known.
    CallFrame& frame = CurrentFrame();
    if (static_cast<size_t>(stack_.Size()) + frame.followOnSeeded.size() >= kMaxCallFrames) {
      return Fail(kErrSyntax, msg::TooManyFrames(kMaxCallFrames));
    }
    frame.followOnSeeded.push_back(index);
    article_.followOnQueue.push_back(link);
  }
  return 0;
}

int CScriptEngine::CmdListAdd(const ScriptLine& line, const std::string& var) {
  if (line.tokens.size() != 3) return Fail(kErrSyntax, msg::kNeedTwoParameters);
  int list = 0;
  if (ParseListName(line.tokens[1], &list) != 0) return Fail(kErrSyntax, msg::kFirstListName);
  std::string value;
  const std::string& token = line.tokens[2];
  if (EqualsNoCase(token, "VAR")) {
    value = var;
  } else if (RetrieveStoredVar(token, &value) == 0) {
  } else if (IsQuotedToken(token)) {
    value = UnquoteToken(token);
  } else {
    return Fail(kErrSyntax, msg::kSecondListValue);
  }
  if (value.empty()) return 0;
  return AppendToList(list, value);
}

int CScriptEngine::CmdListClear(const ScriptLine& line) {
  if (line.tokens.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  int list = 0;
  if (ParseListName(line.tokens[1], &list) != 0) return Fail(kErrSyntax, msg::kFirstListName);
  links_.Clear(list);
  return 0;
}

int CScriptEngine::CmdVarJackhammer(const ScriptLine& line, const std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 6) return Fail(kErrSyntax, msg::kNeedFiveParameters);
  if (var.empty()) return 0;
  int list = 0, first = 0, last = 0;
  if (ParseListName(t[1], &list) != 0) return Fail(kErrSyntax, msg::kFirstListName);
  if (!EqualsNoCase(t[2], "FROM")) return Fail(kErrSyntax, msg::kSecondFrom);
  if (ParseWholeInt(t[3], &first) != 0) return Fail(kErrSyntax, msg::kThirdInteger);
  if (!EqualsNoCase(t[4], "TO")) return Fail(kErrSyntax, msg::kFourthTo);
  if (ParseWholeInt(t[5], &last) != 0) return Fail(kErrSyntax, msg::kFifthInteger);
  if (static_cast<int64_t>(last) - first + 1 > kMaxJackhammerRange) {
    return Fail(kErrSyntax, msg::JackhammerRange(static_cast<int64_t>(last) - first + 1, kMaxListEntries));
  }
  for (int64_t n = first; n <= last; ++n) {
    const std::string number = IntToText(static_cast<int>(n));
    const std::string url = ReplaceAll(ReplaceAll(var, "{INC}", number), "{inc}", number);
    if (int r = AppendToList(list, url); r != 0) return r;
  }
  return 0;
}

int CScriptEngine::CmdTestLinkProcessing(const ScriptLine& line) {
  int list = 1;
  if (int r = ParseOptionalList(line, "TEST_LINK_PROCESSING", &list); r != 0) return r;
  const auto& entries = links_.List(list);
  std::string text = "\n\n--- Link List - " + std::to_string(list) + " --- " + LinkTestTime() + " ---\n";
  for (const std::string& entry : entries) text += entry + "\n";
  text += "--- " + std::to_string(entries.size()) + " links ---\n";
  AppendTextMode(script_.Folder() + "LINK_TEST_OUTPUT.txt", text);  // a file that cannot be opened is skipped
  return 0;
}

}  // namespace cv::engine
