// cvstore publish: the publishing step of a news update for one articles folder, with the stored FTP settings.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "publish/FtpPublisher.h"
#include "store/ArticleStore.h"
#include "store/ArticlesFolderLock.h"
#include "store/BigLog.h"
#include "tools/LineEscape.h"
#include "tools/cvstore/UpdateVerb.h"

using cv::store::CArticleStore;
using cv::store::SetBigLogArticlesFolder;
using cv::store::kIndexFileName;
using cv::publish::CFtpPublisher;

namespace fs = std::filesystem;

// Prints "PUT <remote path>" per stored file, "UPLOADED <n>" and "RESULT <code>": 0 published,
// 1 the connection failed, 3 a transfer timed out and the step stopped there ("ERROR <text>"
// before either), 2 publishing is not set up (not valid or not enabled). Exit 0 whenever the
// step ran; 5 when another program holds the folder.
int RunPublishVerb(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-') {
    std::fprintf(stderr, "usage: cvstore publish ARTICLES_DIR\n");
    return 2;
  }
  std::error_code ec;
  const fs::path folder = fs::absolute(argv[0], ec);
  if (ec || !fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "cvstore: %s is not a folder\n", argv[0]);
    return 1;
  }
  // The pages, the upload list and the last page's number are the folder's too.
  cv::store::CArticlesFolderLock folderLock;
  if (const int refused = cv::store::LockFolderForTool(folderLock, folder, "cvstore")) return refused;
  SetBigLogArticlesFolder(folder);
  CArticleStore store;
  LoadFolderIndex(store, folder);

  CFtpPublisher publisher;
  // Each line as it happens, so that whoever watches the run sees how far it got.
  publisher.SetPutObserver([](const std::string& remote) {
    std::printf("PUT %s\n", remote.c_str());
    std::fflush(stdout);
  });
  const int uploaded = publisher.Publish(store, [](const std::string& text) {
    std::printf("REPORT %s\n", cv::tools::EscapeField(text).c_str());
  });
  // As the update does after its step.
  if (uploaded > 0) publisher.NoteUpload(uploaded, std::time(nullptr));
  if (publisher.LastOutcome() == CFtpPublisher::kConnectFailed || publisher.LastOutcome() == CFtpPublisher::kTimedOut) {
    std::printf("ERROR %s\n", cv::tools::EscapeField(publisher.LastError()).c_str());
  }
  std::printf("UPLOADED %d\nRESULT %d\n", uploaded, static_cast<int>(publisher.LastOutcome()));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
