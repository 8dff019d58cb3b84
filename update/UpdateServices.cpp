// The do-nothing services of a news update, used until their subsystems are built.
#include "update/UpdateServices.h"

using cv::store::CArticleStore;

namespace cv::update {

namespace {

// The empty list gives the update nothing to delete, so Close has nothing to mark as applied.
class NoPalmDeletions final : public IPalmDeletions {
 public:
  std::vector<uint32_t> OpenAndTakeDeleted(const std::filesystem::path&) override { return {}; }
  void Close() override {}
};

class NoScriptExchange final : public IScriptExchange {
 public:
  void UpdateScriptsFromServer(CScriptRegistry&, bool, const UpdateReport&) override {}
  void CheckInternalScripts(CScriptRegistry&, bool, const UpdateReport&) override {}
};

// Zero pages together with the inherited empty FailureReason reads as a publication that had
// nothing to send, not as one that broke off.
class NoPublisher final : public IUpdatePublisher {
 public:
  int Publish(CArticleStore&, const UpdateReport&) override { return 0; }
  std::string PublishedSiteUrl() override { return {}; }
  void NoteUpload(int, std::time_t) override {}
};

class NoUsageReporter final : public IUsageReporter {
 public:
  void SendUsageStatistics(const std::vector<ScriptRecord>&, bool) override {}
  void ReportPublishedSite(const std::string&) override {}
};

class AlwaysAllowed final : public IRemoteStopPage {
 public:
  bool PageAllowsUpdates() override { return true; }
};

}  // namespace

// The objects are function statics, so the returned pointers stay valid after the call and callers
// must not delete them. Every call hands out the same five, which is harmless as they hold no
// state.
UpdateServices UpdateServices::None() {
  static NoPalmDeletions palm;
  static NoScriptExchange exchange;
  static NoPublisher publisher;
  static NoUsageReporter statistics;
  static AlwaysAllowed remoteStop;
  // The values must follow the field order of UpdateServices.
  return {&palm, &exchange, &publisher, &statistics, &remoteStop};
}

}  // namespace cv::update
