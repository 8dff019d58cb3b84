// Roots, fixed places, safe names, atomic writes and the sorted file search.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace cv::paths;
using cv::test::ReadAll;
using cv::test::TempDir;
using cv::test::TempRoots;
using cv::test::WriteAll;

TEST(Paths, RootsFollowEnvironmentAndXdgDefaults) {
  TempRoots roots;
  EXPECT_EQ(DataRoot(), roots.Home());
  EXPECT_EQ(ConfigRoot(), roots.Config());
  EXPECT_EQ(ArticlesFolder(), roots.Home() / "articles");

  // Both variables have to go before the XDG folders can decide the roots. An override is used as
  // it stands, while the XDG and HOME folders get "corvane" appended.
  unsetenv("CORVANE_HOME");
  unsetenv("CORVANE_CONFIG");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(DataRoot(), fs::path("/xdg/data/corvane"));
  EXPECT_EQ(ConfigRoot(), fs::path("/xdg/config/corvane"));
  // The last step of the fallback: without the XDG variables the roots are built from HOME, with
  // .local/share for data and .config for settings.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DataRoot(), fs::path("/home/someone/.local/share/corvane"));
  EXPECT_EQ(ConfigRoot(), fs::path("/home/someone/.config/corvane"));
}

TEST(Paths, MapsWindowsFixedPlaces) {
  TempRoots roots;
  const fs::path home = roots.Home();
  struct Case {
    const char* windows;
    // An empty path means the mapping refuses the input.
    fs::path expected;
  } cases[] = {
      {"c:\\articles", home / "articles"},
      {"C:\\Articles\\aml\\x.txt", home / "articles" / "aml" / "x.txt"},
      {"c:/articles/images/a_1.jpg", home / "articles" / "images" / "a_1.jpg"},
      {"C:/Bookvault3_Main_Toolbar.swf", home / "Bookvault3_Main_Toolbar.swf"},
      {"c:\\urlData.dat", home / "urlData.dat"},
      {"C:\\WINDOWS\\system32\\Macromed\\Flash", home / "system" / "Macromed" / "Flash"},
      {"d:\\articles", fs::path()},
      {"articles\\x", fs::path()},
      {"c:\\articles\\..\\..\\etc\\passwd", fs::path()},
      {"c:\\", fs::path()},
      {"", fs::path()},
  };
  // Drive letter and folder match without regard to case and either slash separates, so
  // C:\Articles\aml\x.txt becomes articles/aml/x.txt under the home root. The system32 folder maps
  // to "system" there. Another drive, a relative path, a bare root and a path climbing out through
  // ".." all come back empty.
  for (const Case& c : cases) EXPECT_EQ(MapWindowsPath(c.windows), c.expected) << c.windows;
}

TEST(Paths, SafeFileNameTable) {
  struct Case {
    // A std::string rather than a C string, so that the four-byte name with a NUL in the middle
    // keeps its last letter.
    std::string name;
    bool safe;
  } cases[] = {
      {"CNN_urlData", true},      {"photo 1.jpg", true},   {"...dots", true},   {"caf\xc3\xa9", true},
      {"", false},                {".", false},            {"..", false},       {"a/b", false},
      {"a\\b", false},            {"../x", false},         {"x\ny", false},     {"tab\there", false},
      {std::string("nu\0l", 4), false}, {"del\x7f", false}, {"/abs", false},
  };
  // Only the exact names "." and ".." are refused for their dots, so "...dots" passes. Bytes above
  // 0x7f pass too, while separators and control characters, DEL among them, do not.
  for (const Case& c : cases) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
  EXPECT_EQ(SafeJoin("/f", "x.txt"), fs::path("/f/x.txt"));
  // The refusal is an empty path, which callers have to test for before using the result.
  EXPECT_TRUE(SafeJoin("/f", "../x").empty());
}

TEST(Paths, AtomicWriteReplacesWholeFile) {
  for (Durability durability : {Durability::Synced, Durability::Unsynced}) {
    TempDir dir;
    fs::path file = dir / "index.dat";
    WriteAll(file, "old contents");
    // Sets a known mode whatever the umask gave, so the comparison after the write has a fixed
    // value to meet.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(file, "new contents", &error, durability)) << error;
    EXPECT_EQ(ReadAll(file), "new contents");
    // The replaced file keeps its permissions, and nothing but it is left in the folder.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A temporary file left behind would make this count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(SyncFileSystem(dir.Path()));
  }
}

TEST(Paths, FailedAtomicWriteLeavesOldFileWhole) {
  TempDir dir;
  fs::path file = dir / "index.dat";
  WriteAll(file, "precious index");

  // A full disk: the file size limit makes the write fail half way.
  signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process, so the old one is kept and put back right after the
  // write. With the signal ignored, passing the limit is an error return instead of the end of the
  // process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit drops; the hard one stays, which lets an unprivileged process raise it
  // again.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool ok = WriteFileAtomic(file, std::string(5 << 20, 'x'), &error);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadAll(file), "precious index");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  // A folder that does not exist.
  EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x", "data", &error));

  // An abandoned streaming write keeps the old file.
  {
    // The writer leaves its scope without being committed, and its destructor must then discard
    // what was appended.
    AtomicFile writer(file);
    ASSERT_TRUE(writer.IsOpen());
    writer.Append("partial");
  }
  EXPECT_EQ(ReadAll(file), "precious index");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The loop every file and socket writer of the program goes through: all bytes, or a failure
// that says why; a short write is gone on from, not taken for the whole.
TEST(Paths, WriteAllBytesWritesEveryByteOrSaysWhyNot) {
  TempDir dir;
  // 3 MiB is more than a pipe holds by default, so the write can finish only while the reader
  // thread drains the other end.
  const std::string data(3 << 20, 'q');
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    // Read returns 0 only once the write end is closed, so that close has to come before the join
    // or the join would never return.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
  });
  const bool piped = WriteAllBytes(pipeFds[1], data);
  ::close(pipeFds[1]);
  reader.join();
  ::close(pipeFds[0]);
  EXPECT_TRUE(piped);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_EQ(received, data);

  // A read-only descriptor: the failure and its reason.
  WriteAll(dir / "ro", "x");
  const int ro = ::open((dir / "ro").c_str(), O_RDONLY);
  ASSERT_GE(ro, 0);
  // Cleared first, so that the value checked below comes from this call.
  errno = 0;
  EXPECT_FALSE(WriteAllBytes(ro, "more"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAllBytes(ro, ""));  // nothing to write is no failure
  ::close(ro);

  // A file size limit takes 100 bytes, then refuses: the first write is short and the next one
  // tells why.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  const int fd = ::open((dir / "limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  const bool written = WriteAllBytes(fd, std::string(1000, 'y'));
  // Saved at once, because the calls that follow may change errno.
  const int why = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  ::close(fd);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, EFBIG);
  // The 100 bytes already taken stay in the file: unlike the atomic write, this function undoes
  // nothing.
  EXPECT_EQ(ReadAll(dir / "limited"), std::string(100, 'y'));
}

TEST(Paths, WildcardMatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*harvo.txt", "CNNharvo.txt", true},      {"*harvo.txt", "cnnHARVO.TXT", true},
      {"*harvo.txt", "harvo.txt", true},         {"*harvo.txt", "cnnharvo.txt.bak", false},
      {"CategoryMasterMapping*.txt", "categorymastermappingBBC.txt", true},
      {"a?c", "abc", true},                      {"a?c", "ac", false},
      {"*", "", true},                           {"*.*", "noext", false},
      {"*a*b*c", "xaybzc", true},                {"*a*b*c", "xaybz", false},
  };
  // The pattern has to cover the whole name, hence the ".bak" row fails. A star may stand for
  // nothing, a question mark takes exactly one character, and "*.*" needs a real dot.
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Paths, FindFilesIsSortedAndCaseInsensitive) {
  TempDir dir;
  for (const char* name : {"zeta_harvo.txt", "Alpha_HARVO.TXT", "beta_harvo.txt", "notes.txt"})
    WriteAll(dir / name, "x");
  fs::create_directories(dir / "sub_harvo.txt");  // a folder is not a file
  std::vector<fs::path> found = FindFiles(dir.Path(), "*harvo.txt");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].filename(), "Alpha_HARVO.TXT");
  EXPECT_EQ(found[1].filename(), "beta_harvo.txt");
  EXPECT_EQ(found[2].filename(), "zeta_harvo.txt");
  // With the flag set the search answers folders instead of files: one match, sub_harvo.txt, and
  // none of the three files.
  EXPECT_EQ(FindFiles(dir.Path(), "*harvo.txt", true).size(), 1u);
  EXPECT_TRUE(FindFiles(dir / "missing", "*").empty());
}
