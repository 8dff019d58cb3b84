// The verbs of cvstore beside "dump".
#pragma once

#include <filesystem>

namespace cv::store { class CArticleStore; }

// Exit statuses of cvstore update beside 0 (done), 1 (the folder cannot be used) and 2 (bad arguments).
inline constexpr int kUpdateScriptFailed = 3;  // a script logged an error
inline constexpr int kUpdateWriteFailed = 4;   // an article file, the index or the script list was not written

// argv holds the verb's own arguments (after the verb); each returns the exit status.
int RunUpdateVerb(int argc, char** argv);
int RunSearchVerb(int argc, char** argv);
int RunExportVerb(int argc, char** argv);
int RunPublishVerb(int argc, char** argv);

// Loads the folder's article index into store, which keeps the folder; a damaged or refused index
// is said on stderr and the verb goes on with the records that were read.
void LoadFolderIndex(cv::store::CArticleStore& store, const std::filesystem::path& folder);
