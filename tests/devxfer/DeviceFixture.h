// End-to-end support: an articles folder of fixture articles with pictures, logos and icons, a cvdevice process, and
// running the cvxfer driver.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/rapi/RapiProtocol.h"
#include "store/ArticleStore.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace cv::test {

namespace fs = std::filesystem;

// An article id as the handheld names its picture files: upper-case hexadecimal.
inline std::string Hex(uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%X", id);
  return name;
}

inline fs::path BinDir() {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  return bin ? fs::path(bin) : fs::path();
}

// A Palm Desktop folder of the stand-in's libraries, with HotSync and the users of usersText (one
// "name|id|card slots" line each).
inline void MakePalmDesktop(const fs::path& desk, const std::string& usersText) {
  fs::create_directories(desk);
  for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
    fs::copy_file(BinDir() / "libpalmdesk.so", desk / name);
  WriteAll(desk / "HotSync.exe", "");
  WriteAll(desk / "users.txt", usersText);
}

inline void WritePicture(const fs::path& path, int w, int h, uint32_t rgba, const char* type = "png") {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  gdk_pixbuf_save(p, path.c_str(), type, nullptr, nullptr);
  g_object_unref(p);
}

// Writes count articles into folder (aml, images, logos, Lozenge, urlData.dat): article i has
// the id firstId + i, source "Src<i % 3>", pictures of its own ("<digest>_1", "<digest>_2", ...)
// and a web picture, and was received i x spacing seconds before base.
inline void WriteArticles(const fs::path& folder, int count, uint32_t firstId, std::time_t base,
                          int pictureSide = 24, std::time_t spacing = 3600, int picturesEach = 1) {
  for (const char* sub : {"aml", "images", "logos", "Lozenge", "logs"}) fs::create_directories(folder / sub);
  store::CArticleStore store;
  store.SetArticlesFolder(folder);
  std::error_code ec;
  if (fs::exists(folder / store::kIndexFileName, ec)) store.LoadIndex(folder / store::kIndexFileName);
  for (int s = 0; s < 3; ++s) {
    std::string source = "Src" + std::to_string(s);
    if (!fs::exists(folder / "logos" / source)) WritePicture(folder / "logos" / source, 120, 40, 0x202080FFu);
    if (!fs::exists(folder / "Lozenge" / (source + "loz.ico")))
      WritePicture(folder / "Lozenge" / (source + "loz.ico"), 32, 32, 0xFF0000FFu, "ico");
  }
  for (int i = 0; i < count; ++i) {
    uint32_t id = firstId + uint32_t(i);
    char digest[33];
    std::snprintf(digest, sizeof digest, "%032x", id);
    std::string source = "Src" + std::to_string(i % 3);
    std::time_t received = base - std::time_t(i) * spacing;
    std::tm utc{};
    gmtime_r(&received, &utc);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &utc);
    std::string fileName = std::string(stamp) + "_" + source + "_" + digest + "1.aml";
    std::string tags;
    for (int k = 1; k <= picturesEach; ++k) {
      fs::path picture = folder / "images" / (std::string(digest) + "_" + std::to_string(k));
      WritePicture(picture, pictureSide + i + k - 1, pictureSide, 0x10203000u | uint32_t(i & 0xFF) << 8 | 0xFF);
      tags += "<img src=\"" + picture.string() + "\">";
    }
    std::string title = "Article " + std::to_string(id);
    WriteAll(folder / "aml" / fileName,
             "<new>" + title + "\r\n<catset>Source=" + source + "</catset>\r\n\r\n<base href=\"http://x/\">\r\n<p>" +
                 title + " body</p>" + tags +
                 "<img src=\"http://example.com/web.jpg\">\r\n<BR><HR>Original URL: <a href=\"http://x/" +
                 std::to_string(id) + "\">x</a><HR>\r\n");
    auto r = std::make_unique<store::CArticleRecord>();
    r->SetFileNameAndDerived(fileName);
    r->title = title;
    r->source = source;
    r->author = "Reporter " + std::to_string(i % 4);
    r->primaryCategory = "World";
    r->receivedTime = uint32_t(received);
    r->articleId = id;
    r->flags = store::kArticleUnread;
    store.AddArticle(std::move(r), false);
  }
  store.SaveIndex(folder / store::kIndexFileName);
}

// One process with its output in a file.
class Process {
 public:
  Process(std::vector<std::string> args, const fs::path& output) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      Wait();
    }
  }
  pid_t Pid() const { return pid_; }
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  // Waits at most limit for the process to end; false while it still runs.
  bool WaitFor(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int ExitCode() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// cvdevice on a handheld folder; ready once its socket answers. The limit of Ready() only guards
// against a host that never starts: a loaded machine may take long to start one.
class Handheld {
 public:
  Handheld(const fs::path& root, const fs::path& socket, std::vector<std::string> extra = {})
      : socket_(socket),
        process_((fs::create_directories(root), Args(root, socket, std::move(extra))),
                 root.parent_path() / (socket.filename().string() + ".log")) {}
  bool Ready() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      int fd = rapi::ConnectUnix(socket_.string());
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  pid_t Pid() const { return process_.Pid(); }

 private:
  static std::vector<std::string> Args(const fs::path& root, const fs::path& socket, std::vector<std::string> extra) {
    std::vector<std::string> a{(BinDir() / "cvdevice").string(), "--root", root.string(), "--socket", socket.string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  fs::path socket_;
  Process process_;
};

// Runs cvxfer to its end; returns its exit status and its standard output.
inline int RunCvxfer(const std::vector<std::string>& args, const fs::path& outputFile, std::string* output) {
  std::vector<std::string> a{(BinDir() / "cvxfer").string()};
  a.insert(a.end(), args.begin(), args.end());
  Process p(a, outputFile);
  int status = p.Wait();
  if (output) *output = ReadAll(outputFile);
  return status;
}

}  // namespace cv::test
