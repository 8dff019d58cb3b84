// Tests of the handheld side of the article stream against recorded desktop exchanges.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/ArticleSyncStream.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/handheld/SyncPeer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::test::CommandBytes;
using cv::test::Dwords;
using cv::test::SyncArticleItem;

namespace {

// The desktop's recorded bytes in, the handheld's replies out. A read past the recording fails
// as a closed stream does.
class RecordedPeer final : public IRAPIStream {
 public:
  explicit RecordedPeer(std::string input, size_t killAt = SIZE_MAX) : input_(std::move(input)), killAt_(killAt) {}
  int Read(void* buffer, uint32_t n, uint32_t* got) override {
    if (got) *got = 0;
    // The handheld host dies here, as by kill -9: no destructor, no durable point.
    if (pos_ + n > killAt_) ::raise(SIGKILL);
    if (input_.size() - pos_ < n) return -1;
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    if (got) *got = n;
    return 0;
  }
  int Write(const void* buffer, uint32_t n, uint32_t* put) override {
    output_.append(static_cast<const char*>(buffer), n);
    if (put) *put = n;
    return 0;
  }
  size_t Consumed() const { return pos_; }
  std::vector<uint32_t> Replies() const { return Dwords(output_); }

 private:
  std::string input_;
  size_t killAt_;
  size_t pos_ = 0;
  std::string output_;
};

SyncArticleItem Item(uint32_t id, std::string title) {
  SyncArticleItem a;
  a.id = id;
  a.title = std::move(title);
  a.icon = "daily";
  a.logo = "daily";
  a.source = "Daily \x80";  // the euro sign of the 8-bit code page
  a.author = "Ann";
  a.received = 100;
  a.articleDate = 50;
  a.body = "<p>" + a.title + "</p>";
  return a;
}

class SyncStreamTest : public ::testing::Test {
 protected:
  // Runs one exchange as the export does: open the store, run, close.
  std::vector<uint32_t> Run(const CommandBytes& commands, size_t* consumed = nullptr,
                            cv::handheld::SyncBatchLimits limits = {}) {
    cv::handheld::CDeviceStoreWriter store{cv::handheld::DeviceRoot(dir_.Path())};
    EXPECT_EQ(0, store.Open(u"CvData"));
    RecordedPeer peer(commands.Bytes(), killAt_);
    cv::handheld::RunArticleSyncStream(store, peer, limits);
    if (consumed) *consumed = peer.Consumed();
    return peer.Replies();
  }
  fs::path Data() const { return dir_.Path() / "CvData"; }
  size_t Articles() { return cv::test::StoreProbe(Data() / "CvData.ndb").Records(db::kCVDb).size(); }

  cv::test::TempDir dir_;
  size_t killAt_ = SIZE_MAX;  // the recorded desktop kills the process when a read reaches this byte
};

TEST_F(SyncStreamTest, ExchangesThatStoreNothing) {
  EXPECT_TRUE(Run(CommandBytes().Dword(19).Dword(20)).empty());
  EXPECT_EQ(0u, Articles());
  // Anything but 19 first: nothing more is read.
  size_t consumed = 0;
  EXPECT_TRUE(Run(CommandBytes().Dword(17).Article(Item(1, "T")).Dword(20), &consumed).empty());
  EXPECT_EQ(4u, consumed);
  EXPECT_EQ(0u, Articles());
  // An unknown command gets no reply and the handheld reads on.
  EXPECT_TRUE(Run(CommandBytes().Dword(19).Dword(99).Dword(26).Dword(23).Dword(20)).empty());
  // A record not closed by 18 ends the exchange without a reply.
  CommandBytes open;
  open.Dword(19).Dword(17).Dword(1).Dword(0).Dword(0).Dword(0).Dword(0);
  for (int i = 0; i < 9; ++i) open.Text(i == 0 ? "T" : "");
  open.Dword(99).Dword(20);
  EXPECT_TRUE(Run(open).empty());
  EXPECT_EQ(0u, Articles());
}

TEST_F(SyncStreamTest, ArticleWithIconLogoAndPicturesIsStored) {
  const std::string logo(16384, 'L');  // exactly one full piece
  const std::string picture = std::string(16384, 'P') + "tail";
  CommandBytes c;
  c.Dword(19).Article(Item(0x2A, "First")).Block("BMicon");
  c.Dword(24).Text("daily").Dword(25).Block(logo).Dword(26);
  c.Dword(21).Dword(0x2A).Dword(0).Dword(22).Block(picture.substr(0, 16384)).Dword(22).Block("tail").Dword(23);
  c.Dword(20);
  // A = icon and logo missing; icon written; B = stored; logo open, piece; picture open, two pieces.
  EXPECT_EQ((std::vector<uint32_t>{3, 1, 1, 1, 1, 1, 1, 1}), Run(c));
  EXPECT_EQ("BMicon", cv::test::ReadAll(Data() / "Icons" / "daily.bmp"));
  EXPECT_EQ(logo, cv::test::ReadAll(Data() / "Logos" / "daily.logo"));
  EXPECT_EQ(picture, cv::test::ReadAll(Data() / "Images" / "2A_0"));
  EXPECT_EQ("<p>First</p>", cv::test::ReadAll(Data() / "Aml" / "2A.html"));
  cv::test::StoreProbe probe(Data() / "CvData.ndb");
  auto src = probe.Records(db::kSrcDB);
  ASSERT_EQ(1u, src.size());
  EXPECT_EQ(u"Daily \u20AC", src[0].Str(db::kLookupKeyText));
}

TEST_F(SyncStreamTest, AnArticleSentTwiceIsStoredOnceAndItsPicturesReplaced) {
  CommandBytes c;
  c.Dword(19).Article(Item(5, "Twice")).Block("BM").Dword(24).Text("daily").Dword(26);
  c.Dword(21).Dword(5).Dword(0).Dword(22).Block("old").Dword(23);
  c.Article(Item(5, "Twice"));
  c.Dword(21).Dword(5).Dword(0).Dword(22).Block("new").Dword(23).Dword(20);
  // Second time: icon and the empty logo exist (A = 0), the body exists (B = 2).
  EXPECT_EQ((std::vector<uint32_t>{3, 1, 1, 1, 1, 1, 0, 2, 1, 1}), Run(c));
  EXPECT_EQ(1u, Articles());
  EXPECT_EQ("new", cv::test::ReadAll(Data() / "Images" / "5_0"));
  EXPECT_EQ(0u, fs::file_size(Data() / "Logos" / "daily.logo"));  // a logo of 0 bytes: opened and closed
}

TEST_F(SyncStreamTest, EmptyIconNameAndEmptyIconBlock) {
  SyncArticleItem a = Item(8, "No icon");
  a.icon.clear();
  a.logo.clear();
  CommandBytes c;
  c.Dword(19).Article(a).Block("").Dword(20);
  // ".bmp" and ".logo" are missing; the empty block is answered 0; the article is stored.
  EXPECT_EQ((std::vector<uint32_t>{3, 0, 1}), Run(c));
  EXPECT_FALSE(fs::exists(Data() / "Icons" / ".bmp"));
  EXPECT_EQ(1u, Articles());
}

TEST_F(SyncStreamTest, AbandonedPicturesAndLogosLeaveNoFile) {
  CommandBytes c;
  c.Dword(19).Dword(21).Dword(1).Dword(0).Dword(22).Block("half");
  c.Dword(21).Dword(1).Dword(1).Dword(22).Block("other");  // a new open abandons picture 0
  c.Dword(24).Text("logo").Dword(25).Block("part").Dword(20);  // the end abandons the rest
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1, 1, 1}), Run(c));
  EXPECT_TRUE(fs::is_empty(Data() / "Images"));
  EXPECT_TRUE(fs::is_empty(Data() / "Logos"));
  // A piece answered 0 (an empty one here) ends that picture without its close.
  c = CommandBytes();
  c.Dword(19).Dword(21).Dword(2).Dword(0).Dword(22).Block("first").Dword(22).Block("");
  c.Dword(21).Dword(2).Dword(1).Dword(22).Block("next").Dword(22).Block("").Dword(20);
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 0, 1, 1, 0}), Run(c));
  EXPECT_TRUE(fs::is_empty(Data() / "Images"));
  // A stream that simply stops has the same end.
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), Run(CommandBytes().Dword(19).Dword(21).Dword(1).Dword(0).Dword(22).Block("x")));
  EXPECT_TRUE(fs::is_empty(Data() / "Images"));
}

TEST_F(SyncStreamTest, HostileLengthsEndTheExchangeBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    CommandBytes commands;
    size_t consumedBeforeLength;
  };
  auto articleHead = [] {
    CommandBytes c;
    c.Dword(19).Dword(17).Dword(1).Dword(0).Dword(0).Dword(0).Dword(0);
    return c;
  };
  std::vector<Case> cases;
  cases.push_back({"title of 4 GB", articleHead().Dword(0xFFFFFFFF), 28});
  cases.push_back({"title over the text limit", articleHead().Dword(cv::handheld::kMaxTextSize + 1), 28});
  cases.push_back({"logo piece one byte too long", CommandBytes().Dword(19).Dword(24).Text("l").Dword(25).Dword(16385), 17});
  cases.push_back({"picture piece of 2 GB", CommandBytes().Dword(19).Dword(21).Dword(1).Dword(0).Dword(22).Dword(0x7FFFFFFF), 20});
  SyncArticleItem big = Item(3, "Icon");
  cases.push_back({"icon block of 1 GB", CommandBytes().Dword(19).Article(big).Dword(0x40000000), 0});
  for (Case& c : cases) {
    c.commands.Raw(std::string(64, 'z')).Dword(20);
    size_t consumed = 0;
    Run(c.commands, &consumed);
    size_t expected = c.consumedBeforeLength ? c.consumedBeforeLength + 4 : c.commands.Bytes().size() - 64 - 4;
    EXPECT_EQ(expected, consumed) << c.what;
  }
  EXPECT_EQ(0u, Articles());
  EXPECT_TRUE(fs::is_empty(Data() / "Images"));
  EXPECT_TRUE(fs::is_empty(Data() / "Logos"));
}

TEST_F(SyncStreamTest, LogoNamesThatClimbOutAreRefused) {
  SyncArticleItem a = Item(4, "Escape");
  a.logo = "../../../escape";
  a.icon = "..\\escape";
  CommandBytes c;
  c.Dword(19).Article(a).Block("BM").Dword(24).Text(a.logo).Dword(25).Block("data").Dword(26).Dword(20);
  // Icon and logo count as missing, the icon is not written, the logo not opened (nor its piece).
  EXPECT_EQ((std::vector<uint32_t>{3, 0, 1, 0, 0}), Run(c));
  EXPECT_TRUE(fs::is_empty(Data() / "Icons"));
  EXPECT_TRUE(fs::is_empty(Data() / "Logos"));
  EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "escape.logo"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "escape.logo"));
}

TEST_F(SyncStreamTest, ABodyLeftWithoutItsRecordIsStoredAgain) {
  // What a crash after the files were put in place and before the records committed leaves.
  fs::create_directories(Data() / "Aml");
  cv::test::WriteAll(Data() / "Aml" / "7.html", "<p>older</p>");
  CommandBytes c;
  c.Dword(19).Article(Item(7, "Seven")).Block("BM").Dword(20);
  // B = 1: stored, where "already there" would leave it out of the database for good.
  EXPECT_EQ((std::vector<uint32_t>{3, 1, 1}), Run(c));
  EXPECT_EQ(1u, Articles());
  EXPECT_EQ("<p>Seven</p>", cv::test::ReadAll(Data() / "Aml" / "7.html"));
  // Now it is there: the same article again is answered 2 and stored once.
  EXPECT_EQ((std::vector<uint32_t>{2, 2}), Run(CommandBytes().Dword(19).Article(Item(7, "Seven")).Dword(20)));
  EXPECT_EQ(1u, Articles());
}

// The desktop's texts are UTF-8: every character arrives as the desktop has it. A string that is
// not UTF-8 is what an older desktop sent in the 8-bit code page, and still reads as such. A NUL
// in a body is a byte like any other: the body is stored by its length.
TEST_F(SyncStreamTest, TextsInSeveralScriptsArriveAsTheDesktopHasThem) {
  SyncArticleItem a = Item(0x31, "Caf\u00e9 \u00df \u0142 \u0436 \u201cquoted\u201d \u65e5\u672c");
  a.author = "\u0141ucja M\u00fcller \u0416";
  a.source = "\u65e5\u672c News";
  a.body = "<p>\u00e9 \u00df \u0142 \u0436 \u201c\u201d \u65e5\u672c</p>" + std::string(1, '\0') + "<p>after the NUL</p>" +
           std::string(30000, 'x');
  SyncArticleItem older = Item(0x32, "Caf\xe9 \x93old\x94");  // Windows-1252 bytes
  CommandBytes c;
  c.Dword(19).Article(a).Block("BM").Article(older).Dword(20);
  Run(c);
  cv::test::StoreProbe probe(Data() / "CvData.ndb");
  std::map<uint32_t, std::u16string> titles;
  for (const auto& r : probe.Records(db::kCVDb)) titles[r.Num(db::kArticleId)] = r.Str(db::kTitle);
  EXPECT_EQ(u"Caf\u00e9 \u00df \u0142 \u0436 \u201cquoted\u201d \u65e5\u672c", titles[0x31]);
  EXPECT_EQ(u"Caf\u00e9 \u201cold\u201d", titles[0x32]);
  std::set<std::u16string> authors, sources;
  for (const auto& r : probe.Records(db::kAuthorDB)) authors.insert(r.Str(db::kLookupKeyText));
  for (const auto& r : probe.Records(db::kSrcDB)) sources.insert(r.Str(db::kLookupKeyText));
  EXPECT_EQ((std::set<std::u16string>{u"\u0141ucja M\u00fcller \u0416", u"Ann"}), authors);
  EXPECT_EQ((std::set<std::u16string>{u"\u65e5\u672c News", u"Daily \u20ac"}), sources);
  EXPECT_EQ(a.body, cv::test::ReadAll(Data() / "Aml" / "31.html"));
}

// A batch counts only when it arrived whole: an exchange that breaks off (the desktop killed, the
// connection lost) keeps no article of the batch in transit, so none stays without the pictures
// that were still to come, and the next synchronisation stores them complete.
TEST_F(SyncStreamTest, AnExchangeThatBreaksOffKeepsNoArticleWithoutItsPictures) {
  const int kArticles = 4;
  CommandBytes c;
  c.Dword(19);
  std::vector<size_t> afterFirstPicture;  // where an article has its first picture and not its second
  for (int i = 1; i <= kArticles; ++i) {
    c.Article(Item(uint32_t(i), "Article " + std::to_string(i)));
    if (i == 1) c.Dword(24).Text("daily").Dword(25).Block("logo").Dword(26);
    for (uint32_t index = 0; index < 2; ++index) {
      c.Dword(21).Dword(uint32_t(i)).Dword(index).Dword(22).Block(std::string(100 + i, char('a' + index))).Dword(23);
      if (index == 0) afterFirstPicture.push_back(c.Bytes().size());
    }
  }
  c.Dword(20);
  struct Case {
    const char* what;
    cv::handheld::SyncBatchLimits limits;
  } cases[] = {{"one batch", {}}, {"a batch per article", {std::chrono::hours(1), 1}}};
  for (const Case& k : cases) {
    for (size_t cut : afterFirstPicture) {
      SCOPED_TRACE(std::string(k.what) + ", cut at byte " + std::to_string(cut));
      fs::remove_all(Data());
      for (const char* file : {"Icons/daily.bmp", "Logos/daily.logo"}) {
        fs::create_directories((Data() / file).parent_path());
        cv::test::WriteAll(Data() / file, "BM");
      }
      CommandBytes broken;
      broken.Raw(c.Bytes().substr(0, cut));
      Run(broken, nullptr, k.limits);
      size_t kept = 0;
      for (const auto& r : cv::test::StoreProbe(Data() / "CvData.ndb").Records(db::kCVDb)) {
        const std::string id = std::to_string(r.Num(db::kArticleId));
        EXPECT_TRUE(fs::exists(Data() / "Images" / (id + "_0"))) << id;
        EXPECT_TRUE(fs::exists(Data() / "Images" / (id + "_1"))) << id;
        ++kept;
      }
      EXPECT_LT(kept, size_t(kArticles));
      Run(c, nullptr, k.limits);
      EXPECT_EQ(size_t(kArticles), Articles());
      for (int i = 1; i <= kArticles; ++i)
        for (int index = 0; index < 2; ++index)
          EXPECT_EQ(std::string(100 + size_t(i), char('a' + index)),
                    cv::test::ReadAll(Data() / "Images" / (std::to_string(i) + "_" + std::to_string(index))));
    }
  }
}

TEST_F(SyncStreamTest, AKillAtAnyMomentLeavesNoRecordWithoutItsFilesAndTheNextSyncCompletes) {
  // Six articles with a picture each; batches of two files, so that kills land inside a batch,
  // between batches and in the last one. The icon and logo are there already, so that the
  // recorded desktop never has to send the icon (its exchange does not depend on what a kill kept).
  const int kArticles = 6;
  CommandBytes c;
  c.Dword(19);
  for (int i = 1; i <= kArticles; ++i) {
    c.Article(Item(uint32_t(i), "Article " + std::to_string(i)));
    if (i == 1) c.Dword(24).Text("daily").Dword(25).Block("logo").Dword(26);
    const std::string picture(20000 + size_t(i), char('a' + i));
    c.Dword(21).Dword(uint32_t(i)).Dword(0).Dword(22).Block(picture.substr(0, 16384)).Dword(22).Block(picture.substr(16384));
    c.Dword(23);
  }
  c.Dword(20);
  const cv::handheld::SyncBatchLimits small{std::chrono::hours(1), 2};
  const size_t total = c.Bytes().size();
  for (size_t killAt : {total / 10, total / 4, total / 3, total / 2, total * 2 / 3, total * 9 / 10, total - 5}) {
    fs::remove_all(Data());
    for (const char* file : {"Icons/daily.bmp", "Logos/daily.logo"}) {
      fs::create_directories((Data() / file).parent_path());
      cv::test::WriteAll(Data() / file, "BM");
    }
    killAt_ = killAt;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Run(c, nullptr, small);
      ::_exit(0);  // not reached: the peer kills the process first
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed at byte " << killAt;
    killAt_ = SIZE_MAX;

    // Whatever the kill kept: every record has its body and its whole picture, and no file under
    // its own name is partial.
    std::set<uint32_t> recorded;
    for (const auto& r : cv::test::StoreProbe(Data() / "CvData.ndb").Records(db::kCVDb)) {
      const uint32_t id = r.Num(db::kArticleId);
      recorded.insert(id);
      EXPECT_TRUE(fs::exists(Data() / "Aml" / (std::to_string(id) + ".html"))) << killAt;
      EXPECT_TRUE(fs::exists(Data() / "Images" / (std::to_string(id) + "_0"))) << killAt;
    }
    for (int i = 1; i <= kArticles; ++i) {
      const fs::path picture = Data() / "Images" / (std::to_string(i) + "_0");
      if (fs::exists(picture)) {
        EXPECT_EQ(20000u + size_t(i), fs::file_size(picture)) << killAt;
      }
    }
    EXPECT_LT(recorded.size(), size_t(kArticles)) << "a kill before the end keeps the last batch out";

    // The next synchronisation sends everything again and the handheld ends complete.
    Run(c);
    EXPECT_EQ(size_t(kArticles), Articles()) << killAt;
    for (int i = 1; i <= kArticles; ++i) {
      EXPECT_EQ("<p>Article " + std::to_string(i) + "</p>",
                cv::test::ReadAll(Data() / "Aml" / (std::to_string(i) + ".html")));
      EXPECT_EQ(20000u + size_t(i), fs::file_size(Data() / "Images" / (std::to_string(i) + "_0")));
    }
    for (const char* folder : {"Aml", "Images", "Icons", "Logos"})
      for (const auto& entry : fs::directory_iterator(Data() / folder))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".part")) << entry.path() << " " << killAt;
  }
}

}  // namespace
