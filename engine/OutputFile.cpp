// The test run's script output file: its header, one block per article, and the reversal for SORT REVERSE.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/ArticleFileWriter.h"
#include "engine/HttpDownloader.h"
#include "engine/Md5Digest.h"
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"

namespace cv::engine {

namespace {

constexpr size_t kCopyBuffer = 16384;

std::string CategoryDefinition(const char* name, const char* multiple) {
  return std::string("<catdef> \nname=\"") + name + "\" \ndisplayintext = Yes \ntype = string \nmultiple = " +
         multiple + " \n</catdef> \n\n";
}

// Only the value is escaped; name goes in as it stands, so it must hold no quote.
std::string CategoryValue(const char* name, const std::string& value) {
  return std::string("<catset> \"") + name + "\" = \"" + EscapeFieldValue(value) + "\" </catset>\n";
}

// True means stdio took all the bytes, perhaps only into its buffer; a full disk may not show
// until the flush.
bool WriteAll(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// "ARTICLE_TEST_OUTPUT.txt" -> "ARTICLE_TEST_OUTPUT_temp.txt": only the file name's last dot counts.
std::string TempPathFor(const std::string& path) {
  // A dot before the last slash belongs to a folder, so "/a.b/out" becomes "/a.b/out_temp" rather
  // than being split inside "a.b".
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "_temp";
  return path.substr(0, dot) + "_temp" + path.substr(dot);
}

}  // namespace

// Only a test run gets a path; in another run state the path is empty and the call fails with
// kErrOutputFile. Opening with "wb" discards the output of an earlier run.
int CScriptEngine::OpenOutputFile() {
  outputPath_ = runState_ == kRunStateTest ? script_.Folder() + "ARTICLE_TEST_OUTPUT.txt" : std::string();
  blockEnds_.clear();
  outputFile_.reset(outputPath_.empty() ? nullptr : std::fopen(outputPath_.c_str(), "wb"));
  if (!outputFile_) {
    return Fail(kErrOutputFile, msg::kOutputFileError);
  }

  std::string header = "<meta> \nskipnewlines=yes \n";
  if (!script_.def.COVER_IMAGE.empty()) {
    LogMessage(msg::kCreatingCover, kAudienceErrors, kKindInfo);
    const std::filesystem::path images = std::filesystem::path(articlesFolder_) / "images";
    std::error_code ec;
    std::filesystem::create_directories(images, ec);
    // Hashing the source name gives a fixed file name, so later runs for the same source use the
    // same cover path.
    const std::filesystem::path cover = images / (Md5HexOfString(script_.def.source) + "_Cover");
    // A cover that can't be fetched is just left out of the header; the output file is still made.
    if (DownloadUrlToFile(script_.def.COVER_IMAGE, cover, httpLimits_) == kHttpOk) {
      header += "FrontCover = \"" + cover.string() + "\" \nFrontCoverTitle = \"" + script_.def.source + "\" \n";
    }
  }
  if (script_.def.SORT == "REVERSE") header += "sortfile = no\n";
  header += "</meta> \n\n";
  header += CategoryDefinition("Primary Category", "yes");
  header += CategoryDefinition("Secondary Category", "yes");
  header += CategoryDefinition("Region", "yes");
  header += CategoryDefinition("Year", "no");
  header += CategoryDefinition("Date", "no");
  header += CategoryDefinition("Source", "no");
  header += CategoryDefinition("Author", "no");
  if (!WriteAll(outputFile_.get(), header)) {
    outputFile_.reset();
    return Fail(kErrOutputFile, msg::kOutputFileError);
  }
  // The first entry is the header's length, which ReverseOutputFile relies on to keep the header
  // in front.
  blockEnds_.push_back(static_cast<long long>(ftello(outputFile_.get())));
  return 0;
}

int CScriptEngine::AppendOutputBlock(const std::string& title, const std::string& body) {
  // Returns the code without calling Fail, so the recorded error text stays as it was.
  if (!outputFile_) return kErrOutputFile;
  std::string block = "\n<new>" + EscapeFieldValue(title, false) + "\n";
  block += CategoryValue("Primary Category", article_.primaryCategory);
  block += CategoryValue("Secondary Category", article_.secondaryCategory);
  block += CategoryValue("Region", article_.region);
  if (!article_.date.year.empty()) block += CategoryValue("Year", article_.date.year);
  // The date is written only when year, month and day are all present; a year alone still gets its
  // own category above.
  if (!article_.date.year.empty() && !article_.date.month.empty() && !article_.date.day.empty()) block += CategoryValue("Date", article_.date.year + "-" + article_.date.month + "-" + article_.date.day);
  if (!script_.def.source.empty()) block += CategoryValue("Source", script_.def.source);
  if (!article_.author.empty()) block += CategoryValue("Author", article_.author);
  block += body + "<BR><HR>Original URL:<a href =" + article_.articleUrl + ">" + article_.articleUrl + "</a><HR>\n\n";
  // A block that did not reach the file is not counted as written.
  const bool written = WriteAll(outputFile_.get(), block) && std::fflush(outputFile_.get()) == 0;
  // A failed write, a failed flush and a failed ftello all end up as -1, so one check covers them.
  const long long end = written ? static_cast<long long>(ftello(outputFile_.get())) : -1;
  if (end < 0) {
    // The failure concerns the file, not the script line being run, so no line is attached to it.
    errorLine_ = 0;
    return Fail(kErrOutputFile, msg::OutputWriteFailed(outputPath_));
  }
  blockEnds_.push_back(end);
  return 0;
}

// Copies from start in source to the current position of target, so successive calls append. A
// source that ends early is not an error.
int CScriptEngine::CopyFileRange(std::FILE* source, std::FILE* target, long long start, long long length) {
  if (fseeko(source, static_cast<off_t>(start), SEEK_SET) != 0) return kErrOutputFile;
  std::vector<char> buffer(kCopyBuffer, 0);
  while (length > 0) {
    // The comparison is made in long long before narrowing, so a large length can't be cut short
    // by the cast.
    const size_t want = length < static_cast<long long>(kCopyBuffer) ? static_cast<size_t>(length) : kCopyBuffer;
    const size_t got = std::fread(buffer.data(), 1, want, source);
    if (got == 0) break;  // the end of the source file
    if (std::fwrite(buffer.data(), 1, got, target) != got) return kErrOutputFile;
    length -= static_cast<long long>(got);
  }
  return 0;
}

// The reversed file is built beside the output under the temporary name and then renamed over
// it, so the output stays whole until its replacement is complete: a failure at any step leaves
// the file as the run wrote it (articles in their original order) and is reported.
int CScriptEngine::ReverseOutputFile() {
  // With no open file or no recorded header there is nothing to reverse, and that counts as
  // success.
  if (!outputFile_ || blockEnds_.empty()) return 0;
  errorLine_ = 0;
  const std::string tempPath = TempPathFor(outputPath_);
  auto failed = [&](const std::string& why) {
    return Fail(kErrOutputFile, msg::OutputNotReversed(why));
  };

  // Flushed explicitly because FileCloser ignores the result of fclose, so a write error at
  // closing would go unnoticed.
  if (std::fflush(outputFile_.get()) != 0) return failed("cannot flush " + outputPath_);
  outputFile_.reset();
  std::unique_ptr<std::FILE, FileCloser> source(std::fopen(outputPath_.c_str(), "rb"));
  if (!source) return failed("cannot read " + outputPath_ + ": " + std::strerror(errno));
  std::unique_ptr<std::FILE, FileCloser> target(std::fopen(tempPath.c_str(), "wb"));
  if (!target) return failed("cannot create " + tempPath + ": " + std::strerror(errno));

  // With blockEnds_ {100, 250, 400}, bytes 0-100 (the header) are copied first, then 250-400, then
  // 100-250. With only a header, k starts at 0 and the loop doesn't run, which also keeps the
  // unsigned k from wrapping.
  int r = CopyFileRange(source.get(), target.get(), 0, blockEnds_[0]);
  for (size_t k = blockEnds_.size() - 1; r == 0 && k >= 1; --k) {
    r = CopyFileRange(source.get(), target.get(), blockEnds_[k - 1], blockEnds_[k] - blockEnds_[k - 1]);
  }
  // The data is forced to disk before the rename, so a power cut can't leave the output's name on
  // a file whose contents never arrived.
  const bool written = r == 0 && std::fflush(target.get()) == 0 && ::fsync(fileno(target.get())) == 0;
  // release() hands over the pointer so that FileCloser won't close it a second time, and the
  // direct fclose lets its result be checked. It runs even after a failed copy, so the file is
  // closed before it is removed.
  const bool closed = std::fclose(target.release()) == 0;
  if (!written || !closed) {
    std::remove(tempPath.c_str());
    return failed("cannot write " + tempPath);
  }
  // Both names are in the same folder, so the rename replaces the output in one step. source is
  // still open on the old file, which POSIX allows.
  if (std::rename(tempPath.c_str(), outputPath_.c_str()) != 0) {
    // The reason is saved first because std::remove may overwrite errno.
    const std::string why = std::strerror(errno);
    std::remove(tempPath.c_str());
    return failed("cannot rename " + tempPath + ": " + why);
  }
  return 0;
}

}  // namespace cv::engine
