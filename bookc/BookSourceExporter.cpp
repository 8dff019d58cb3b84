// CBookSourceExporter: the export period test and the full export of the "aml" folder.
#include "bookc/BookSourceExporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bookc/BookExportText.h"
#include "bookc/Bv2BookWriter.h"
#include "bookc/MessagePump.h"
#include "platform/paths.h"

namespace cv::bookc {

namespace {

// Keeps the window alive through long exports without pumping for every file.
constexpr int kPumpEvery = 64;

// Reads two ASCII digits at the given index, "07" giving 7. It does not check the length, so the
// caller has to make sure that at + 1 is inside the name.
bool TwoDigits(std::string_view s, size_t at, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

}  // namespace

// Choice 4 maps to code 5, a limit of 366 days; code 4, with its limit of 31, has no choice on the
// panel.
int ExportPeriodCode(int panelChoice) {
  static constexpr int kCodes[] = {0, 1, 2, 3, 5};
  return panelChoice >= 0 && panelChoice < 5 ? kCodes[panelChoice] : -1;
}

CBookSourceExporter::CBookSourceExporter() : articlesFolder_(cv::paths::ArticlesFolder()) {}

std::filesystem::path CBookSourceExporter::GetOutputFile() const {
  return outputFile_.empty() ? articlesFolder_ / std::string(kExportFileName) : outputFile_;
}

// Takes the article's time from the first twelve characters of its name, as year, month, day, hour
// and minute. Period 0 accepts any name, even one without a time, and an unknown period accepts
// none.
bool CBookSourceExporter::IsInExportPeriod(std::string_view fileName, int period) const {
  if (period == 0) return true;
  int limit = 0;
  switch (period) {
    // The age is compared as whole days below the limit. With limit 4, an article 3 days and 23
    // hours old counts as 3 and is taken, while one exactly 4 days old is not.
    case 1: limit = 4; break;
    case 2: limit = 8; break;
    case 3: limit = 15; break;
    case 4: limit = 31; break;
    case 5: limit = 366; break;
    default: return false;
  }
  // Guards the fixed indices read by TwoDigits below.
  if (fileName.size() < 12) return false;
  int c1 = 0, c2 = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (!TwoDigits(fileName, 0, c1) || !TwoDigits(fileName, 2, c2) || !TwoDigits(fileName, 4, month) ||
      !TwoDigits(fileName, 6, day) || !TwoDigits(fileName, 8, hour) || !TwoDigits(fileName, 10, minute)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return false;
  std::tm t{};
  // A name starting with 2003 gives 20 * 100 + 3 - 1900 = 103, as tm_year counts from 1900.
  t.tm_year = c1 * 100 + c2 - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Lets mktime work out whether daylight saving time applied, since the name holds local time
  // without saying so.
  t.tm_isdst = -1;
  const std::time_t then = std::mktime(&t);
  if (then == static_cast<std::time_t>(-1)) return false;
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  // Whole days, truncated toward zero: an article dated in the future is inside every period.
  const long long age = static_cast<long long>(std::difftime(now, then)) / 86400;
  return age < limit;
}

std::vector<std::string> CBookSourceExporter::ListPeriodArticles(int period) const {
  std::vector<std::string> names;
  for (const auto& f : cv::paths::FindFiles(articlesFolder_ / "aml", "*.aml")) {
    std::string name = f.filename().string();
    if (IsInExportPeriod(name, period)) names.push_back(std::move(name));
  }
  return names;
}

bool WriteArticlesBv2Book(const std::filesystem::path& amlFolder, const std::vector<std::string>& fileNames,
                          const std::filesystem::path& outPath, std::string* error) {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  CBv2BookWriter writer;
  std::string text;
  for (const std::string& name : fileNames) {
    const std::filesystem::path file = cv::paths::SafeJoin(amlFolder, name);
    // A name that gives no path, or a file that cannot be read, is skipped without ending the
    // book.
    if (file.empty() || !cv::paths::ReadFile(file, &text)) continue;
    const Bv2ArticleEntry entry = MakeBv2ArticleEntry(name, SplitTextLines(text));
    writer.AddEntry(entry.heading, entry.body);
  }
  // Checked before any file is created, so an empty selection leaves the disk untouched.
  if (writer.GetEntryCount() == 0) return fail("no article could be read for the BV2 book");
  const std::filesystem::path folder = outPath.has_parent_path() ? outPath.parent_path() : ".";
  // A new name beside the book, created with the usual permissions (mkstemp would make it 0600).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = (folder / (".bv2-" + std::to_string(getpid()) + "-" + std::to_string(attempt))).string();
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another attempt; other errors would repeat with the next
    // number.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
  std::FILE* out = fdopen(fd, "wb");
  // Without a stream nothing else closes the descriptor; once fdopen succeeds, fclose closes it
  // too.
  if (out == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return fail("cannot write " + temp);
  }
  // Each call stands left of "&& ok" so that it runs even after an earlier failure, above all
  // fclose. The flush has to precede fsync, which sees only what has left the stdio buffer.
  bool ok = writer.Write(out) == 1;
  ok = std::fflush(out) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  // The rename replaces an older book in one step, and both names share a folder so that it stays
  // within one file system.
  if (!ok || std::rename(temp.c_str(), outPath.c_str()) != 0) {
    unlink(temp.c_str());
    return fail("cannot write the BV2 book " + outPath.string());
  }
  return true;
}

// Clears the count and error of the last run, then writes the header and each readable article of
// the period. If no article falls in the period, the export still succeeds with the header alone
// and a count of 0.
bool CBookSourceExporter::ExportAllArticles(int period, IExportProgress* progress) {
  exported_ = 0;
  error_.clear();
  const std::filesystem::path aml = articlesFolder_ / "aml";
  std::error_code ec;
  if (!std::filesystem::is_directory(aml, ec)) {
    std::filesystem::create_directories(aml, ec);
    // The folder's presence decides, not the result of creating it, so a folder made meanwhile by
    // another process is fine.
    if (!std::filesystem::is_directory(aml, ec)) {
      error_ = "Could not create the articles folder";
      if (messageBox_) {
        messageBox_(error_);
      } else {
        std::fprintf(stderr, "%s\n", error_.c_str());
      }
      return false;
    }
  }
  // Sorted by name without regard to case: the time prefix puts the oldest first.
  const std::vector<std::filesystem::path> files = cv::paths::FindFiles(aml, "*.aml");
  names_.clear();
  // Holds all article files, not just those of the period, so the progress range covers skipped
  // files as well.
  for (const auto& f : files) names_.push_back(f.filename().string());
  if (names_.empty()) {
    error_ = "no article file in " + aml.string();
    return false;
  }
  if (progress != nullptr) {
    progress->SetText("Creating the export file");
    progress->SetRange(0, static_cast<int>(names_.size()), 1);
  }
  cv::paths::AtomicFile out(GetOutputFile(), cv::paths::Durability::Unsynced);
  if (!out.IsOpen()) {
    error_ = out.Error();
    return false;
  }
  out.Append(ToTextModeLine(std::string_view(BookMarkupHeader()).substr(0, BookMarkupHeader().size() - 1)));
  std::string text;
  int n = 0;
  for (const std::string& name : names_) {
    // Counts skipped files too, so a narrow period over a large folder still pumps messages.
    if (++n % kPumpEvery == 0) PumpWaitingMessages();
    if (IsInExportPeriod(name, period) && cv::paths::ReadFile(aml / name, &text)) {
      for (std::string& line : SplitTextLines(text)) {
        // The test is case-sensitive, and other lines pass without category normalising.
        if (line.find("<catset>") != std::string::npos) NormaliseExportCategoryLine(line);
        out.Append(ToTextModeLine(line));
      }
      ++exported_;
    }
    if (progress != nullptr) progress->StepIt();
  }
  if (progress != nullptr) progress->SetPos(0);
  // The export counts as written only once Commit succeeds.
  if (!out.Commit()) {
    error_ = out.Error();
    return false;
  }
  return true;
}

}  // namespace cv::bookc
