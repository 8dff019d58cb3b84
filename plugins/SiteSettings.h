// The two plug-ins' fixed names and their site settings (base addresses, titles, notice).
#pragma once

#include <chrono>
#include <string>

namespace cv::plugins {

enum class SiteKind { HomesDiyGuide, MedicalNotes };

// The start pages below the sites' roots.
inline constexpr char kDiyStartPath[] = "/homes/diy/diy_guide/";
inline constexpr char kMedicalFirstPath[] = "/1/low/health/medical_notes/default.stm";
inline constexpr char kMedicalSecondPath[] = "/1/hi/health/3444635.stm";

// What the walks need to know of a site; the host names are not fixed, so they are settings.
struct SiteSettings {
  std::string rootUrl;       // scheme and host, no trailing slash: prefixes every link
  std::string imageRootUrl;  // where the banner lives (the same host for the home guide)
  std::string homeUrl;       // the site's main page, named in the introduction
  std::string domainName;    // names the introduction article
  std::string copyright;     // the site owner's notice at the end of the introduction
  std::chrono::milliseconds timeout{10000};  // connect and silence limit of every download
};

// The names of one plug-in: library, output folder below "Bookvault Files", output file, banner.
struct SiteNames {
  const char* library;
  const char* folder;
  const char* file;
  const char* banner;
};
const SiteNames& NamesOf(SiteKind kind);

// The settings key of a plug-in, below HKEY_CURRENT_USER.
std::string SettingsKeyOf(SiteKind kind);
// Reads the settings; a missing value is stored with its default, so that users find it.
SiteSettings ReadSiteSettings(SiteKind kind);

}  // namespace cv::plugins
