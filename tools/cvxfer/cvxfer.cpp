// cvxfer: command-line driver of device transfer: one synchronisation run, the package installation, the package build.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devxfer/DesktopDeletion.h"
#include "devxfer/DeviceInstall.h"
#include "devxfer/DevicePackage.h"
#include "devxfer/PocketPCSync.h"
#include "devxfer/PpcSettings.h"
#include "devxfer/palm/PalmDataStore.h"
#include "devxfer/palm/PalmUpdateSteps.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "store/ArticlesFolderLock.h"

using cv::store::CArticleStore;
using cv::store::PalmTransferSettings;
using cv::store::kIndexFileName;

namespace fs = std::filesystem;

namespace {

// Parse turns the command line into one Args, main picks the verb from it, and the verb's return
// value is the exit status. Sync and palm share one path: lock the folder, load the index into a
// store, work on that store, then write the index back. The lock has to come before the load, or
// another program could change the index in between and have its changes overwritten. Install
// opens the store but writes no index, and pack uses no store at all: its folder is the place for
// the output. Progress and RESULT lines go to stdout, reasons for failure to stderr.
constexpr char kUsage[] =
    "cvxfer: the desktop's device transfer without a window (Pocket PC sync and install, Palm steps).\n"
    "usage: cvxfer sync ARTICLES_DIR --socket PATH [--timeout-ms N]\n"
    "       cvxfer install ARTICLES_DIR --socket PATH\n"
    "       cvxfer palm ARTICLES_DIR\n"
    "       cvxfer pack OUT_DIR --library FILE --installer FILE [--reader FILE]\n"
    "\n"
    "sync     runs one Pocket PC synchronisation of the store in ARTICLES_DIR with the handheld\n"
    "         served at PATH, prints the sync log lines and RESULT 1 (synchronised), 0 (the handheld\n"
    "         did not answer) or 2 (the sync failed: reached, but not everything was sent; the line\n"
    "         \"Sync failed: ...\" says why, and the requests and the last-sync time are kept)\n"
    "install  installs the handheld package from the PPCData folder beside cvxfer\n"
    "palm     runs the Palm steps of a news update: deletions made on the Palm, the pending list\n"
    "         and the exchange with the conduit; prints one line per step and RESULT 0\n"
    "pack     writes the handheld package for every processor family into OUT_DIR\n"
    "\n"
    "Exit status: 0 done; 1 failed (the message says why); 2 bad arguments; 3 (sync) the sync failed\n"
    "(RESULT 2); 5 (sync, palm) the articles folder is in use by the Corvane window or another tool that\n"
    "changes it, and nothing was changed.\n";

// Without an error text only the usage is printed; the status is 2 either way.
int Usage(const char* error = nullptr) {
  if (error) std::fprintf(stderr, "cvxfer: %s\n", error);
  std::fputs(kUsage, stderr);
  return 2;
}

// The link names the running binary, so the result depends neither on the current folder nor on
// how the program was called. An unreadable link gives an empty path.
fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// One set of fields serves all verbs. An empty string means the option was not given, and it is up
// to main or the verb to insist on it; a timeoutMs of 0 keeps the engine's own timeout.
struct Args {
  std::string verb, folder, socket, library, installer, reader;
  long timeoutMs = 0;
};

// On false, error holds the text for Usage. Neither the verb's name nor whether an option suits
// the verb is checked here: "palm DIR --reader X" parses, and Palm does not look at the reader.
bool Parse(int argc, char** argv, Args& a, std::string& error) {
  if (argc < 3) {
    error = "missing arguments";
    return false;
  }
  a.verb = argv[1];
  // Made absolute once, here: the store and the transfer build picture and article paths from
  // it, and a relative one names nothing once joined to a file's own folder.
  std::error_code ec;
  const fs::path folder = fs::absolute(argv[2], ec);
  if (ec || folder.empty()) {
    error = std::string("cannot make the folder ") + argv[2] + " absolute";
    return false;
  }
  // Works on the text alone, so pack may name a folder that does not exist yet: /data/./a/../b
  // becomes /data/b.
  a.folder = folder.lexically_normal().string();
  for (int i = 3; i < argc; ++i) {
    std::string opt = argv[i];
    // Each option takes a value, so the arguments are read in pairs. The value is checked for
    // before the name, so an unknown option in last place is reported as lacking a value.
    if (i + 1 >= argc) {
      error = "option " + opt + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    if (opt == "--socket")
      a.socket = value;
    else if (opt == "--library")
      a.library = value;
    else if (opt == "--installer")
      a.installer = value;
    else if (opt == "--reader")
      a.reader = value;
    else if (opt == "--timeout-ms")
      a.timeoutMs = std::strtol(value.c_str(), nullptr, 10);
    else {
      error = "unknown option " + opt;
      return false;
    }
  }
  return true;
}

bool OpenStore(CArticleStore& store, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "cvxfer: %s is not a folder\n", folder.c_str());
    return false;
  }
  store.SetArticlesFolder(folder);
  std::string error;
  store.LoadIndex(folder / kIndexFileName, &error);
  // Stricter than a mere display of the index would need: sync and palm save the index afterwards,
  // and saving only the records read before the damage would drop the rest for good.
  if (!error.empty()) {
    std::fprintf(stderr, "cvxfer: %s\n", error.c_str());
    return false;
  }
  // Only the Pocket PC settings are read from storage here. The Palm ones stay at their defaults,
  // and Palm loads its own when it rebuilds the pending list.
  store.SetTransferSettings(PalmTransferSettings{}, cv::devxfer::LoadPpcTransferSettings());
  return true;
}

void Fill(cv::devxfer::DeviceSyncContext& context, const Args& a) {
  context.engine.socketPath = a.socket;
  // Zero, a negative number, or text that strtol reads as 0 leaves the default timeout in place.
  if (a.timeoutMs > 0) context.engine.callTimeout = std::chrono::milliseconds(a.timeoutMs);
  context.programFolder = ProgramFolder();
  context.echo = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  // Stands in for a window's message queue: three messages become MESSAGE lines for the caller to
  // read, and others are dropped.
  context.post = [](cv::UINT msg, cv::WPARAM w, cv::LPARAM) {
    if (msg == cv::devxfer::WM_DEVICE_CLIENT_INSTALLED) std::printf("MESSAGE client installed\n");
    if (msg == cv::devxfer::WM_DEVICE_SYNC_FAILED) std::printf("MESSAGE sync failed\n");
    if (msg == cv::devxfer::WM_UPDATE_TOOLTIP) std::printf("MESSAGE tooltip %lu\n", static_cast<unsigned long>(w));
  };
}

// sync and palm change the store: they run only while no other program (the window) holds it.
int LockFolder(cv::store::CArticlesFolderLock& lock, const fs::path& folder) {
  return cv::store::LockFolderForTool(lock, folder, "cvxfer");
}

int Sync(const Args& a) {
  // Declared before the store so that it is destroyed after it: the folder stays locked for as
  // long as the store exists.
  cv::store::CArticlesFolderLock folderLock;
  if (const int refused = LockFolder(folderLock, a.folder)) return refused;
  CArticleStore store;
  if (!OpenStore(store, a.folder)) return 1;
  cv::devxfer::DeviceSyncContext context;
  Fill(context, a);
  int result = cv::devxfer::CPocketPCSync(store).SyncWithPPC(context);
  std::string error;
  // Saved whatever the sync returned, so that changes made to the store before a failure are kept
  // too.
  bool saved = store.SaveIndex(fs::path(a.folder) / kIndexFileName, &error);
  std::printf("RESULT %d\n", result);
  // Pushes the RESULT line out before anything goes to stderr, which keeps the order right when
  // both streams end in one log.
  std::fflush(stdout);
  // A failed save outranks the sync's result: the output may say RESULT 1 while the status is 1,
  // failed.
  if (!saved) {
    std::fprintf(stderr, "cvxfer: cannot save the index: %s\n", error.c_str());
    return 1;
  }
  // The status differs from the printed result: RESULT 1 exits with 0, RESULT 2 with 3, and RESULT
  // 0 with 1.
  if (result == cv::devxfer::kSyncFailed) {
    std::fprintf(stderr, "cvxfer: the sync with the handheld at %s failed (the sync log says why)\n",
                 a.socket.c_str());
    return 3;
  }
  if (result != cv::devxfer::kSyncDone)
    std::fprintf(stderr, "cvxfer: the handheld at %s did not answer\n", a.socket.c_str());
  return result == cv::devxfer::kSyncDone ? 0 : 1;
}

// RESULT carries an error code here, not the sync's scale: 0 is success, and other codes exit with
// 1.
int Install(const Args& a) {
  CArticleStore store;
  if (!OpenStore(store, a.folder)) return 1;
  cv::devxfer::DeviceSyncContext context;
  Fill(context, a);
  cv::devxfer::CCvSyncEngine engine(context.engine);
  BOOL connected = FALSE;
  engine.InitiateSession(&connected);
  if (!connected) {
    std::fprintf(stderr, "cvxfer: the handheld at %s did not answer\n", a.socket.c_str());
    std::printf("RESULT %u\n", unsigned(engine.GetLastError()));
    return 1;
  }
  uint32_t code = cv::devxfer::InstallDeviceCab(engine.Session(), context.programFolder / "PPCData");
  store.AppendSyncLog("InstallDeviceCab returned " + std::to_string(code));
  std::printf("RESULT %u\n", code);
  if (code != 0) std::fprintf(stderr, "cvxfer: the installation failed with code %u\n", code);
  return code == 0 ? 0 : 1;
}

// The deletions object stays open across the whole run, since only the outcome of the index save
// decides whether the Palm's deletions count as applied.
int Palm(const Args& a) {
  cv::store::CArticlesFolderLock folderLock;
  if (const int refused = LockFolder(folderLock, a.folder)) return refused;
  CArticleStore store;
  if (!OpenStore(store, a.folder)) return 1;
  // The deletions made on the Palm, taken and applied as a news update takes and applies them.
  cv::devxfer::CPalmUpdateDeletions deletions([&store] { return &store; });
  int deleted = 0;
  for (uint32_t id : deletions.OpenAndTakeDeleted(a.folder)) {
    std::string fileName;
    {
      // The name is copied out first, because the record is gone once the article is deleted. An
      // id without a record leaves the name empty.
      auto lock = store.Lock();
      if (const auto* record = store.GetAllArticles().GetAtOrNull(store.FindArticleById(id)))
        fileName = record->fileName.str();
    }
    // Just a return of 1 counts as a deletion. If one of three ids gives something else, two lines
    // and "deletions 2" are printed.
    if (store.DeleteArticleById(id) != 1) continue;
    ++deleted;
    std::printf("deleted on the Palm: %s\n", fileName.c_str());
  }
  std::printf("deletions %d\n", deleted);
  PalmTransferSettings settings = cv::devxfer::LoadPalmTransferSettings();
  size_t records = 0;
  {
    // The rebuild reads the store's article list, so the lock covers it. It runs after the
    // deletions, which keeps deleted articles off the new list, and the block ends lock and Palm
    // data before the index is saved.
    auto lock = store.Lock();
    cv::devxfer::CPalmDataStore palm(a.folder);
    palm.RebuildPendingList(&store.GetAllArticles(), 0, int(settings.articleCount), settings.enabled);
    records = palm.Records().size();
    for (const std::string& notice : palm.TakeNotices()) std::printf("%s\n", notice.c_str());
  }
  std::printf("pending list rebuilt, limit %u, %s\n", unsigned(settings.articleCount),
              settings.enabled ? "enabled" : "disabled");
  std::printf("exchange %zu records\n", records);
  std::string error;
  if (!store.SaveIndex(fs::path(a.folder) / kIndexFileName, &error)) {
    // Marked applied now, the deletions would be lost: the old index still holds their articles.
    deletions.CloseKeepingDeletions();
    std::fprintf(stderr, "cvxfer: cannot save the index (the Palm deletions are kept for the next run): %s\n",
                 error.c_str());
    return 1;
  }
  // By now the index on disk no longer holds the deleted articles, so the deletions can be closed
  // as applied.
  deletions.Close();
  std::printf("RESULT 0\n");
  return 0;
}

// The same package for every processor family: this host runs them all.
int Pack(const Args& a) {
  if (a.library.empty() || a.installer.empty()) return Usage("pack needs --library and --installer");
  std::vector<cv::devxfer::PackageFile> files(1);
  std::string installer;
  // The inputs are read before the output folder is created, so a missing one leaves nothing
  // behind.
  if (!cv::paths::ReadFile(a.library, &files[0].data) || !cv::paths::ReadFile(a.installer, &installer)) {
    std::fprintf(stderr, "cvxfer: cannot read the library or the installer\n");
    return 1;
  }
  files[0].path = "\\Windows\\libCorvaneSync.so";
  std::error_code ec;
  // A reader path that is not a regular file is passed over, and the package holds the library
  // alone ("packed 1 files"). A reader that is there but cannot be read ends the run.
  if (!a.reader.empty() && fs::is_regular_file(a.reader, ec)) {
    cv::devxfer::PackageFile reader;
    reader.path = "\\Windows\\Corvane";
    reader.flags = cv::devxfer::kPackageProgram;
    if (!cv::paths::ReadFile(a.reader, &reader.data)) {
      std::fprintf(stderr, "cvxfer: cannot read the reader %s\n", a.reader.c_str());
      return 1;
    }
    files.push_back(std::move(reader));
  }
  std::string package = cv::devxfer::WritePackage(files);
  // The error is not looked at here: if the folder could not be made, the first write below fails
  // and reports it.
  fs::create_directories(a.folder, ec);
  // The type only selects the two file names; the contents are the same each time. The first
  // failed write stops the loop, and files written before it stay.
  for (uint32_t type : {2577u, 10003u, 4000u}) {
    cv::devxfer::PackageChoice choice = cv::devxfer::PackageForProcessor(type);
    std::string error;
    if (!cv::paths::WriteFileAtomic(fs::path(a.folder) / choice.cab, package, &error) ||
        !cv::paths::WriteFileAtomic(fs::path(a.folder) / choice.installer, installer, &error)) {
      std::fprintf(stderr, "cvxfer: cannot write into %s: %s\n", a.folder.c_str(), error.c_str());
      return 1;
    }
  }
  std::printf("packed %zu files\n", files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Looked for in all arguments ahead of Parse, which would take the --help of "cvxfer pack
    // --help" for the output folder.
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
      }
    Args a;
    std::string error;
    if (!Parse(argc, argv, a, error)) return Usage(error.c_str());
    // Pack and palm talk to no handheld, so they are picked before the check for a socket.
    if (a.verb == "pack") return Pack(a);
    if (a.verb == "palm") return Palm(a);
    if (a.socket.empty()) return Usage("--socket is needed");
    if (a.verb == "sync") return Sync(a);
    if (a.verb == "install") return Install(a);
    return Usage(("unknown command " + a.verb).c_str());
  } catch (const std::exception& e) {
    // An exception, such as one from a file system call without an error_code, ends as status 1
    // with its text.
    std::fprintf(stderr, "cvxfer: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "cvxfer: unexpected failure\n");
    return 1;
  }
}
