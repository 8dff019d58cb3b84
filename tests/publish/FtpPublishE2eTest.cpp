// FTP publishing against a real FTP server on 127.0.0.1 (pyftpdlib): two updates of one day, a
// refused login, a server that stops answering, the driver verb and the preferences panel.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/pagehost/FakePageHost.h"
#include "platform/paths.h"
#include "publish/FtpPublisher.h"
#include "shell/panels/FtpPublishDialog.h"
#include "store/ArticleStore.h"
#include "tests/publish/PyFtpServer.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::update::UpdateReport;

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::publish {
namespace {

// Midday, so the local date is also 5 March in zones from UTC-12 to just short of UTC+12. The
// article names in the tests with a fixed clock are dated around this day.
constexpr std::time_t kNow = 1709640000;  // 2024-03-05 12:00:00 UTC
// Each is 32 hex digits, so a hash with "_1" added is a valid picture name. As the tail of an
// article name it keeps the tests' files apart.
const char kHash1[] = "11111111111111111111111111111111";
const char kHash2[] = "22222222222222222222222222222222";
const char kHash3[] = "33333333333333333333333333333333";
const char kHash4[] = "44444444444444444444444444444444";

// Pages are sent in ASCII mode, where the server may store its own line ends. Dropping the
// carriage returns on both sides makes the comparison independent of that.
std::string NoCr(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Builds an article file as text. The picture's address is the absolute path of the local images
// folder, because that is the prefix the page builder looks for and replaces; an empty picture
// name leaves the picture paragraph out.
std::string Article(const fs::path& folder, const std::string& title, const std::string& picture) {
  std::string text = "<new>" + title + "\r\n<catset><primary>News</primary>\r\n\r\n<base href=\"http://n.example/a\">\r\n";
  if (!picture.empty()) text += "<p><img src=\"" + (folder / "images" / picture).string() + "\"></p>\r\n";
  return text + "<p>Body of " + title + "</p>\r\n<BR><HR>Original URL:<a href =http://n.example/a>x</a><HR>";
}

// Each test gets its own home folder, article store and FTP server. The publisher reads settings
// when it runs and hands changed ones to saved, so a test that plays several updates must carry
// values from one to the other itself.
class FtpPublish : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = roots.Home() / "articles";
    for (const char* sub : {"aml", "images", "UploadData"}) fs::create_directories(folder / sub);
    store.SetArticlesFolder(folder);
    settings.homeUrl = "http://me.example";
    settings.hostName = server.Host();
    settings.remoteRoot = "/www";
    settings.userName = "u";
    settings.password = "p";
    settings.newsFolder = "cv";
    // Both flags are set so that the publisher accepts the settings; with isValid at 0 it ends as
    // not set up.
    settings.isValid = settings.isEnabled = 1;
    ASSERT_GT(server.Port(), 0) << "pyftpdlib did not start";
    // Only the root is made here. The news folder below it is created over FTP, while a missing
    // root makes the connection fail.
    fs::create_directories(server.Root() / "www");
  }

  // An article file (with one picture when asked) registered in the store as the newest.
  void Add(const std::string& name, const std::string& title, uint32_t id, const std::string& picture = "") {
    WriteAll(folder / "aml" / name, Article(folder, title, picture));
    // The bytes include a line end and a closing zero, so a picture sent in text mode or cut at
    // the zero would show. The length of 12 is given because a plain C string would lose that last
    // byte.
    if (!picture.empty()) WriteAll(folder / "images" / picture, std::string("\xFF\xD8picture\r\n\x00", 12));
    auto record = storetest::MakeRecord(name, title, id);
    // The publisher picks articles by comparing this id with settings.lastId, so each added
    // article needs a higher id than the ones before.
    record->articleId = id;
    store.AddArticle(std::move(record));
  }

  // The callbacks hold a pointer to the fixture, so a publisher must not outlive the test. The
  // clock is fixed to make 5 March today, and the observer records remote paths in the order they
  // are sent.
  CFtpPublisher Publisher() {
    CFtpPublisher publisher([this] { return settings; }, [this](const FtpSettings& s) { saved = s; });
    publisher.SetClock([] { return kNow; });
    publisher.SetPutObserver([this](const std::string& remote) { puts.push_back(remote); });
    return publisher;
  }

  fs::path Remote(const std::string& name) const { return server.Root() / "www" / "cv" / name; }

  cv::test::TempRoots roots;
  cv::test::TempDir ftpDir;
  // Declared after ftpDir because it is built on that folder. Members are destroyed in reverse
  // order, so the server goes before its folder does.
  storetest::PyFtpServer server{ftpDir.Path()};
  fs::path folder;
  CArticleStore store;
  FtpSettings settings;
  FtpSettings saved;
  std::vector<std::string> puts;
  std::vector<std::string> reports;
  UpdateReport report = [this](const std::string& text) { reports.push_back(text); };
};

// The first update covers two days and one picture; the second shows that a later update extends a
// day page instead of replacing it; the third finds nothing to do.
TEST_F(FtpPublish, FirstUpdatePublishesPagesPicturesDayPagesAndIndexSecondAddsToTheDay) {
  const std::string pic = std::string(kHash1) + "_1";
  const std::string y = std::string("202403041000_Herald_") + kHash4 + ".aml";
  const std::string a = std::string("202403051000_Daily_") + kHash1 + ".aml";
  const std::string b = std::string("202403051100_Herald_") + kHash2 + ".aml";
  Add(y, "Yesterday's news", 1);
  Add(a, "Mill <fire> & smoke", 2, pic);
  Add(b, "Bridge opens", 3);

  CFtpPublisher first = Publisher();
  // The result counts articles, not files: seven files are sent for these three articles.
  EXPECT_EQ(first.Publish(store, report), 3);
  EXPECT_EQ(first.LastOutcome(), CFtpPublisher::kPublished);
  EXPECT_EQ(saved.lastId, 3u) << "the newest id is the new last id";
  EXPECT_EQ(first.PublishedSiteUrl(), "http://me.example/cv");
  EXPECT_EQ(reports, (std::vector<std::string>{"Uploaded Bridge opens", "Uploaded Mill <fire> & smoke",
                                               "Uploaded Yesterday's news"}));
  const std::string pa = PageNameOf(a), pb = PageNameOf(b), py = PageNameOf(y);
  // Articles go newest first, a picture directly after the page that shows it. Index and day pages
  // come last, when the article pages they link to are already on the server.
  EXPECT_EQ(puts, (std::vector<std::string>{"/www/cv/" + pb, "/www/cv/" + pa, "/www/cv/images/" + pic, "/www/cv/" + py,
                                            "/www/cv/index.html", "/www/cv/20240305__.html", "/www/cv/20240304__.html"}));
  // Pages in ASCII (the server keeps its own line ends), pictures byte for byte.
  EXPECT_EQ(NoCr(ReadAll(Remote(pa))), NoCr(BuildArticlePage(Article(folder, "Mill <fire> & smoke", pic),
                                                             "http://me.example/cv", pa,
                                                             (folder / "images").string() + "/", nullptr)));
  EXPECT_EQ(ReadAll(Remote("images/" + pic)), std::string("\xFF\xD8picture\r\n\x00", 12));
  const std::string today = NoCr(ReadAll(Remote("20240305__.html")));
  EXPECT_EQ(today,
            "<html><head><meta charset=\"utf-8\"><title>News update - 2024-03-05</title></head>\n"
            "<font face = \"Arial\">\n<h1>News update - 2024-03-05</h1><BR>\n<br><h2>Daily</h2>\n"
            "<!--start--><br><a href = \"http://me.example/cv/" + pa + "\">Mill &lt;fire&gt; &amp; smoke</a><!--start-->\n"
            "<br><h2>Herald</h2>\n"
            "<!--start--><br><a href = \"http://me.example/cv/" + pb + "\">Bridge opens</a><!--start-->\n"
            "<P><a href =\"http://me.example/cv/20240304__.html\">Show Previous</a>\n");
  // The index is a copy of the newest day page, today's here.
  EXPECT_EQ(NoCr(ReadAll(Remote("index.html"))), today);
  EXPECT_NE(ReadAll(Remote("20240304__.html")).find("Yesterday&#39;s news"), std::string::npos);
  // Uploaded article pages leave the staging folder; day pages and index.html stay.
  std::vector<std::string> staged;
  // Nothing sorts the names here, so the comparison counts on FindFiles returning them in name
  // order.
  for (const auto& f : cv::paths::FindFiles(folder / "UploadData", "*")) staged.push_back(f.filename().string());
  EXPECT_EQ(staged, (std::vector<std::string>{"20240304__.html", "20240305__.html", "index.html"}));

  // The second update of the day: one more article, added to the same day page.
  settings.lastId = saved.lastId;
  const std::string c = std::string("202403051130_Daily_") + kHash3 + ".aml";
  Add(c, "Another", 4);
  puts.clear();
  CFtpPublisher second = Publisher();
  EXPECT_EQ(second.Publish(store, report), 1);
  // Yesterday's page is not sent again, as no article of that day was added in this update.
  EXPECT_EQ(puts, (std::vector<std::string>{"/www/cv/" + PageNameOf(c), "/www/cv/index.html", "/www/cv/20240305__.html"}));
  const std::string merged = NoCr(ReadAll(Remote("20240305__.html")));
  EXPECT_NE(merged.find(pa), std::string::npos);
  EXPECT_NE(merged.find(pb), std::string::npos);
  // The newest article is listed first only because "Another" sorts before "Mill". A missing title
  // fails the check too, since find then returns the largest possible value.
  EXPECT_LT(merged.find(">Another<"), merged.find("Mill &lt;fire&gt;")) << "by source, then by title";
  EXPECT_LT(merged.find("Mill &lt;fire&gt;"), merged.find("<h2>Herald</h2>"));
  EXPECT_EQ(NoCr(ReadAll(Remote("index.html"))), merged);

  // Nothing newer than the last id: nothing is published.
  settings.lastId = 4;
  puts.clear();
  CFtpPublisher third = Publisher();
  EXPECT_EQ(third.Publish(store, report), 0);
  EXPECT_TRUE(puts.empty());
}

// The published pages of a site that writes UTF-8 and character references, and of an older
// folder's Windows-1252 article: each page says it is UTF-8, is UTF-8, and is named by its title
// escaped once; the day page's links read as the titles do (never "&amp;#8220;").
TEST_F(FtpPublish, PublishedPagesDeclareUtf8AndCarryTheirTitlesEscapedOnce) {
  const std::string a = std::string("202403051000_World_") + kHash1 + ".aml";
  const std::string b = std::string("202403051100_World_") + kHash2 + ".aml";
  const std::string c = std::string("202403051200_World_") + kHash3 + ".aml";
  // As the engine writes them: the title line keeps the page's references; the store holds the
  // title as text, decoded by the update.
  const auto add = [&](const std::string& name, const std::string& bytes, const std::string& title, uint32_t id) {
    WriteAll(folder / "aml" / name, bytes);
    auto record = storetest::MakeRecord(name, title, id);
    record->articleId = id;
    store.AddArticle(std::move(record));
  };
  // The quotes and the accented letter are references in the file. On the page they must be plain
  // UTF-8 characters, with the apostrophe as the one reference left, because escaping writes it as
  // "&#39;".
  add(a, "<new>&#8220;Caf&eacute;&#8221; opens at O&#39;Neil&rsquo;s\r\n<catset>Source=World</catset>\r\n\r\n"
         "<base href=\"http://n.example/a\">\r\n<p>Crème brûlée.</p><BR><HR>Original URL:<a href =x>x</a><HR>",
      "“Café” opens at O'Neil’s", 1);
  add(b, "<new>Жара в Москве\r\n<catset>Source=World</catset>\r\n\r\n<base href=\"http://n.example/b\">\r\n"
         "<p>日本の天気</p><BR><HR>Original URL:<a href =x>x</a><HR>",
      "Жара в Москве", 2);
  // The bytes DF, F6 and FC are single Windows-1252 letters and not valid UTF-8 here. The literals
  // are split after DF because the "e" that follows would be read as another hex digit of the
  // escape.
  add(c, "<new>Neue Stra\xDF" "e in K\xF6ln\r\n<catset>Source=World</catset>\r\n\r\n<base href=\"http://n.example/c\">\r\n"
         "<p>Gr\xFC\xDF" "e.</p><BR><HR>Original URL:<a href =x>x</a><HR>",
      "Neue Straße in Köln", 3);

  CFtpPublisher publisher = Publisher();
  ASSERT_EQ(publisher.Publish(store, report), 3);
  const auto head = [](const std::string& title) {
    return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>";
  };
  const std::string cafe = ReadAll(Remote(PageNameOf(a)));
  // A backward search from position 0 can match only at the very start, so this asks that the page
  // begins with the expected head.
  EXPECT_EQ(cafe.rfind(head("“Café” opens at O&#39;Neil’s"), 0), 0u) << cafe;
  const std::string older = ReadAll(Remote(PageNameOf(c)));
  EXPECT_EQ(older.rfind(head("Neue Straße in Köln"), 0), 0u) << older;
  EXPECT_NE(older.find("<p>Grüße.</p>"), std::string::npos) << "an older Windows-1252 article is published as UTF-8";
  EXPECT_EQ(ReadAll(Remote(PageNameOf(b))).rfind(head("Жара в Москве"), 0), 0u);
  for (const char* page : {"index.html", "20240305__.html"}) {
    const std::string text = ReadAll(Remote(page));
    EXPECT_EQ(text.rfind(head("News update - 2024-03-05"), 0), 0u) << page << ": " << text;
    // The quote and bracket before the title and the closing tag after it pin the whole link text,
    // so nothing may be added on either side.
    EXPECT_NE(text.find("\">“Café” opens at O&#39;Neil’s</a>"), std::string::npos) << text;
    EXPECT_NE(text.find("\">Жара в Москве</a>"), std::string::npos) << text;
    EXPECT_NE(text.find("\">Neue Straße in Köln</a>"), std::string::npos) << text;
    EXPECT_EQ(text.find("&amp;#"), std::string::npos) << text;
  }
}

TEST_F(FtpPublish, APageWithAMissingPictureStaysForTheNextUpdate) {
  const std::string pic = std::string(kHash2) + "_1";
  const std::string a = std::string("202403051000_Daily_") + kHash2 + ".aml";
  Add(a, "Pictured", 1, pic);
  // Removed after Add wrote it, so the article still refers to a picture that cannot be sent.
  fs::remove(folder / "images" / pic);
  CFtpPublisher publisher = Publisher();
  // The article is not counted, and its finished page waits in the staging folder until it can be
  // sent with the picture.
  EXPECT_EQ(publisher.Publish(store, report), 0);
  EXPECT_TRUE(fs::exists(folder / "UploadData" / PageNameOf(a)));
  // The picture arrives; the next update sends the left-over page with it.
  WriteAll(folder / "images" / pic, "jpeg");
  // The article's id is 1, so it no longer counts as new. The page sent below can therefore come
  // only from the staging folder.
  settings.lastId = 1;
  puts.clear();
  CFtpPublisher next = Publisher();
  EXPECT_EQ(next.Publish(store, report), 1);
  EXPECT_EQ(puts.front(), "/www/cv/" + PageNameOf(a));
  EXPECT_EQ(puts[1], "/www/cv/images/" + pic);
  EXPECT_FALSE(fs::exists(folder / "UploadData" / PageNameOf(a)));
  // The article also gets its link on the day page, although it was sent as a left-over and not as
  // a new article.
  EXPECT_NE(ReadAll(Remote("20240305__.html")).find(">Pictured<"), std::string::npos);
}

TEST_F(FtpPublish, AWrongPasswordGivesTheUserPasswordMessage) {
  settings.password = "wrong";
  CFtpPublisher publisher = Publisher();
  EXPECT_EQ(publisher.Publish(store, report), 0);
  EXPECT_EQ(publisher.LastOutcome(), CFtpPublisher::kConnectFailed);
  EXPECT_EQ(publisher.LastError(), " The user Name / Password you entered is incorrect");
  // The password is still wrong, so an attempt to connect would end as a failed connection. The
  // other outcome shows that the flag is looked at first.
  settings.isValid = 0;
  CFtpPublisher notSetUp = Publisher();
  EXPECT_EQ(notSetUp.Publish(store, report), 0);
  EXPECT_EQ(notSetUp.LastOutcome(), CFtpPublisher::kNotSetUp);
}

TEST_F(FtpPublish, AnExistingNewsFolderIsFoundByChangingIntoIt) {
  // Creating a folder that exists is refused by an FTP server, so a connection that relied on
  // creating it would fail here.
  fs::create_directories(server.Root() / "www" / "cv" / "images");
  FtpTransfer transfer;
  EXPECT_EQ(transfer.Connect(server.Host(), "/www", "u", "p", "cv"), 0);
  transfer.Disconnect();
  // A root that does not exist cannot hold the news folder.
  EXPECT_NE(transfer.Connect(server.Host(), "/missing/deeper", "u", "p", "cv"), 0);
  // 550 is the FTP reply for a file or folder that is not available, so the failure comes from the
  // server's answer and not from a time-out.
  EXPECT_EQ(transfer.LastResponseCode(), 550);
}

TEST_F(FtpPublish, AServerThatStopsAnsweringEndsWithinTheLimit) {
  // A listener that takes the connection and never greets.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // The port was left at 0 for the system to choose, so the number has to be read back before it
  // can go into the host name.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  FtpLimits limits;
  // Short limits keep the test quick: 400 ms for a connection and 600 ms for a put, as a four-byte
  // page gets the minimum.
  limits.connect = std::chrono::milliseconds(400);
  limits.putMinimum = std::chrono::milliseconds(600);
  limits.putPerBlock = std::chrono::milliseconds(600);
  {
    // The uploader lives in its own block, so it is gone before the listener is closed.
    CFtpUploader silent(limits);
    silent.Configure("http://me", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "/www", "u", "p", "cv");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.Connect(), 1);
    // Three seconds is far above the 400 ms limit; it leaves room for a busy machine and still
    // catches a wait that is not limited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::string error;
    silent.GetConnectError(&error);
    EXPECT_EQ(error, "Timout occurred while connecting to the FTP server");
  }
  ::close(listener);

  // Connected, then the server freezes during a put: the put fails within its limit and the
  // reconnect tries within theirs.
  FtpTransfer transfer(limits);
  ASSERT_EQ(transfer.Connect(server.Host(), "/www", "u", "p", "cv"), 0);
  WriteAll(folder / "UploadData" / "x.html", "page");
  // Frozen only after the connection stands, so that the put meets the silence and not the login.
  server.Freeze();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(transfer.PutFile(folder / "UploadData" / "x.html", "/www/cv/x.html", kFtpAscii));
  const auto took = std::chrono::steady_clock::now() - start;
  server.Thaw();
  // The bound adds up the put limit of 600 ms, three connection tries of 400 ms and 1500 ms to
  // spare, 3300 ms in all.
  EXPECT_LT(took, std::chrono::milliseconds(600 + 3 * 400 + 1500));
}

// An FTP peer that takes the commands but never moves data: a passive data port that is never
// served, or (with passive refused) an active one it never connects to, and a store it never
// answers. Its replies to PASS can carry control bytes.
class StallingFtpPeer {
 public:
  explicit StallingFtpPeer(bool refusePassive, std::string passReply = "230 in")
      : refusePassive_(refusePassive), passReply_(std::move(passReply)) {
    // The port is known before the constructor returns, so Host works at once. The thread starts
    // in the body, when the members declared after it, such as the mutex and the command list,
    // already exist.
    listener_ = Listen(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters. Shutting the listener down wakes the blocked accept, and joining that
  // thread first means connections_ no longer grows while it is walked. The connection threads see
  // stop_ within about 100 ms. The sockets are closed last, when no thread uses them, so data_
  // needs no lock here.
  ~StallingFtpPeer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
    for (int fd : data_) ::close(fd);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under the lock, since connection threads may still be adding. It holds
  // the verbs alone, without arguments, from all connections in order of arrival.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  // Binds to a loopback port of the system's choice and reports it through port. The caller owns
  // the returned socket and has to close it.
  static int Listen(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
  }
  // Adds the line end that FTP asks for. The flag keeps a client that has already hung up from
  // ending the test process with a signal, and the result is ignored because a lost reply does not
  // matter here.
  void Send(int fd, const std::string& reply) {
    const std::string line = reply + "\r\n";
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  }
  void Serve() {
    while (!stop_) {
      const int control = ::accept(listener_, nullptr, nullptr);
      if (control < 0) return;
      // Each connection gets its own thread, so a client that connects again is served while the
      // earlier connection still waits.
      connections_.emplace_back([this, control] { Talk(control); });
    }
  }
  void Talk(int control) {
    // 100000 microseconds, a tenth of a second: the longest a silent client can keep this thread
    // from looking at stop_.
    timeval wait{0, 100000};
    ::setsockopt(control, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    Send(control, "220 stalling peer");
    std::string buffer;
    bool open = true;
    while (open && !stop_) {
      char chunk[512];
      const ssize_t n = ::recv(control, chunk, sizeof chunk, 0);
      if (n == 0) break;
      if (n < 0) continue;  // the receive time-out: look at stop_ again
      buffer.append(chunk, static_cast<size_t>(n));
      // A read can hold several commands or end inside one. With "USER u", a line end and "PA" in
      // the buffer, USER is answered and "PA" waits for the next read.
      for (size_t end = buffer.find("\r\n"); end != std::string::npos; end = buffer.find("\r\n")) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        // A command without a space, such as QUIT, is kept whole, because the search then returns
        // the largest position.
        const std::string verb = line.substr(0, line.find(' '));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(verb);
        }
        // Login, folder changes and transfer type all get good answers unless a test supplies
        // another reply to PASS, so the client comes as far as the transfer itself.
        if (verb == "USER") Send(control, "331 password");
        else if (verb == "PASS") Send(control, passReply_);
        else if (verb == "PWD") Send(control, "257 \"/\"");
        else if (verb == "CWD" || verb == "MKD") Send(control, "250 fine");
        else if (verb == "TYPE" || verb == "EPRT" || verb == "PORT") Send(control, "200 fine");
        else if ((verb == "EPSV" || verb == "PASV") && refusePassive_) Send(control, "500 not here");
        else if (verb == "EPSV") {
          int port = 0;
          // The client can connect to this port because the kernel accepts for it, but nobody
          // reads what it sends. The socket goes into data_ so that it stays open until the peer
          // is destroyed.
          const int data = Listen(&port);  // listens, never accepts
          {
            std::lock_guard<std::mutex> lock(mutex_);
            data_.push_back(data);
          }
          // The extended reply carries only a port between the bars; the client uses the address
          // of its control connection.
          Send(control, "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        } else if (verb == "PASV") Send(control, "500 not here");
        else if (verb == "STOR") {
          // Never answers and never moves the data.
        } else if (verb == "QUIT") {
          Send(control, "221 bye");
          // Ends the outer loop only; complete lines already in the buffer are still worked
          // through.
          open = false;
        } else {
          Send(control, "502 not here");
        }
      }
    }
    ::close(control);
  }

  bool refusePassive_;
  std::string passReply_;
  int listener_ = -1;
  int port_ = 0;
  // Filled by connection threads under mutex_, and emptied of its sockets by the destructor after
  // those threads have ended.
  std::vector<int> data_;
  // Set by the destructor's thread and read by the accepting and the connection threads, so it
  // must be atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // only the accepting thread adds to it
  // Guards commands_ and data_, the two lists that more than one connection thread can change.
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

// A server that takes every command but moves no data used to cost each file its whole limit
// (120 seconds), file after file: the publish now ends at the first transfer that stalls.
TEST_F(FtpPublish, AServerThatMovesNoDataEndsThePublishAtTheFirstStall) {
  const char* hashes[] = {kHash1, kHash2, kHash3};
  // Three articles a minute apart, 1000 to 1002, so that there are two more files that could be
  // tried after the first stall.
  for (int i = 0; i < 3; ++i) Add("20240305100" + std::to_string(i) + "_Daily_" + hashes[i] + ".aml", "S", i + 1);
  FtpLimits limits;
  limits.connect = std::chrono::milliseconds(3000);
  // The put limits keep their defaults of at least two minutes. An end within four seconds can
  // therefore come only from the stall and connection limits.
  limits.stall = std::chrono::milliseconds(1000);
  // The stall is tried both ways: with a passive port that is open but not served, and with
  // passive refused, where the client waits for the server to connect.
  for (const bool refusePassive : {false, true}) {
    StallingFtpPeer peer(refusePassive);
    settings.hostName = peer.Host();
    // Built directly because the fixture's helper takes no limits. The saved settings are not
    // copied back, so both rounds offer the same three articles.
    CFtpPublisher publisher([this] { return settings; }, [this](const FtpSettings& s) { saved = s; }, limits);
    publisher.SetClock([] { return kNow; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(publisher.Publish(store, report), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << refusePassive;
    EXPECT_EQ(publisher.LastOutcome(), CFtpPublisher::kTimedOut);
    // Only the start of the message is compared; the rest names what was under way when the
    // answers stopped.
    EXPECT_EQ(publisher.LastError().rfind("Timeout: the FTP server stopped answering while ", 0), 0u)
        << publisher.LastError();
    EXPECT_EQ(publisher.FailureReason(), publisher.LastError());
    const std::vector<std::string> commands = peer.Commands();
    // The count covers all connections, so a second try of the same file after a reconnect would
    // show as well.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR"), 1) << "nothing after the first stall";
    const auto passive = std::find(commands.begin(), commands.end(), "EPSV");
    ASSERT_NE(passive, commands.end()) << "passive is tried first";
    if (refusePassive) {
      // Refused: the same file goes over an active connection the server never makes.
      EXPECT_NE(std::find(passive, commands.end(), "EPRT"), commands.end());
    } else {
      EXPECT_EQ(std::find(commands.begin(), commands.end(), "EPRT"), commands.end());
    }
    // The pages stay for the next update.
    EXPECT_EQ(cv::paths::FindFiles(folder / "UploadData", "2024*_Daily_*.html").size(), 3u);
  }
}

TEST_F(FtpPublish, TheServersReplyIsShownWithItsControlBytesEscaped) {
  // The refusal of the password carries an escape byte and a bell byte, which could act on a
  // terminal if they were shown as they came.
  StallingFtpPeer peer(false, "500 Service \x1b[2Jgone\x07 now");
  FtpTransfer transfer;
  EXPECT_NE(transfer.Connect(peer.Host(), "/www", "u", "p", "cv"), 0);
  // Each control byte becomes four visible characters, such as a backslash and "x1b"; the
  // printable text around it stays the same.
  EXPECT_EQ(transfer.LastResponse(), "500 Service \\x1b[2Jgone\\x07 now");
  settings.hostName = peer.Host();
  CFtpPublisher publisher = Publisher();
  publisher.Publish(store, report);
  EXPECT_EQ(publisher.LastOutcome(), CFtpPublisher::kConnectFailed);
  // Unlike the plain wrong password, this refusal is shown in the server's own words, and they
  // must be escaped on the way through the publisher too.
  EXPECT_EQ(publisher.LastError(), "500 Service \\x1b[2Jgone\\x07 now");
}

TEST_F(FtpPublish, TheDriverVerbPublishesWithTheStoredSettings) {
  // Dated today, as the verb runs on the real clock: its day page is also index.html.
  const std::time_t now = std::time(nullptr);
  // The local date is used for the name, with "1000" added for the time. The buffer of 16 holds
  // the eight digits and the closing zero.
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  const std::string a = std::string(day) + "1000_Daily_" + kHash1 + ".aml";
  Add(a, "From the verb", 7);
  std::string error;
  // The verb runs in another process, which sees neither this store nor these settings in memory.
  // Both must be on disk before it starts.
  ASSERT_TRUE(store.SaveIndex(folder / kIndexFileName, &error)) << error;
  ASSERT_TRUE(SaveFtpSettings(settings));
  // Error output is joined to the normal output, so that a failed check prints what the program
  // complained about.
  const cv::test::CommandRun run =
      cv::test::RunCommand(cv::test::Program("cvstore") + " publish '" + folder.string() + "' 2>&1");
  const std::string& out = run.out;
  EXPECT_EQ(run.status, 0) << out;
  EXPECT_NE(out.find("PUT /www/cv/" + PageNameOf(a) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PUT /www/cv/index.html\n"), std::string::npos) << out;
  EXPECT_NE(out.find("UPLOADED 1\nRESULT 0\n"), std::string::npos) << out;
  const FtpSettings after = LoadFtpSettings();
  // Read back from disk, these values show that the other process stored its result: the id of the
  // article it sent and a count of one.
  EXPECT_EQ(after.lastId, 7u);
  EXPECT_EQ(after.lastUpCount, 1u);
  EXPECT_EQ(after.password, "p") << "the password survives its sealed form";
}

// The panel's connection steps against the same server.
TEST_F(FtpPublish, PreferencesPanelConnectsOnlyWhenAConnectionFieldChanged) {
  cv::pagehost::FakePageHost page;
  // This map plays the form: the dialog writes and reads fields by name through the two functions
  // below. A field that was not set reads as empty.
  std::map<std::string, std::string> fields;
  page.DefineFunction("CV_SetTextField", [&](const std::vector<std::string>& a) {
    fields[a[0]] = a[1];
    return cv::pagehost::PageCallResult{true, std::nullopt};
  });
  page.DefineFunction("CV_GetTextField",
                      [&](const std::vector<std::string>& a) { return cv::pagehost::PageCallResult{true, fields[a[0]]}; });
  // The check boxes and the drop-down give fixed answers, so in this test only the text fields can
  // change.
  page.DefineFunction("CV_GetCheckSelection", "false");
  page.DefineFunction("CV_GetDropDownSelection", "1");
  std::vector<std::string> messages;
  cv::shell::CFtpPublishDialog dialog(&page);
  // Messages are collected here instead of being shown, so the test can read them and nothing
  // waits for a click.
  dialog.SetMessageBox([&](const std::string& text) { messages.push_back(text); });
  cv::test::LoopbackHttpServer web;
  web.AddRoute("/", cv::test::HttpRoute{});
  ASSERT_GT(web.Start(), 0);

  FtpSettings frame = settings;
  // The home address points at the loopback web server, so the steps need no outside site.
  frame.homeUrl = web.BaseUrl();
  frame.password = "wrong";
  frame.isValid = 0;
  dialog.Show(frame);
  EXPECT_EQ(fields["FTPPrefsPassword"], "Not Displayed");
  // A test with the field as shown uses the stored password: refused.
  dialog.TestSettings(frame.password);
  EXPECT_EQ(messages.back(), " The user Name / Password you entered is incorrect");
  EXPECT_FALSE(dialog.TestPassed());
  // The stored password passed in the next call is still "wrong", so success shows that a typed
  // password goes before the stored one.
  fields["FTPPrefsPassword"] = "p";
  dialog.TestSettings(frame.password);
  EXPECT_EQ(messages.back(), "Testing Successfully Completed");
  EXPECT_TRUE(dialog.TestPassed());

  // Apply with a new password: connects and marks the settings valid.
  messages.clear();
  // The settings are changed through the pointer: the typed password replaces the stored one, and
  // the flag goes from 0 to 1 after the connection succeeds.
  dialog.ApplySettings(&frame);
  EXPECT_EQ(frame.password, "p");
  EXPECT_EQ(frame.isValid, 1u);
  EXPECT_EQ(messages, (std::vector<std::string>{"Connection initiated successfuly"}));

  // Shown again and applied unchanged: no connection, valid stays as it was even with the server gone.
  frame.isValid = 0;
  dialog.Show(frame);
  messages.clear();
  dialog.ApplySettings(&frame);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(frame.isValid, 0u);
  EXPECT_EQ(frame.password, "p") << "Not Displayed keeps the stored password";
}

}  // namespace
}  // namespace cv::publish
