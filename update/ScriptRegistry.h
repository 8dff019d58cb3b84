// The catalogue of installed site scripts: their settings, their categories and the two files of both.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace cv::update {

class CNewsUpdateDialog;

// The user's settings of one script; the field order is that of SCRIPTDATA.dat.
struct ScriptRecord {
  std::string key;      // lower case
  std::string name;     // the news-source name; empty until known
  std::string lozenge;  // a file below Lozenge, an icon address, or a looked-up path
  std::string siteUrl;
  int32_t enabled = 1;
  int32_t downloadImages = 1;
  int32_t reserved = 0;      // stored and copied, never interpreted
  uint32_t colour = 0;       // COLORREF 0x00BBGGRR
  uint32_t lastUpdateTime = 0;
  uint32_t reservedTime = 0;  // stored and copied, never interpreted
  int32_t updatePeriod = 0;  // hours between runs, 0 every update
  uint8_t hotKey = 0;        // 1-9: F1-F9
  uint8_t categoryId = 0;

  bool operator==(const ScriptRecord&) const = default;
};

// One news-source category.
struct ScriptCategory {
  std::string name;
  std::string group;  // "Country" (type 1) or "General"
  int32_t id = 0;
  int32_t type = 0;
  int32_t shown = 1;  // 0: the category's scripts are not run

  bool operator==(const ScriptCategory&) const = default;
};

// One script the maker's server offers.
struct ScriptServerEntry {
  std::string title;
  std::string fileName;  // lower case, "<key>harvo.txt"
  int32_t version = 0;
  int32_t enabled = 1;
  int32_t categoryId = 0;

  bool operator==(const ScriptServerEntry&) const = default;
};

// The server's two lists: records start with "<NEWLINE>" and hold fields each ended by "|||";
// a record whose field lacks its "|||" ends the reading and is dropped. Numbers read as atoi.
// Titles and names are made one line (OneLineText); a script whose file name holds a control
// character is left out, as it could name no file.
struct ServerCategory {
  int32_t id = 0;
  std::string name;
  int32_t type = 0;
};
std::vector<ServerCategory> ParseServerCategoryList(std::string_view reply);
std::vector<ScriptServerEntry> ParseServerScriptList(std::string_view reply);

// Fetches one address of the maker's server into *text; false when it cannot be read.
using ServerFetch = std::function<BOOL(const std::string& url, std::string* text)>;
// Fetches an image address into a file, replacing it only when the download succeeded.
using ServerFetchToFile = std::function<BOOL(const std::string& url, const std::filesystem::path& file)>;

inline constexpr std::string_view kScriptDataFileName = "SCRIPTDATA.dat";
inline constexpr std::string_view kCategoryFileName = "SCRIPT_CATEGORY_DATA.txt";
inline constexpr std::string_view kCategoryVersionMark = "CATSTRUCTVERSION:";
// A text of SCRIPTDATA.dat is at most this long; longer ones mark a damaged record.
inline constexpr uint32_t kMaxScriptDataText = 3499;
// The stored colour that older versions wrote for "no colour".
inline constexpr uint32_t kLegacyNoColour = 0x0265FD34;

// SCRIPTDATA.dat, little-endian, no padding:
//   u8 version (1), then one block per record, back to back, no count:
//   key, name, lozenge, site URL     each u32 n (n <= 3,499) + n bytes, no terminator
//   enabled, downloadImages, reserved, colour, lastUpdateTime, reservedTime, updatePeriod
//                                    each u32 4 + u32 value
//   hotKey, categoryId               each u32 1 + u8 value
// Decoding applies the load corrections (colour 0x0265FD34 -> 0, reserved time below
// 1,000,000,000 -> 0, period outside 0-24 -> 0, hot key above 9 -> 0). A record that breaks
// the layout (a size word other than the field's, a longer text, the file ending inside it)
// ends the reading: the records before it are kept, error says where. Records of any
// completeness are never read past the end of the bytes.
std::string EncodeScriptData(const std::vector<ScriptRecord>& records);
BOOL DecodeScriptData(std::string_view bytes, std::vector<ScriptRecord>* records, std::string* error);

// SCRIPT_CATEGORY_DATA.txt, CR LF on disk (LF accepted): "CATSTRUCTVERSION:1", then five lines
// per category (name, id, shown 1/0, group, type). The older form has no version line and three
// lines per category (name, id, shown). An incomplete last group is dropped.
// Texts of both files are one line each: the writer and the reader pass them through OneLineText,
// so a name can never split the file, and what is written reads back the same.
std::string EncodeCategories(const std::vector<ScriptCategory>& categories);
std::vector<ScriptCategory> DecodeCategories(std::string_view text);

// The text as one line: every run of control characters (line breaks, tabs, NUL, DEL) becomes one
// blank and the blanks at either end go. Texts from the script server pass through it before they are kept.
std::string OneLineText(std::string_view text);

// Works on lists it does not own (the frame's); one long-lived registry has the categories too,
// short-lived ones only the scripts. It has no lock: the lists are the main thread's, which reads
// them for the list's rows and the panels. The update's worker runs the daily exchange and the
// due test on copies and hands their changes to the main thread; the script threads never touch
// the lists: the update's sink hands its source notes to the main thread too.
class CScriptRegistry {
 public:
  CScriptRegistry(std::vector<ScriptRecord>* scripts, std::vector<ScriptCategory>* categories,
                  std::filesystem::path articlesFolder);
  CScriptRegistry(std::vector<ScriptRecord>* scripts, std::filesystem::path articlesFolder);
  virtual ~CScriptRegistry() = default;
  CScriptRegistry(const CScriptRegistry&) = delete;
  CScriptRegistry& operator=(const CScriptRegistry&) = delete;

  void Attach(std::vector<ScriptRecord>* scripts, std::filesystem::path articlesFolder);
  void SetUpdateController(CNewsUpdateDialog* controller) { controller_ = controller; }
  CNewsUpdateDialog* GetUpdateController() const { return controller_; }
  // The time source of the due test (tests fix it).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  const std::function<std::time_t()>& Clock() const { return clock_; }

  const std::filesystem::path& ArticlesFolder() const { return folder_; }
  std::filesystem::path ScriptsFolder() const { return folder_ / "scripts"; }
  std::vector<ScriptRecord>* Scripts() const { return scripts_; }
  std::vector<ScriptCategory>* Categories() const { return categories_; }

  // ---- files ----
  // A missing file leaves the list as it is; records whose script file is gone are dropped.
  void LoadScriptData(std::vector<ScriptRecord>* scripts, std::string* error = nullptr);
  // Written to a temporary file and renamed over the old one; false (old file kept) on failure.
  BOOL SaveScriptData(const std::vector<ScriptRecord>& scripts, std::string* error = nullptr);
  BOOL Save();
  void LoadCategories();
  BOOL SaveCategories(std::string* error = nullptr);

  // ---- records ----
  static std::string GetScriptKey(std::string_view fileName);
  BOOL FindOrAddScript(std::string_view scriptFile, BOOL* hasName, BOOL* downloadImages, int categoryId,
                       BOOL enabled, std::string_view name, std::string_view siteUrl);
  // Notes the current time as the last update time of a due record.
  BOOL IsScriptDue(std::string_view scriptFile);
  BOOL IsScriptEnabled(std::string_view name) const;
  uint32_t GetScriptColour(std::string_view name) const;
  void GetSiteUrl(std::string_view name, std::string* url) const;
  BOOL GetDownloadImages(std::string_view scriptFile) const;
  void SetHotKey(size_t recordIndex, uint8_t hotKey);
  void ToggleScriptEnabled(std::string_view name, BOOL* nowEnabled);
  BOOL RenameScriptFile(std::string_view key, BOOL disable);
  // Per script key the greatest tag stays; every other version is deleted.
  void RemoveOlderScriptVersions();
  void NoteScriptSource(std::string_view scriptFile, std::string_view source, std::string_view lozenge);
  BOOL SetLozengeName(std::string_view source, std::string_view lozenge);
  std::string GetLozengeIconPathByName(std::string_view name) const;
  // The first file of the scripts folder whose own key is key; "" when none.
  std::string FindScriptFile(std::string_view key) const;

  // ---- categories ----
  void SetCategoryShown(std::string_view nameWithoutBlanks, BOOL shown);
  void EnableCategoryScripts(std::string_view categoryName, BOOL enable);

  // ---- the daily exchange with the maker's script server (worker thread) ----
  // The server's base address ("http://host/path", no trailing slash) and how to reach it; the
  // report receives each "<i>title Added</i>" and "<i>title Updated</i>" line.
  void SetScriptServer(std::string baseUrl, ServerFetch fetch, ServerFetchToFile fetchToFile);
  void SetExchangeReport(std::function<void(const std::string&)> report) { report_ = std::move(report); }
  void SetRedownload(BOOL redownload) { redownload_ = redownload != FALSE; }
  BOOL UpdateScriptsFromServer();
  BOOL UpdateCategoriesFromServer();
  void ParseScriptList(std::string_view reply);
  void AddNewScripts();
  BOOL UpdateInstalledScripts();
  BOOL UpdateScriptIfNewer(const ScriptRecord& record);
  void ApplyServerCategories();
  BOOL DownloadScript(const ScriptServerEntry& entry, const std::string& oldFileName);
  BOOL DownloadScriptImages(const std::string& url, const std::string& source, BOOL favicon);
  const std::vector<ScriptServerEntry>& ServerScripts() const { return serverScripts_; }
  const std::string& LastReport() const { return reportText_; }

 private:
  ScriptRecord* FindByKey(std::string_view key);
  const ScriptRecord* FindByKey(std::string_view key) const;
  std::string GenericIconPath() const;
  // Lozenge/<source>loz.ico as spelt, else the one that differs only in case; empty when none.
  std::filesystem::path FindSourceIcon(std::string_view source) const;
  std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }

  std::vector<ScriptRecord>* scripts_ = nullptr;
  std::vector<ScriptCategory>* categories_ = nullptr;
  std::filesystem::path folder_;
  CNewsUpdateDialog* controller_ = nullptr;
  std::function<std::time_t()> clock_;

  // The exchange.
  void Report(const std::string& text);
  std::string serverBase_;
  ServerFetch fetch_;
  ServerFetchToFile fetchToFile_;
  std::function<void(const std::string&)> report_;
  std::vector<ScriptServerEntry> serverScripts_;
  std::string reportText_;
  bool redownload_ = false;
  std::string lastStartUrl_;
  std::string lastSource_;
};

}  // namespace cv::update
