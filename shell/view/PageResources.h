// The res:// scheme of CVNewUI: the page's own files from memory, the articles folder's documents from disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pagehost/PageResource.h"

namespace cv::shell {

// The policy of the main page: scripts and styles only from the program's own files.
extern const char kPageSecurityPolicy[];
// The policy of documents from the articles folder: no script but the program's own two files
// (the article head's and the search marks'), nothing from the network.
extern const char kArticleSecurityPolicy[];
// The policy of the news stand "newHome.html": scripts only from the program's own files.
extern const char kNewsStandSecurityPolicy[];

// "res://CVNewUI.exe/<name>": a file compiled into the program (host without regard to case).
// "res://articles/<path>": a file of the articles folder; the path is percent-decoded once and
// must stay inside the folder (no "..", no symbolic link out of it). "res://lists/<name>.png": the
// current picture of the page's list control of that name. Anything else: nothing.
std::optional<pagehost::PageResource> LoadPageResource(std::string_view url,
                                                       const std::filesystem::path& articlesFolder);

// The MIME type the scheme gives a file name by its extension.
std::string MimeTypeForName(std::string_view name);

}  // namespace cv::shell
