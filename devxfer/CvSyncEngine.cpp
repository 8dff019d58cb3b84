// CCvSyncEngine: the session (connect with its time-out and cancel, registry, library check) and the export calls.
#include "devxfer/CvSyncEngine.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/rapi/TextCodec.h"

namespace cv::devxfer {

namespace {

// Holds one RAPI session with a handheld and turns requests into registry, file and Invoke calls,
// packing integers little-endian and decoding the replies. InitiateSession comes first: it
// connects, with a time-out that Cancel can cut short from another thread, and then chooses the
// data root that later blocks carry after their fixed part. Invoke sets lastError_ only when it
// fails, so an export call stores its own code after a good reply. cancelMutex_ guards just
// cancel_ and pendingInit_; the trace, the counters and the last error belong to the engine's one
// thread.
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kWaitObject1 = 1;
constexpr DWORD kWaitTimeout = 258;

// Each byte is widened before its shift, so a top byte of 0x80 or more cannot run into a sign bit,
// and p needs no alignment.
uint32_t Dword(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutAt(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Writes at most 31 UTF-16 units into a 32-unit field and no terminator, so the caller must hand
// over a zeroed buffer. A null name leaves the field empty.
void PutName(uint8_t* p, const char* name) {
  std::u16string wide = rapi::CodePageToUtf16(name ? name : "");
  for (size_t i = 0; i < wide.size() && i < 31; ++i) Put16(p + 2 * i, uint16_t(wide[i]));
}

// The desktop's time zone in the 172-byte layout the handheld takes, from the C library's view
// of it: the bias from the standard offset, the two names, a daylight bias when the zone has
// summer time. The transition dates are left 0; the handheld only needs the current offset.
void TimeZoneInformation(uint8_t* tzi, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff already includes summer time, so that hour is taken out first. With 7200 in summer
  // the standard offset is 3600, and the bias, which counts minutes west of UTC, becomes -60.
  long offset = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
  PutAt(tzi + 0, uint32_t(int32_t(-offset / 60)));
  // Fills tzname and daylight, which localtime_r is not bound to set.
  tzset();
  PutName(tzi + 4, tzname[0]);
  PutName(tzi + 88, tzname[1]);
  PutAt(tzi + 168, uint32_t(int32_t(daylight ? -60 : 0)));
}

void SystemTimeUtc(uint8_t* st, std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  Put16(st + 0, uint16_t(utc.tm_year + 1900));
  Put16(st + 2, uint16_t(utc.tm_mon + 1));
  Put16(st + 4, uint16_t(utc.tm_wday));
  Put16(st + 6, uint16_t(utc.tm_mday));
  Put16(st + 8, uint16_t(utc.tm_hour));
  Put16(st + 10, uint16_t(utc.tm_min));
  Put16(st + 12, uint16_t(utc.tm_sec));
  Put16(st + 14, 0);
}

}  // namespace

// The record is 20 bytes of numbers and 260 UTF-16 units, 540 in all. Each size comes high half
// first: the words 1 and 0 mean 4294967296 bytes. The name ends at its first zero unit or after
// 260. On false the entry is unchanged.
bool FlashCardEntry::Parse(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kSize) return false;
  attributes = Dword(bytes);
  totalBytes = uint64_t(Dword(bytes + 4)) << 32 | Dword(bytes + 8);
  freeBytes = uint64_t(Dword(bytes + 12)) << 32 | Dword(bytes + 16);
  name.clear();
  for (size_t i = 0; i < 260; ++i) {
    char16_t c = char16_t(bytes[20 + 2 * i] | bytes[21 + 2 * i] << 8);
    if (!c) break;
    name += c;
  }
  return true;
}

// The session is built from options_, not from the parameter, which has been moved from by then;
// this relies on options_ being declared before session_. The stop flag is passed on as a pointer,
// so it must outlive the engine.
CCvSyncEngine::CCvSyncEngine(SyncEngineOptions options)
    : options_(std::move(options)), session_(std::make_unique<rapi::RapiSession>(options_.socketPath)) {
  session_->SetTimeout(options_.callTimeout);
  session_->SetAbortFlag(options_.stop);
}

CCvSyncEngine::~CCvSyncEngine() { Disconnect(); }

void CCvSyncEngine::Trace(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the full line would have had, so 511 characters still fit beside
  // the terminator, while a longer line is replaced by the error text.
  if (n < 0 || n > 511)
    trace_ += "\nTraceError: String too long!\n";
  else
    trace_ += line;
  trace_ += "\n";
}

int32_t CCvSyncEngine::InitRapi(const std::shared_ptr<cv::Event>& cancel) {
  Trace(">> CCvSyncEngine::InitRapi");
  Trace("     Calling CeRapiInitEx...");
  auto init = std::make_shared<rapi::RapiSession::Init>();
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // Published before InitEx starts, so that Cancel can find the event on which the wait below
    // sleeps.
    pendingInit_ = init;
  }
  int32_t hr = session_->InitEx(init);
  Trace("CeRapiInitEx returned %x", unsigned(hr));
  if (hr != 0) {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    pendingInit_.reset();
    Trace("<< CCvSyncEngine::InitRapi");
    return hr;
  }
  Trace("Calling WaitForMultipleObjects for the first time...");
  // Cancel wakes the wait through the init event too; the cancel event says which it was.
  bool signalled = init->initEvent.Wait(options_.connectTimeout);
  // Cancel is tested first and wins even when the connection was completed at the same moment; the
  // session is then closed and the attempt reported as cancelled. No signal at all within
  // connectTimeout counts as a time-out.
  DWORD object = cancel && cancel->IsSet() ? kWaitObject0 : signalled ? kWaitObject1 : kWaitTimeout;
  Trace("WaitForMultipleObjects returned %u", unsigned(object));
  if (object == kWaitObject1) {
    hr = init->result;
    Trace("HRESULT returned by the RAPI is %x", unsigned(hr));
    if (hr != 0) session_->Uninit();
  } else {
    Trace("Either event signaled by user or a time-out occurred. dwObj=%u", unsigned(object));
    session_->Uninit();
    hr = object == kWaitObject0 ? rapi::kHrCancelled : rapi::kHrFail;
  }
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    pendingInit_.reset();
  }
  Trace("<< CCvSyncEngine::InitRapi");
  return hr;
}

DWORD CCvSyncEngine::ConnectWithPPC() {
  Trace("Connecting with PPC... Cancel event = %x", 0u);
  auto cancel = std::make_shared<cv::Event>(true, false);
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    cancel_ = cancel;
  }
  Trace("CancelEvent created. %x", unsigned(reinterpret_cast<uintptr_t>(cancel.get()) & 0xFFFFFFFFu));
  int32_t hr = InitRapi(cancel);
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    cancel_.reset();
  }
  Trace("InitRapi returned hr = %x", unsigned(hr));
  Trace(hr == 0 ? "Success." : "Failed.");
  Trace("Exitting from ConnectWithPPC.");
  if (hr == 0) return kErrorNone;
  return hr == rapi::kHrCancelled ? kErrorCancelled : kErrorGeneric;
}

// FALSE with *connected TRUE means that the handheld answered but no data root could be settled;
// the session stays open, so ChooseDataRoot can be called again. The trace is emptied here and so
// covers one session.
BOOL CCvSyncEngine::InitiateSession(BOOL* connected) {
  dataRoot_.clear();
  trace_.clear();
  dataOnCard_ = FALSE;
  if (connected) *connected = FALSE;
  lastError_ = ConnectWithPPC();
  if (lastError_ != kErrorNone) {
    Trace("Exiting from InitiateSession with %x", unsigned(lastError_));
    return FALSE;
  }
  if (connected) *connected = TRUE;
  Trace("CCvSyncEngine::InitiateSession ==> Connection with PPC OK.");
  const BOOL chosen = ChooseDataRoot();
  Trace("Exiting from InitiateSession with %x", unsigned(lastError_));
  return chosen;
}

BOOL CCvSyncEngine::ChooseDataRoot() {
  dataRoot_.clear();
  dataOnCard_ = FALSE;
  lastError_ = kErrorNone;
  DWORD onCard = 0;
  // A value that cannot be read counts as "not on card", and the write below then stores 0. If the
  // card is wanted but cannot be described, the root stays empty and nothing is written.
  if (ReadRegDWORD(u"OnCard", &onCard) != kErrorNone) onCard = 0;
  std::string prefix;
  if (onCard) {
    Trace("Data is on card");
    FlashCardEntry card;
    lastError_ = GetStorageCardInfo(card);
    Trace("GetStorageCardInfo returned %x", unsigned(lastError_));
    if (lastError_ == kErrorNone) {
      Trace("GetStorageCardInfo success");
      dataOnCard_ = TRUE;
      // Kept as the handheld names the card: narrowed to the code page, a name such as "Карта"
      // would come back as "?????", a folder that does not exist.
      prefix = rapi::Utf16ToUtf8(card.name) + "\\";
    } else {
      Trace("GetStorageCardInfo failed");
    }
  }
  if (lastError_ == kErrorNone) {
    dataRoot_ = prefix + "CvData";
    lastError_ = WriteRegDWORD(u"OnCard", onCard);
    Trace("WriteRegDWORD returned %x", unsigned(lastError_));
  }
  return lastError_ == kErrorNone;
}

void CCvSyncEngine::Cancel() {
  std::lock_guard<std::mutex> lock(cancelMutex_);
  if (!cancel_) return;
  // The cancel event must be set before the init event: InitRapi wakes on the latter and then
  // looks at the former, and in the other order it could take the wake-up for a finished
  // connection. A second Cancel finds cancel_ empty and does nothing.
  cancel_->Set();
  if (pendingInit_) pendingInit_->initEvent.Set();
  cancel_.reset();
}

void CCvSyncEngine::Disconnect() {
  Cancel();
  session_->Uninit();
}

DWORD CCvSyncEngine::ReadRegDWORD(const std::u16string& name, DWORD* value) {
  uint32_t key = 0;
  int32_t status = session_->RegCreateKeyEx(rapi::HKEY_LOCAL_MACHINE, kDeviceKey, key);
  if (status != 0) return session_->GetError() ? kErrorRapi : DWORD(status);
  uint32_t type = 0;
  std::string data;
  status = session_->RegQueryValueEx(key, name, type, data);
  // Read before RegCloseKey, which is another call on the same session and could replace the
  // error. A transport failure becomes 2250; otherwise the registry's own status is returned.
  bool transport = session_->GetError() != 0;
  session_->RegCloseKey(key);
  if (status != 0) return transport ? kErrorRapi : DWORD(status);
  if (type != rapi::REG_DWORD || data.size() != 4) return kErrorBadReply;
  if (value) *value = Dword(reinterpret_cast<const uint8_t*>(data.data()));
  return kErrorNone;
}

DWORD CCvSyncEngine::WriteRegDWORD(const std::u16string& name, DWORD value) {
  uint32_t key = 0;
  int32_t status = session_->RegCreateKeyEx(rapi::HKEY_LOCAL_MACHINE, kDeviceKey, key);
  if (status != 0) return session_->GetError() ? kErrorRapi : DWORD(status);
  status = session_->RegSetValueEx(key, name, rapi::REG_DWORD, &value, 4);
  bool transport = session_->GetError() != 0;
  session_->RegCloseKey(key);
  if (status != 0) return transport ? kErrorRapi : DWORD(status);
  return kErrorNone;
}

DWORD CCvSyncEngine::CheckDeviceLibrary() {
  // The handheld host loads "Windows\CorvaneSync.dll" from the file it installs for it,
  // "Windows\libCorvaneSync.so", or from a file of the very name.
  DWORD code = kErrorFileNotFound;
  for (const char16_t* name : {u"Windows\\libCorvaneSync.so", kDeviceLibrary}) {
    uint32_t handle = session_->CreateFile(name, rapi::GENERIC_READ, 0, rapi::OPEN_EXISTING, 0);
    if (handle != rapi::kInvalidHandle) {
      session_->CloseHandle(handle);
      return kErrorNone;
    }
    // A transport error ends the search, as the next name would tell nothing. An ordinary failure
    // to open moves on, and the code of the last name tried is returned.
    if (session_->GetError()) return kErrorRapi;
    code = session_->GetLastError();
  }
  return code;
}

bool CCvSyncEngine::Invoke(const char16_t* function, std::vector<uint8_t> input, std::vector<uint8_t>& output) {
  output.clear();
  // Counted before input is moved away, and therefore also for calls that then fail.
  stats_.bytesSent += input.size();
  if (session_->Invoke(kDeviceLibrary, function, std::move(input), output) != 0) {
    output.clear();
    lastError_ = kErrorRapi;
    return false;
  }
  return true;
}

// The root is whatever ChooseDataRoot last left in dataRoot_, so a session must have been set up
// before any call that sends it.
std::vector<uint8_t> CCvSyncEngine::WithRoot(std::vector<uint8_t> fixed) const {
  std::string root = rapi::Utf16Bytes(rapi::Utf8ToUtf16(dataRoot_));
  fixed.insert(fixed.end(), root.begin(), root.end());
  return fixed;
}

DWORD CCvSyncEngine::GetStorageCardInfo(FlashCardEntry& entry) {
  std::vector<uint8_t> reply;
  if (!Invoke(u"GetFlashCardList", {}, reply)) return kErrorRapi;
  if (!entry.Parse(reply.data(), reply.size())) return kErrorBadReply;
  return kErrorNone;
}

BOOL CCvSyncEngine::GetVersion(uint32_t* protocol, uint32_t* minor, uint32_t* build) {
  // Asked first so that an absent library is reported with the code from opening its file, not as
  // a failed invoke.
  lastError_ = CheckDeviceLibrary();
  if (lastError_ != kErrorNone) return FALSE;
  std::vector<uint8_t> reply;
  if (!Invoke(u"GetVersionInfo", {}, reply)) return FALSE;
  if (reply.size() != 4) {
    lastError_ = kErrorGeneric;
    return FALSE;
  }
  uint32_t v = Dword(reply.data());
  // Protocol is the low byte, minor the next and build the upper half: 0x0102030D gives protocol
  // 13, minor 3 and build 258.
  if (protocol) *protocol = v & 0xFF;
  if (minor) *minor = (v >> 8) & 0xFF;
  if (build) *build = v >> 16;
  lastError_ = kErrorNone;
  return TRUE;
}

BOOL CCvSyncEngine::SetDeviceTime() {
  // 172 bytes of time zone followed by 16 of UTC time. The zeros matter, since the helpers leave
  // name endings and transition dates unwritten.
  std::vector<uint8_t> input(188, 0);
  std::time_t now = std::time(nullptr);
  TimeZoneInformation(input.data(), now);
  SystemTimeUtc(input.data() + 172, now);
  std::vector<uint8_t> reply;
  if (!Invoke(u"SetSysTime", std::move(input), reply)) return FALSE;
  // The handheld answers nonzero for success, the reverse of an error code; a reply under 4 bytes
  // counts as failure.
  lastError_ = reply.size() >= 4 && Dword(reply.data()) != 0 ? kErrorNone : kErrorGeneric;
  return lastError_ == kErrorNone;
}

bool CCvSyncEngine::ParseIdList(const std::vector<uint8_t>& reply, std::vector<DeviceReadEntry>& entries, DWORD* code) {
  if (reply.empty() || reply.size() % 4) {
    *code = kErrorBadReply;
    return false;
  }
  uint64_t words = reply.size() / 4;
  uint64_t n = Dword(reply.data());
  // The count comes from the handheld: the four lists it claims are checked in 64 bits
  // before a single entry is read.
  uint64_t needed = 1 + 3 * n + (n + 31) / 32;
  if (needed > words) {
    *code = kErrorGeneric;
    return false;
  }
  const uint8_t* ids = reply.data() + 4;
  const uint8_t* times = ids + 4 * n;
  // Skips two lists of n words, the read times and a third one that is not used here.
  const uint8_t* bitmap = times + 8 * n;
  for (uint64_t i = 0; i < n; ++i) {
    DeviceReadEntry e;
    e.id = Dword(ids + 4 * i);
    e.readTime = Dword(times + 4 * i);
    // Entry 35 is bit 3 of the second bitmap word.
    e.read = (Dword(bitmap + 4 * (i / 32)) >> (i % 32)) & 1u;
    entries.push_back(e);
  }
  *code = kErrorNone;
  return true;
}

BOOL CCvSyncEngine::GetIDList(std::vector<DeviceReadEntry>& entries) {
  std::vector<uint8_t> reply;
  if (!Invoke(u"GetIDList", WithRoot({}), reply)) return FALSE;
  ParseIdList(reply, entries, &lastError_);
  return lastError_ == kErrorNone;
}

BOOL CCvSyncEngine::GetUserDeletedArticles(std::vector<uint32_t>& ids) {
  std::vector<uint8_t> reply;
  if (!Invoke(u"GetUserDeletedArticles", WithRoot({}), reply)) return FALSE;
  if (reply.empty() || reply.size() % 4) {
    lastError_ = kErrorBadReply;
    return FALSE;
  }
  // No count leads this list; its length gives it, so 12 bytes are three ids. They are added to
  // what ids already holds.
  for (size_t i = 0; i < reply.size(); i += 4) ids.push_back(Dword(reply.data() + i));
  lastError_ = kErrorNone;
  return TRUE;
}

BOOL CCvSyncEngine::ClearUserDeletedArticles() {
  std::vector<uint8_t> reply;
  if (!Invoke(u"ClearUserDeletedArticles", WithRoot({}), reply)) return FALSE;
  lastError_ = kErrorNone;
  return TRUE;
}

std::vector<uint8_t> CCvSyncEngine::SetReadFlagsInput(const std::vector<DeviceReadEntry>& entries,
                                                      const std::string& root) {
  std::vector<uint8_t> in;
  uint32_t n = uint32_t(entries.size());
  Put(in, n);
  for (const auto& e : entries) Put(in, e.id);
  for (const auto& e : entries) Put(in, e.readTime);
  // Fills the place of the third list, which ParseIdList skips on the way in.
  for (uint32_t i = 0; i < n; ++i) Put(in, 0);
  // One word more than needed when n is a multiple of 32: 32 entries give two words, the last 0,
  // and no entries still give one. For 33 entries the part before the root is 4 + 3 * 132 + 8 =
  // 408 bytes.
  std::vector<uint32_t> bitmap(n / 32 + 1, 0);
  for (uint32_t i = 0; i < n; ++i)
    if (entries[i].read) bitmap[i / 32] |= 1u << (i % 32);
  for (uint32_t word : bitmap) Put(in, word);
  std::string r = rapi::Utf16Bytes(rapi::Utf8ToUtf16(root));
  in.insert(in.end(), r.begin(), r.end());
  return in;
}

BOOL CCvSyncEngine::SetReadFlags(const std::vector<DeviceReadEntry>& entries) {
  std::vector<uint8_t> reply;
  if (!Invoke(u"SetReadFlags", SetReadFlagsInput(entries, dataRoot_), reply)) return FALSE;
  lastError_ = kErrorNone;
  return TRUE;
}

// The count goes first, so that the root can be found behind the ids: three ids put it at byte 16.
// An empty list is still sent, with count 0.
BOOL CCvSyncEngine::DeleteArticles(const std::vector<uint32_t>& ids) {
  std::vector<uint8_t> in;
  Put(in, uint32_t(ids.size()));
  for (uint32_t id : ids) Put(in, id);
  std::vector<uint8_t> reply;
  if (!Invoke(u"DeleteArticles", WithRoot(std::move(in)), reply)) return FALSE;
  lastError_ = kErrorNone;
  return TRUE;
}

// The reply's content is not looked at, so TRUE says that the call went through, not that the
// handheld changed its order.
BOOL CCvSyncEngine::SetSortOrder(DWORD mode) {
  std::vector<uint8_t> in;
  Put(in, mode);
  std::vector<uint8_t> reply;
  if (!Invoke(u"SetSortOrder", WithRoot(std::move(in)), reply)) return FALSE;
  lastError_ = kErrorNone;
  return TRUE;
}

}  // namespace cv::devxfer
