// The update's sink: worker and engine messages, and the registration of every written article.
#include <memory>

#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "update/LatestFiles.h"
#include "update/NewsUpdateDialog.h"
#include "update/ScriptRegistry.h"
#include "update/UpdateText.h"

using cv::store::AppendBigLog;
using cv::store::CArticleRecord;
using cv::store::DateTextFromFileName;
using cv::store::SourceFromFileName;
using cv::store::YearFromFileName;
using enum cv::store::CategoryKind;
using cv::store::kIndexFileName;

namespace cv::update {

namespace {

constexpr char kErrorSource[] = "Corvane Error";

}  // namespace

void CNewsUpdateDialog::OnEngineMessage(const std::string& text, int kind) {
  std::lock_guard<std::mutex> lock(messageLock_);
  if (kind != -30 && !((kind == -10 || kind == -20) && settings_.scriptErrors)) return;
  if (text.find("CVWinManual") != std::string::npos) return;
  ShortenedMessage message = ShortenUpdateMessage(text);
  if (message.postRow) host_->PostAddRow(message.text);
  AppendBigLog(message.text);
}

void CNewsUpdateDialog::OnArticleWritten(const cv::engine::WrittenArticle& article) {
  OnJobArticleWritten(nullptr, article);
}

void CNewsUpdateDialog::OnJobArticleWritten(UpdateJob* job, const UpdateArticle& a) {
  std::lock_guard<std::mutex> lock(articleLock_);
  RegisterArticle(job, a);
}

void CNewsUpdateDialog::RegisterArticle(UpdateJob* job, const UpdateArticle& a) {
  const std::time_t now = Now();

  // 1. Older than the automatic purge keeps: dropped without counting.
  if (IsArticleTooOld(a.fileName, settings_.purgeAge, now)) {
    RemoveUnregisteredFile(a.fileName);
    return;
  }

  // 2. The job's first article names its script's source. The script list belongs to the main
  // thread, which reads it for the list's rows and the panels without a lock: the note and its
  // save go there, queued before the article's own work.
  if (job && !job->articleWritten) {
    job->articleWritten = true;
    CScriptRegistry* registry = registry_;
    host_->PostToMainThread([registry, file = job->scriptFile, source = a.source, icon = a.defaultIconUrl] {
      registry->NoteScriptSource(file, source, icon);
      registry->Save();
    });
  }

  // 3-5. Counted, then dropped again when the store holds it already.
  ++newArticles_;
  std::string decoded = a.title;
  DecodeTitleEntities(&decoded);
  auto storeLock = store_->Lock();
  BOOL found = FALSE;
  store_->GetAllArticles().FindByTitleAndSource(decoded, a.source, &found);
  if (a.fileName == lastRegistered_ || found || indexedNames_.count(a.fileName) != 0) {
    --newArticles_;
    RemoveUnregisteredFile(a.fileName);
    return;
  }

  // 6-7.
  UpdateLatestFiles(a.fileName);
  ReportAcquired(a.fileName, decoded);

  // 8-9. The record and the value lists.
  auto record = std::make_unique<CArticleRecord>();
  store_->AddCategoryValue(kCategoryPrimary, a.primaryCategory);
  record->primaryCategory = a.primaryCategory;
  store_->AddCategoryValue(kCategoryRegion, a.region);
  record->region = a.region;
  lastRegistered_ = a.fileName;
  record->fileName = a.fileName;
  record->title = decoded;
  record->secondaryCategory = a.secondaryCategory;
  record->articleDate = a.date > now ? now : a.date;
  record->author = a.author;
  record->flags = CArticleRecord::NewArticleFlags(record->flags);
  record->articleId = store_->NextArticleId();
  record->receivedTime = static_cast<uint32_t>(now);
  store_->AddCategoryValue(kCategorySecondary, a.secondaryCategory);
  store_->AddCategoryValue(kCategoryNewsSource, a.source);
  store_->AddCategoryValue(kCategoryAuthor, a.author);
  const std::string key = SourceFromFileName(a.fileName);
  store_->AddSource(key);
  record->source = key;
  record->year = YearFromFileName(a.fileName);
  store_->AddCategoryValue(kCategoryYear, record->year);
  record->dateText = DateTextFromFileName(a.fileName);
  store_->AddCategoryValue(kCategoryDate, record->dateText);
  record->lastViewed = 0;
  // An error article is placed by the index's order, every other one at the front.
  store_->AddArticle(std::move(record), a.source != kErrorSource);
  articlesAdded_ = true;
  ++registrations_;
  if (job) job->lastRegistration = registrations_;
  registered_.push_back(a.fileName);
  indexedNames_.insert(a.fileName);

  // 10-11, with the acquired slot of step 7: the list, the recent articles and the tray belong to
  // the main thread.
  host_->PostArticleRegistered((ArticlesFolder() / "aml" / a.fileName).string(), decoded,
                               settings_.showBalloons != 0, settings_.balloonBeep);
}

// A dropped article's file would stay in "aml" with no record: never shown, searched or purged,
// and taken back in as a second copy by the next update's recovery. The same name written again
// (the same story at the same minute) is the registered article's own file and stays.
void CNewsUpdateDialog::RemoveUnregisteredFile(const std::string& fileName) {
  if (fileName.empty() || fileName == lastRegistered_) return;
  auto storeLock = store_->Lock();
  if (store_->FindArticleByFileName(fileName)) return;
  const std::filesystem::path file = cv::paths::SafeJoin(ArticlesFolder() / "aml", fileName);
  std::error_code ec;
  if (!file.empty()) std::filesystem::remove(file, ec);
}

bool CNewsUpdateDialog::SaveIndexLocked(std::string* error) {
  auto storeLock = store_->Lock();
  const uint64_t covered = registrations_;
  if (!store_->SaveIndex(ArticlesFolder() / kIndexFileName, error)) return false;
  savedRegistrations_ = covered;
  return true;
}

bool CNewsUpdateDialog::CommitJobArticles(UpdateJob* job) {
  std::lock_guard<std::mutex> lock(articleLock_);
  // A save made since the job's latest registration holds its articles already.
  const uint64_t needed = job ? job->lastRegistration : registrations_;
  if (needed <= savedRegistrations_) return true;
  std::string error;
  if (SaveIndexLocked(&error)) return true;
  if (indexError_.empty()) indexError_ = error;
  AppendBigLog("The article index could not be saved: " + error);
  return false;
}

void CNewsUpdateDialog::ReportAcquired(const std::string& fileName, const std::string& title) {
  host_->PostAddRow(title);
  if (!automated_ && !showWindowPosted_) {
    host_->PostFrameMessage(WM_UPDATE_SHOW_WINDOW);
    showWindowPosted_ = true;
  }
  // The acquired-article slot (the file's path) travels with the rest of the article's main-thread
  // work, which RegisterArticle hands over once the record is in the store.
  static_cast<void>(fileName);
}

void CNewsUpdateDialog::UpdateLatestFiles(const std::string& fileName) {
  latestLists_.Add(fileName);
}

}  // namespace cv::update
