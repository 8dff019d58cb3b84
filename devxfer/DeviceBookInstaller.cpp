// The book copy to a Pocket PC: connect (bounded, cancellable), find the documents folder and the card, copy in pieces.
#include "devxfer/DeviceBookInstaller.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devxfer/palm/PalmDesktop.h"
#include "platform/ascii.h"
#include "platform/rapi/TextCodec.h"

namespace cv::devxfer {

namespace {

// Copies a book to a Pocket PC over a RAPI session and, apart from that, queues a book for a Palm
// user. CopyToPocketPC connects, finds the folder, creates the remote file and writes it piece by
// piece; each of its exits runs one lambda that ends the session, reports the outcome and drops
// the caller's pointers. Cancel only sets flags, which the connect loop and the piece loop look at
// after pumping messages. InstallToPalm uses none of this session or progress state.
constexpr size_t kPiece = 16384;
constexpr uint32_t kAttributeTemporary = 0x100;  // the mark of a storage card's folder
constexpr uint32_t kFindAttributes = 0x1, kFindName = 0x80;
constexpr uint32_t kFileAttributeNormal = 0x80, kFileFlagRandomAccess = 0x10000000;
constexpr uint32_t kErrorFileExists = 80, kErrorAlreadyExists = 183;

}  // namespace

// kCopyFailed has no case of its own: it gets the default text, as an unknown code does.
const char* CopyStatusText(int result) {
  switch (result) {
    case kCopyDone:
      return "Done.";
    case kCopyBadConnection:
      return "Bad ActiveSync connection.";
    case kCopyExists:
      return "File already exists.";
    case kCopyCancelled:
      return "Transfer cancled.";
    case kCopyNoCard:
      return "No storage card detected.";
    default:
      return "Unknown error occured.";
  }
}

CDeviceBookInstaller::CDeviceBookInstaller(std::string socketPath)
    : socketPath_(std::move(socketPath)), session_(std::make_unique<rapi::RapiSession>(socketPath_)) {}

CDeviceBookInstaller::~CDeviceBookInstaller() { session_->Uninit(); }

// Each flag stops a different phase: cancelled_ ends the wait in Connect, and a false busy_ ends
// the piece loop of CopyToPocketPC.
void CDeviceBookInstaller::Cancel() {
  cancelled_ = true;
  busy_ = false;
}

void CDeviceBookInstaller::SetStatusText(const std::string& text) {
  if (status_ && *status_) (*status_)(text);
}

// Called with 100 before connecting and again with the book's size, so that later steps count in
// bytes.
void CDeviceBookInstaller::StartProgress(uint64_t maximum) {
  maximum_ = maximum;
  position_ = 0;
  if (progress_) {
    progress_->SetRange(maximum);
    progress_->SetPos(0);
  }
}

void CDeviceBookInstaller::SetProgressPos(uint64_t position) {
  position_ = position;
  if (progress_) progress_->SetPos(position);
}

// Clamps at the maximum: for a 40000-byte book the pieces give 16384, 32768 and 40000. A step
// taken when the bar is already full puts it back to 0.
void CDeviceBookInstaller::StepProgress(uint64_t amount) {
  if (!progress_) return;
  uint64_t next = position_ >= maximum_ ? 0 : std::min(maximum_, position_ + amount);
  SetProgressPos(next);
}

// Waits for the handheld with a limit, pumping messages, so that a second press can cancel.
int32_t CDeviceBookInstaller::Connect() {
  connecting_ = true;
  cancelled_ = false;
  auto init = std::make_shared<rapi::RapiSession::Init>();
  session_->SetTimeout(callTimeout_);
  int32_t hr = session_->InitEx(init);
  // The limit runs from here, so time spent inside InitEx does not count against it.
  auto deadline = std::chrono::steady_clock::now() + connectTimeout_;
  bool signalled = false;
  // Each turn waits at most 20 ms before pumping. The event is tested before the deadline, so a
  // connection signalled in the last slice still counts.
  while (hr == 0 && !cancelled_ && !(signalled = init->initEvent.Wait(std::chrono::milliseconds(20))) &&
         std::chrono::steady_clock::now() < deadline) {
    if (pump_) pump_();
  }
  connecting_ = false;
  if (hr != 0) return hr;
  // Tested before signalled, because a cancelled wait leaves that false too and would otherwise be
  // reported as a bad connection.
  if (cancelled_) {
    session_->Uninit();
    return rapi::kHrCancelled;
  }
  if (!signalled) {
    session_->Uninit();
    return rapi::kHrFail;
  }
  // The event only says that the attempt has finished; whether it succeeded is in init->result.
  if (init->result != 0) session_->Uninit();
  return init->result;
}

int CDeviceBookInstaller::CopyToPocketPC(const std::string& bookPath, BOOL toCard, BOOL overwrite,
                                         IProgressControl* progress,
                                         const std::function<void(const std::string&)>& status) {
  int result = kCopyFailed;
  std::ifstream book(bookPath, std::ios::binary);
  progress_ = progress;
  status_ = &status;
  uint32_t handle = rapi::kInvalidHandle;
  std::u16string destination;
  // Captures result by reference, so the text and the return value are those at the moment of the
  // call. The pointers are cleared last, since the final status and the bar's reset still go
  // through them.
  auto end = [&] {
    busy_ = false;
    session_->Uninit();
    SetStatusText(CopyStatusText(result));
    SetProgressPos(0);
    progress_ = nullptr;
    status_ = nullptr;
    return result;
  };
  if (!book) return end();
  busy_ = false;
  StartProgress(100);
  SetStatusText("Connecting with the device...");
  int32_t hr = Connect();
  if (hr != 0) {
    result = hr == rapi::kHrCancelled ? kCopyCancelled : kCopyBadConnection;
    return end();
  }
  book.seekg(0, std::ios::end);
  StartProgress(uint64_t(book.tellg()));
  book.seekg(0);
  std::string name = std::filesystem::path(bookPath).filename().string();

  std::u16string documents;
  // Here and below, a set GetError means that the connection failed; without it, result keeps its
  // kCopyFailed.
  if (!session_->GetSpecialFolderPath(rapi::CSIDL_PERSONAL, documents)) {
    if (session_->GetError()) result = kCopyBadConnection;
    return end();
  }
  std::u16string folder = documents;
  if (toCard) {
    std::vector<rapi::FindData> roots;
    // A listing that fails without a RAPI error goes on to the search, where an empty list ends as
    // kCopyNoCard.
    if (!session_->FindAllFiles(u"\\*", kFindAttributes | kFindName | rapi::FAF_FOLDERS_ONLY, roots) &&
        session_->GetError()) {
      result = kCopyBadConnection;
      return end();
    }
    const rapi::FindData* card = nullptr;
    // Both the attribute and the exact name must match, so an ordinary folder called "Storage
    // Card" is not taken for a card.
    for (const auto& f : roots)
      if ((f.attributes & kAttributeTemporary) && f.name == u"Storage Card") {
        card = &f;
        break;
      }
    if (!card) {
      result = kCopyNoCard;
      return end();
    }
    // The documents path brings its own leading backslash: "\My Documents" becomes "\Storage
    // Card\My Documents".
    folder = u"\\" + card->name + documents;
    // A refusal without a RAPI error, as for a folder that already exists, does not stop the copy.
    if (!session_->CreateDirectory(folder) && session_->GetError()) {
      result = kCopyBadConnection;
      return end();
    }
  }
  // Names on this desktop are UTF-8; one that is not is read in the code page, as texts are.
  destination = folder + u"\\" + rapi::DesktopTextToUtf16(name);
  SetStatusText("Transfering file...");
  // CREATE_NEW is what makes an existing file fail here, with the two error codes that turn into
  // kCopyExists.
  handle = session_->CreateFile(destination, rapi::GENERIC_WRITE, 0, overwrite ? rapi::CREATE_ALWAYS : rapi::CREATE_NEW,
                                kFileAttributeNormal | kFileFlagRandomAccess);
  if (handle == rapi::kInvalidHandle) {
    if (session_->GetError())
      result = kCopyBadConnection;
    else if (session_->GetLastError() == kErrorFileExists || session_->GetLastError() == kErrorAlreadyExists)
      result = kCopyExists;
    return end();
  }
  // From here on result can only get worse: the loop and the close replace kCopyDone when
  // something fails.
  result = kCopyDone;
  busy_ = true;
  std::vector<char> buffer(kPiece);
  for (;;) {
    book.read(buffer.data(), std::streamsize(kPiece));
    size_t got = size_t(book.gcount());
    uint32_t written = 0;
    // A short or failed write is a failure whatever its cause; the partial file goes below.
    if (got && (!session_->WriteFile(handle, buffer.data(), uint32_t(got), &written) || written != got)) {
      result = session_->GetError() ? kCopyBadConnection : kCopyFailed;
      break;
    }
    StepProgress(written);
    if (pump_) pump_();
    // A book of 32768 bytes takes a third, empty read to get here. Tested before busy_, so a
    // cancel during the last piece no longer undoes the copy.
    if (got < kPiece) break;
    if (!busy_) {
      result = kCopyCancelled;
      break;
    }
  }
  // The handheld keeps the file only once it is closed whole: a failed close is a failed copy.
  if (!session_->CloseHandle(handle) && result == kCopyDone)
    result = session_->GetError() ? kCopyBadConnection : kCopyFailed;
  // Done after the close and while the session is still open. With overwrite, CREATE_ALWAYS has
  // already emptied the earlier file, so after a cancel neither version is left.
  if (result != kCopyDone) session_->DeleteFile(destination);
  return end();
}

BOOL CDeviceBookInstaller::InstallToPalm(CPalmDesktop& desktop, const std::string& bookPath, const std::string& user,
                                         BOOL toCard) {
  if (bookPath.empty() || user.empty()) return FALSE;
  std::filesystem::path book(bookPath);
  if (AsciiLowerCopy(book.extension().string()) != ".bv3") return FALSE;
  // A folder of our own: a shared temporary folder and a name known in advance would let
  // another user put a link there.
  std::string templ = (std::filesystem::temp_directory_path() / "corvane-palm-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return FALSE;
  std::filesystem::path folder(templ);
  std::filesystem::path copy = folder / (book.stem().string() + ".pdb");
  std::error_code ec;
  // Stays -1 when copy_file fails, which makes the function return FALSE.
  int result = -1;
  if (std::filesystem::copy_file(book, copy, ec)) {
    std::vector<uint32_t> slots;
    if (toCard && desktop.UserSlots(user, slots) && !slots.empty())
      result = desktop.InstallFileToSlot(user, copy, slots[0]);
    else
      result = desktop.InstallFile(user, copy);
  }
  // Runs after success and failure alike, and with ec so that a failed removal does not throw.
  std::filesystem::remove_all(folder, ec);
  return result == 0 || result == -512;
}

}  // namespace cv::devxfer
