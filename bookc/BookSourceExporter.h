// CBookSourceExporter: the article files of an export period as the one book mark-up file.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryKey.h"

namespace cv::bookc {

// What an export shows while it runs: the status bar's progress control implements it.
class IExportProgress {
 public:
  virtual ~IExportProgress() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual int SetRange(int lower, int upper, int step) = 0;
  virtual void StepIt() = 0;
  virtual int SetPos(int position) = 0;
};

// The export period codes of IsInExportPeriod for the export-period panel's choices 0 "All",
// 1 "Last 3 Days", 2 "Last Week", 3 "Last 2 Weeks", 4 "Last Year"; -1 for any other choice.
int ExportPeriodCode(int panelChoice);

// Writes the article files fileNames of amlFolder, in that order, as one BV2 book at outPath
// (under a temporary name beside it, renamed when complete). Unreadable files are skipped;
// false, and no book left, when none could be read or the book cannot be written.
bool WriteArticlesBv2Book(const std::filesystem::path& amlFolder, const std::vector<std::string>& fileNames,
                          const std::filesystem::path& outPath, std::string* error = nullptr);

// Writes "bv3News.txt" in the articles folder (the file CBookCompileJob::CompileExport reads):
// the header, then every line of each article file of "aml" in the period, oldest first. The
// file is written under a temporary name and renamed when complete, so a failed export never
// leaves half a file for the compile.
class CBookSourceExporter : public CTaskBase {
 public:
  CBookSourceExporter();
  ~CBookSourceExporter() override = default;

  void SetArticlesFolder(const std::filesystem::path& folder) { articlesFolder_ = folder; }
  // Where the export goes: "bv3News.txt" of the articles folder unless set (tools only).
  void SetOutputFile(const std::filesystem::path& file) { outputFile_ = file; }
  std::filesystem::path GetOutputFile() const;
  // The time the periods are measured from (tests fix it); the current time by default.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  // Shows "Could not create the articles folder"; printed to stderr when unset.
  void SetMessageBox(std::function<void(const std::string&)> box) { messageBox_ = std::move(box); }

  // False when the folder cannot be made, there is no article file, or the file cannot be written.
  bool ExportAllArticles(int period, IExportProgress* progress);
  bool IsInExportPeriod(std::string_view fileName, int period) const;
  // The article files of "aml" in the period, oldest first (the order of the export).
  std::vector<std::string> ListPeriodArticles(int period) const;
  // How many article files the last export wrote, and why it failed ("" after success).
  int GetExportedCount() const { return exported_; }
  const std::string& GetError() const { return error_; }

 private:
  std::filesystem::path articlesFolder_;
  std::filesystem::path outputFile_;
  std::function<std::time_t()> clock_;
  std::function<void(const std::string&)> messageBox_;
  std::vector<std::string> names_;
  int exported_ = 0;
  std::string error_;
};

}  // namespace cv::bookc
