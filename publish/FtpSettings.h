// The FTP publishing settings, as the frame keeps them and the settings store holds them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/wintypes.h"

namespace cv::publish {

// Stored under the desktop settings key (registry names in the comments), in this order.
struct FtpSettings {
  std::string homeUrl;        // ftpHomePage: the web site's address, written into the pages
  std::string hostName;       // ftpHostName: the FTP server, with an optional ":port"
  std::string remoteRoot;     // ftpRemoteDir: the folder below which the news folder lies
  std::string userName;       // ftpUser
  std::string password;       // ftpPass: stored sealed, never in the clear
  std::string newsFolder = "cv";  // ftpCVFolder
  DWORD articleCount = 20;    // ftpArticleCount: 10, 20, 50 or 10000
  DWORD isValid = 0;          // ftpIsValid: the last connection with these settings worked
  DWORD isEnabled = 0;        // ftpIsEnabled
  DWORD lastId = 0;           // ftpLastID: newest article id the last publishing step considered
  DWORD lastDate = 0;         // ftpLastDate: time of the last publishing step that uploaded
  DWORD lastUpCount = 0;      // ftpLastUpCount

  // The connection fields (home URL, host, root, user, password, news folder) are the same.
  bool SameConnection(const FtpSettings& other) const;
};

// The article-count drop-downs: index 0, 1, 2, 3 for 10, 20, 50, 10000; -1 for another count,
// and 0 for an index outside 0-3 (the caller keeps its count then).
int ArticleCountIndex(DWORD count);
DWORD ArticleCountOfIndex(int index);

// Reads every value (a missing one is stored with its default). A password stored in the clear
// is taken as it is and goes back sealed at the next save.
FtpSettings LoadFtpSettings();
// Writes every value; the password sealed. False when the password could not be sealed (it is
// then not written at all, never in the clear).
bool SaveFtpSettings(const FtpSettings& settings);
// What the preferences edit: every value but the three that the publishing step keeps
// (ftpLastID, ftpLastDate, ftpLastUpCount), so that a dialog never puts back older ones.
bool SaveFtpPreferences(const FtpSettings& settings);
// Only ftpLastID, or ftpLastUpCount and ftpLastDate: what an update changes.
void SaveFtpLastId(DWORD lastId);
void SaveFtpLastUpload(DWORD count, std::time_t when);

}  // namespace cv::publish
