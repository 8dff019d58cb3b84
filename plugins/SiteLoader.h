// CSiteLoader: one site-loader plug-in's state, its text operations and the two site walks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "plugins/SiteSettings.h"

namespace cv::plugins {

// The host's progress function: the title of each article, and the context it registered.
using SiteLoaderCallback = void (*)(const char* text, int context);

enum SiteLoaderResult : int {
  kSiteOk = 0,               // the walk ended (failed section and article pages included)
  kSiteFetchFailed = -100,   // a start page could not be fetched
  kSiteMarkerMissing = -101, // a marker the start page must hold is missing
  kSiteOutputFailed = -102,  // the output folders or the output file could not be made or written
};

// One loader per library, shared by every caller of that library. It keeps no lock: the host
// must not run two walks of one library at the same time. Pages are fetched one at a time on
// the caller's thread; nothing is remembered between runs.
class CSiteLoader {
 public:
  explicit CSiteLoader(SiteKind kind);
  ~CSiteLoader();
  CSiteLoader(const CSiteLoader&) = delete;
  CSiteLoader& operator=(const CSiteLoader&) = delete;

  void SetCallBack(SiteLoaderCallback function, int context);
  // Where problems that do not end the walk (a picture that cannot be saved) are told; standard
  // error unless set.
  void SetProblemLog(std::function<void(const std::string&)> log) { problemLog_ = std::move(log); }

  // The whole walk with the settings of the registry store, output under the articles folder.
  int Run();
  // The same with given settings and articles folder.
  int Run(const SiteSettings& settings, const std::filesystem::path& articlesFolder);

  void ReportPage(const std::string& text);

  // Text operations of the walks: byte positions, markers matched exactly.
  static int FindMarker(const std::string& text, std::string_view marker, bool after, size_t from, size_t* position);
  static int ExtractBetween(const std::string& text, std::string* out, std::string_view startMarker,
                            std::string_view endMarker, bool keepStart, bool keepEnd, size_t from);
  // Deletes the span ExtractBetween would give; here "keep" puts the marker inside the deleted span.
  static int DeleteBetween(std::string& text, std::string_view startMarker, std::string_view endMarker,
                           bool keepStart, bool keepEnd, size_t from);
  static long ReverseFindNoCase(const std::string& text, std::string_view pattern, size_t end);
  static void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

  // The steps of the walks, public for the tests that drive one page.
  int ProcessSectionPage(const std::string& url);
  int ProcessArticlePage(const std::string& url);
  void LocalizeImages(std::string& page);
  // The page clean-up of a home-improvement article (steps between the cut and the pictures).
  static int CleanDiyArticle(std::string& page, std::string* title, std::string values[5]);

  const std::filesystem::path& OutputFolder() const { return outputFolder_; }

 private:
  int Walk();
  int WalkDiy();
  int WalkMedical();
  int Fetch(const std::string& url, std::string* text) const;
  // Saves the picture at url under name in the output folder; the local path, or "" (told).
  // A site picture never takes the name of the book or of the banner: isBanner lets the banner in.
  std::string SavePicture(const std::string& url, const std::string& name, bool isBanner = false);
  // Appends to the book's temporary file; after a failed write nothing more is written.
  void Write(std::string_view text);
  bool OutputFailed() const { return !file_ || outputFailed_; }
  void WriteIntroduction(const std::string& lastUpdated);
  void Problem(const std::string& text) const;

  SiteKind kind_;
  SiteLoaderCallback callback_ = nullptr;
  int context_ = 0;
  std::function<void(const std::string&)> problemLog_;
  SiteSettings settings_;
  std::filesystem::path articlesFolder_;
  std::filesystem::path outputFolder_;
  std::string bannerPath_;  // the saved banner's local path, "" when it is not there
  // The book is written beside the last whole one and renamed over it only when every write went
  // through, so a full disk leaves the old book as it was.
  std::unique_ptr<cv::paths::AtomicFile> file_;
  bool outputFailed_ = false;
};

}  // namespace cv::plugins
