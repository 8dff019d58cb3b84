// WRITE_ARTICLE and DUMMY_WRITE_ARTICLE: follow-on and split articles, date completion, the article writer.
#include <cstdio>

#include "engine/ArticleFileWriter.h"
#include "engine/ArticleNaming.h"
#include "engine/CategoryMapping.h"
#include "engine/ScriptEngine.h"

namespace cv::engine {

namespace {

const char kNoParameters[] = "Syntax Error: This command does not have any parameters.";
const char kDateWarning[] = "Processing Warning: Date/Time Format Error. Current date/time set for article.";

std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%.*d", width, value);
  return text;
}

void DefaultToUnspecified(std::string& category) {
  if (category.empty()) category = "Unspecified";
}

}  // namespace

void CScriptEngine::AddWriteCommands(std::vector<CommandEntry>* table) {
  table->push_back({"WRITE_ARTICLE", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdWriteArticle(line, e.CurrentFrame().processIndex);
                    }});
  // Never in a script file: the pre-scan adds it to processes that seed follow-on pages.
  table->push_back({"DUMMY_WRITE_ARTICLE", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdDummyWriteArticle(line, e.CurrentFrame().processIndex);
                    }});
}

void CScriptEngine::ResetWriteState() {
  images_.Reset();
  outputFile_.reset();
  outputPath_.clear();
  blockEnds_.clear();
}

void CScriptEngine::FetchArticleImages(std::string& articleText, int processIndex) {
  const ScriptProcess& process = processes_[static_cast<size_t>(processIndex)];
  const ImageFilters filters{process.includeAllImages, process.includeImages, process.excludeImages};
  CArticleImages::Context context;
  context.articlesFolder = articlesFolder_;
  context.baseUrl = def_.Base_URL;
  context.articleUrl = articleUrl_;
  context.currentPageUrl = pageUrl_;
  context.testRun = runState_ == kRunStateTest;
  if (!def_.TEST_IMAGE_PROCESSING.empty()) context.imageTestFile = ScriptFolder() + "IMG_TEST_OUTPUT.txt";
  images_.FetchArticleImages(articleText, pageRemainder_, filters, context);
}

bool CScriptEngine::CollectFollowOnPage() {
  const bool queued = !followOnQueue_.empty();
  if (followOnMode_) {
    articleText_ += body_;
    if (queued) return false;
    followOnMode_ = false;
    return true;
  }
  articleText_ = body_;
  if (!queued) return true;
  followOnMode_ = true;
  return false;
}

void CScriptEngine::AbandonBrokenFollowOnArticle(bool passTookQueuedPage) {
  if (!followOnMode_ && !followOnQueue_.empty()) {
    // The pass that queued these pages ended before WRITE_ARTICLE began their article; left
    // queued, they would be appended to the next article and take the place of its links.
    followOnQueue_.clear();
    LogMessage("Processing Warning: Further pages dropped because the article's first page failed. - " + pageUrl_,
               kAudienceErrors, kKindWarning);
  } else if (followOnMode_ && followOnQueue_.empty() && passTookQueuedPage) {
    // The last page failed: no WRITE_ARTICLE will end this article, and follow-on mode left on
    // would make every later DOWNLOAD_PAGE of the run fetch nothing. The URL stays out of the
    // history, so the next update tries the article again.
    followOnMode_ = false;
    articleText_.clear();
    LogMessage("Processing Warning: Multi-page article dropped because its last page failed. - " + articleUrl_,
               kAudienceErrors, kKindWarning);
  }
}

std::time_t CScriptEngine::CompleteArticleDate() {
  const std::time_t now = Now();
  std::tm local{};
  localtime_r(&now, &local);
  auto setDateFromNow = [&] {
    year_ = std::to_string(local.tm_year + 1900);
    month_ = std::to_string(local.tm_mon + 1);
    day_ = std::to_string(local.tm_mday);
    hour_ = std::to_string(local.tm_hour);
    minute_ = std::to_string(local.tm_min);
  };

  if (year_.empty() && month_.empty() && day_.empty() && hour_.empty() && minute_.empty()) {
    setDateFromNow();
  } else if (!year_.empty() && !month_.empty() && !day_.empty() && hour_.empty() && minute_.empty()) {
    hour_ = std::to_string(local.tm_hour);
    minute_ = std::to_string(local.tm_min);
  }
  if (!IsValidDateParts(year_, month_, day_, hour_, minute_)) {
    Fail(kErrExtract, kDateWarning);
    LogMessage("", kAudienceErrors, kKindWarning);
    setDateFromNow();
  }

  // mktime rolls a day past the month's end into the next month, as the parts were checked
  // only against 1..31; a 64-bit time_t holds every year up to 2500.
  std::tm parts{};
  parts.tm_year = DateTextToInt(year_) - 1900;
  parts.tm_mon = DateTextToInt(month_) - 1;
  parts.tm_mday = DateTextToInt(day_);
  parts.tm_hour = DateTextToInt(hour_);
  parts.tm_min = DateTextToInt(minute_);
  parts.tm_isdst = -1;
  std::time_t when = std::mktime(&parts);
  if (when == static_cast<std::time_t>(-1)) when = now;
  std::tm written{};
  localtime_r(&when, &written);
  year_ = Digits(written.tm_year + 1900, 4);
  month_ = Digits(written.tm_mon + 1, 2);
  day_ = Digits(written.tm_mday, 2);
  hour_ = Digits(written.tm_hour, 2);
  minute_ = Digits(written.tm_min, 2);
  return when;
}

int CScriptEngine::CmdWriteArticle(const ScriptLine& line, int processIndex) {
  if (line.tokens.size() > 1) return Fail(kErrSyntax, kNoParameters);
  errorLine_ = 0;
  // A page skipped by DOWNLOAD_CV_PAGE (or a failed download) writes nothing.
  if (page_.empty()) return 0;
  if (!followOnMode_) articleUrl_ = pageUrl_;

  if (downloadImages_) {
    if (splitMode_) {
      for (std::string& part : splitParts_) FetchArticleImages(part, processIndex);
    } else {
      FetchArticleImages(body_, processIndex);
    }
  }
  if (!splitMode_ && !CollectFollowOnPage()) return 0;  // the article goes on on the next queued page

  const std::time_t when = CompleteArticleDate();
  const std::string datePrefix = year_ + month_ + day_ + hour_ + minute_;
  if (runState_ == kRunStateUpdate) CheckPrimaryCategory(primaryCategory_);
  DefaultToUnspecified(primaryCategory_);
  DefaultToUnspecified(secondaryCategory_);
  DefaultToUnspecified(region_);

  // The writer reports its own failures; one lost article does not stop the others.
  if (splitMode_) {
    for (size_t i = 0; i < splitParts_.size(); ++i) {
      const std::string title = i < splitTitles_.size() ? splitTitles_[i] : std::string();
      WriteArticleFile(title, splitParts_[i], datePrefix, when, std::to_string(i));
    }
  } else {
    WriteArticleFile(title_, articleText_, datePrefix, when, "0");
  }

  body_.clear();
  articleText_.clear();
  author_.clear();
  title_.clear();
  dateText_.clear();
  year_.clear();
  month_.clear();
  day_.clear();
  hour_.clear();
  minute_.clear();
  primaryCategory_ = secondaryCategory_ = region_ = "Unspecified";
  splitParts_.clear();
  splitTitles_.clear();
  splitMode_ = false;
  images_.ResetImageCounter();
  return 0;
}

int CScriptEngine::CmdDummyWriteArticle(const ScriptLine&, int processIndex) {
  errorLine_ = 0;
  if (page_.empty()) return 0;
  if (!followOnMode_) articleUrl_ = pageUrl_;
  // The image counter is left alone: the following pages continue its numbering.
  if (downloadImages_) FetchArticleImages(body_, processIndex);
  CollectFollowOnPage();
  return 0;
}

int CScriptEngine::WriteArticleFile(const std::string& title, const std::string& body, const std::string& datePrefix,
                                    std::time_t date, const std::string& part) {
  if (body.empty()) return 0;

  ArticleFields article;
  article.title = title;
  article.body = body;
  article.datePrefix = datePrefix;
  article.part = part;
  article.source = def_.source;
  article.primaryCategory = primaryCategory_;
  article.secondaryCategory = secondaryCategory_;
  article.region = region_;
  article.author = author_;
  article.year = year_;
  article.month = month_;
  article.day = day_;
  article.articleUrl = articleUrl_;
  CleanArticle(article, pageUrl_, articlesFolder_);

  std::string fileName;
  if (runState_ == kRunStateUpdate) {
    std::string error;
    if (SaveArticleFile(articlesFolder_, article, &fileName, &error) != 0) {
      // Not written, so neither announced nor remembered: the next update tries the URL again.
      LogMessage("ERROR: " + error, kAudienceErrors, kKindError);
      return kErrArticleFile;
    }
  } else {
    if (AppendOutputBlock(article.title, article.body) != 0) return kErrOutputFile;
    LogMessage("End Article - " + article.title, kAudienceTestOnly, kKindInfo);
    LogMessage(article.title, kAudienceRunLogOnly, kKindInfo);
  }

  if (sink_) {
    sink_->OnArticleWritten(fileName, article.title, def_.source, primaryCategory_, secondaryCategory_, region_,
                            author_, date, def_.IMAGE_DEFAULT_FAVICON, def_.Start_URL, pageUrl_);
  }
  if (runState_ == kRunStateUpdate) history_.Add(articleUrl_);
  ++articlesWritten_;
  return 0;
}

}  // namespace cv::engine
