// CDeviceBookInstaller: copies a compiled book to the Pocket PC's documents folder, in main memory or on the storage card.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/rapi/RapiSession.h"
#include "platform/wintypes.h"

namespace cv::devxfer {

// Result codes of a copy.
enum CopyResult : int {
  kCopyDone = 0,
  kCopyBadConnection = 2,
  kCopyExists = 3,
  kCopyCancelled = 4,
  kCopyNoCard = 5,
  kCopyFailed = 6,
};
// "Done.", "Bad ActiveSync connection.", ... as the user reads them.
const char* CopyStatusText(int result);

// A progress bar to drive; all calls are optional for the caller.
class IProgressControl {
 public:
  virtual ~IProgressControl() = default;
  virtual void SetRange(uint64_t maximum) = 0;
  virtual void SetPos(uint64_t position) = 0;
};

// One copy at a time, on the main thread; Cancel comes from a second press of the button while
// the copy pumps messages. It deliberately knows nothing of the page: its caller shows the
// outcome.
class CPalmDesktop;

class CDeviceBookInstaller {
 public:
  explicit CDeviceBookInstaller(std::string socketPath);
  virtual ~CDeviceBookInstaller();
  CDeviceBookInstaller(const CDeviceBookInstaller&) = delete;
  CDeviceBookInstaller& operator=(const CDeviceBookInstaller&) = delete;

  // Called between pieces and while connecting, so that the window stays alive.
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  void SetConnectTimeout(std::chrono::milliseconds t) { connectTimeout_ = t; }
  void SetCallTimeout(std::chrono::milliseconds t) { callTimeout_ = t; }

  int CopyToPocketPC(const std::string& bookPath, BOOL toCard, BOOL overwrite, IProgressControl* progress,
                     const std::function<void(const std::string&)>& status);
  // Queues a ".bv3" book for the user's next HotSync as "<name>.pdb", to the first card slot
  // when asked and the user has one, else to main memory. The copy is made in a private
  // temporary folder and removed afterwards.
  BOOL InstallToPalm(CPalmDesktop& desktop, const std::string& bookPath, const std::string& user, BOOL toCard);
  void Cancel();
  BOOL IsBusy() const { return connecting_ || busy_; }

 private:
  int32_t Connect();
  void SetStatusText(const std::string& text);
  void StartProgress(uint64_t maximum);
  void SetProgressPos(uint64_t position);
  void StepProgress(uint64_t amount);

  std::string socketPath_;
  std::unique_ptr<rapi::RapiSession> session_;
  std::function<void()> pump_;
  std::chrono::milliseconds connectTimeout_{10000};
  std::chrono::milliseconds callTimeout_{20000};
  IProgressControl* progress_ = nullptr;
  const std::function<void(const std::string&)>* status_ = nullptr;
  uint64_t maximum_ = 0;
  uint64_t position_ = 0;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> busy_{false};
};

}  // namespace cv::devxfer
