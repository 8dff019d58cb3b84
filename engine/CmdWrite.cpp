// WRITE_ARTICLE and DUMMY_WRITE_ARTICLE: follow-on and split articles, the article writer.
#include "engine/ArticleFileWriter.h"
#include "engine/CategoryMapping.h"
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"

namespace cv::engine {

namespace {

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
  const ScriptProcess& process = script_.processes[static_cast<size_t>(processIndex)];
  const ImageFilters filters{process.includeAllImages, process.includeImages, process.excludeImages};
  CArticleImages::Context context;
  context.articlesFolder = articlesFolder_;
  context.baseUrl = script_.def.Base_URL;
  context.articleUrl = article_.articleUrl;
  context.currentPageUrl = article_.pageUrl;
  context.testRun = runState_ == kRunStateTest;
  if (!script_.def.TEST_IMAGE_PROCESSING.empty()) context.imageTestFile = script_.Folder() + "IMG_TEST_OUTPUT.txt";
  if (images_.FetchArticleImages(articleText, article_.pageRemainder, filters, context)) {
    LogMessage(msg::PicturesCut(article_.articleUrl, kMaxPicturesPerArticle, kMaxPictureBytesPerArticle),
               kAudienceErrors, kKindWarning);
  }
}

void CScriptEngine::BeginArticle() {
  article_.articleUrl = article_.pageUrl;
  // The pictures are counted per article: one given up (a failed page, too long) did not reach
  // the reset after a write, and must not leave the next article its numbers and its share.
  images_.ResetImageCounter();
}

bool CScriptEngine::CollectFollowOnPage() {
  bool tooLong = false;
  const bool complete = article_.CollectFollowOnPage(&tooLong);
  if (tooLong) {
    // Not written, so its URL stays out of the history and the next update tries it again.
    LogMessage(msg::ArticleTooLong(article_.articleUrl, kMaxArticleBytes), kAudienceErrors, kKindWarning);
  }
  return complete;
}

void CScriptEngine::AbandonBrokenFollowOnArticle(CallFrame& frame) {
  const bool seeded = !frame.followOnSeeded.empty();
  frame.followOnSeeded.clear();
  const bool tookQueuedPage = article_.followOnTaken != frame.passStartTaken;
  if (!seeded && !tookQueuedPage) return;
  if (!article_.followOnMode) {
    if (article_.followOnQueue.empty()) return;
    // The pass that queued these pages ended before WRITE_ARTICLE began their article; left
    // queued, they would be appended to the next article and take the place of its links.
    article_.followOnQueue.clear();
    LogMessage(msg::FurtherPagesDropped(article_.pageUrl), kAudienceErrors, kKindWarning);
    return;
  }
  // A page of the article failed: written without it, the article would be incomplete for good,
  // as its URL would enter the history. Given up instead, it stays out of the history and the next
  // update tries it again; follow-on mode goes off, or every later DOWNLOAD_PAGE of the run would
  // wait for a queued page, and the pages still queued go with it.
  article_.followOnMode = false;
  article_.followOnQueue.clear();
  article_.articleText.clear();
  LogMessage(msg::ArticlePageFailed(article_.articleUrl, article_.pageUrl), kAudienceErrors, kKindWarning);
}

int CScriptEngine::CmdWriteArticle(const ScriptLine& line, int processIndex) {
  if (line.tokens.size() > 1) return Fail(kErrSyntax, msg::kNoParameters);
  errorLine_ = 0;
  ArticleDraft& a = article_;
  // A page skipped by DOWNLOAD_CV_PAGE (or a failed download) writes nothing.
  if (a.page.empty()) return 0;
  if (!a.followOnMode) BeginArticle();

  if (downloadImages_) {
    if (a.splitMode) {
      for (std::string& part : a.splitParts) FetchArticleImages(part, processIndex);
    } else {
      FetchArticleImages(a.body, processIndex);
    }
  }
  if (!a.splitMode && !CollectFollowOnPage()) return 0;  // the article goes on on the next queued page

  bool invalidDate = false;
  const std::time_t when = CompleteDateParts(a.date, Now(), &invalidDate);
  if (invalidDate) Warn(kErrExtract, msg::kDateWarning);
  const std::string datePrefix = a.date.year + a.date.month + a.date.day + a.date.hour + a.date.minute;
  if (runState_ == kRunStateUpdate) CheckPrimaryCategory(a.primaryCategory);
  DefaultToUnspecified(a.primaryCategory);
  DefaultToUnspecified(a.secondaryCategory);
  DefaultToUnspecified(a.region);

  // The writer reports its own failures; one lost article does not stop the others. BODY, the
  // article text and the parts are emptied after the write: handed over and freed now, a page-sized
  // article is not held several times over while it is cleaned and written.
  std::string().swap(a.body);
  if (a.splitMode) {
    for (size_t i = 0; i < a.splitParts.size(); ++i) {
      const std::string title = i < a.splitTitles.size() ? a.splitTitles[i] : std::string();
      WriteArticleFile(title, std::move(a.splitParts[i]), datePrefix, when, std::to_string(i));
    }
  } else {
    WriteArticleFile(a.title, std::move(a.articleText), datePrefix, when, "0");
  }

  a.ClearWritten();
  images_.ResetImageCounter();
  return 0;
}

int CScriptEngine::CmdDummyWriteArticle(const ScriptLine&, int processIndex) {
  errorLine_ = 0;
  if (article_.page.empty()) return 0;
  if (!article_.followOnMode) BeginArticle();
  // The image counter is left alone: the following pages continue its numbering.
  if (downloadImages_) FetchArticleImages(article_.body, processIndex);
  CollectFollowOnPage();
  return 0;
}

int CScriptEngine::WriteArticleFile(const std::string& title, std::string body, const std::string& datePrefix,
                                    std::time_t date, const std::string& part) {
  if (body.empty()) return 0;
  const ArticleDraft& a = article_;

  ArticleFields article;
  article.title = title;
  article.body = std::move(body);
  article.datePrefix = datePrefix;
  article.part = part;
  article.source = script_.def.source;
  article.primaryCategory = a.primaryCategory;
  article.secondaryCategory = a.secondaryCategory;
  article.region = a.region;
  article.author = a.author;
  article.year = a.date.year;
  article.month = a.date.month;
  article.day = a.date.day;
  article.articleUrl = a.articleUrl;
  CleanArticle(article, a.pageUrl, articlesFolder_);

  std::string fileName;
  if (runState_ == kRunStateUpdate) {
    std::string error;
    if (SaveArticleFile(articlesFolder_, article, &fileName, &error) != 0) {
      // Not written, so neither announced nor remembered: the next update tries the URL again. The
      // article is skipped and the run goes on, so the error is logged here, without a script line.
      ++articlesNotWritten_;
      const int line = errorLine_;
      errorLine_ = 0;
      Fail(kErrArticleFile, error);
      LogError(kKindError);
      errorLine_ = line;
      return kErrArticleFile;
    }
  } else {
    if (!outputFile_) return kErrOutputFile;
    if (int r = AppendOutputBlock(article.title, article.body); r != 0) {
      LogError(kKindError);
      return r;
    }
    LogMessage(msg::EndArticle(article.title), kAudienceTestOnly, kKindInfo);
    LogMessage(article.title, kAudienceRunLogOnly, kKindInfo);
  }

  if (sink_) {
    WrittenArticle written;
    written.fileName = fileName;
    written.title = article.title;
    written.source = script_.def.source;
    written.primaryCategory = a.primaryCategory;
    written.secondaryCategory = a.secondaryCategory;
    written.region = a.region;
    written.author = a.author;
    written.date = date;
    written.defaultIconUrl = script_.def.IMAGE_DEFAULT_FAVICON;
    written.startUrl = script_.def.Start_URL;
    written.pageUrl = a.pageUrl;
    sink_->OnArticleWritten(written);
  }
  if (runState_ == kRunStateUpdate) history_.Add(a.articleUrl);
  ++articlesWritten_;
  return 0;
}

}  // namespace cv::engine
