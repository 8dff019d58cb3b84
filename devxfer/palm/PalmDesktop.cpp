// The Palm Desktop's libraries, found by file name in the configured folders and called by function name.
#include "devxfer/palm/PalmDesktop.h"

#include <dlfcn.h>

#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"

using cv::store::kSettingsKeyPath;

namespace cv::devxfer {

namespace {
using GetExecPathFn = int (*)(char*, int*);
using GetUserCountFn = int (*)();
using GetUserFn = int (*)(unsigned, char*, short*);
using InstallFileFn = int (*)(const char*, const char*);
using InstallToSlotFn = int (*)(const char*, const char*, uint32_t);
using UserIdFn = int (*)(const char*, uint32_t*);
using SlotCountFn = int (*)(uint32_t, uint32_t*);
using SlotIdsFn = int (*)(uint32_t, uint32_t*, uint32_t*);
// The code by which PltGetUser says that the name does not fit. GetUser answers it with one larger
// buffer.
constexpr int kBufferTooSmall = -502;
}  // namespace

std::filesystem::path PalmDesktopFolder() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  return key.ReadString("PalmDesktopFolder", (paths::DataRoot() / "PalmDesktop").string());
}

CPalmDesktop::CPalmDesktop(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The map holds one entry per opened path, so each handle is closed once. installAide_ and
// userData_ only borrow handles from it, and function pointers taken from these libraries must not
// outlive this object.
CPalmDesktop::~CPalmDesktop() {
  for (const auto& [path, handle] : loaded_) dlclose(handle);
}

void* CPalmDesktop::Library(const std::filesystem::path& folder, const char* file) {
  // With an empty folder the path would be a bare file name, which dlopen looks up along the
  // system's search path. Returning here keeps that from happening.
  if (folder.empty()) return nullptr;
  std::error_code ec;
  std::filesystem::path path = folder / file;
  if (const auto known = loaded_.find(path); known != loaded_.end()) return known->second;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  // RTLD_NOW makes a library with unresolved symbols fail here instead of in the middle of a later
  // call. A failed load is not remembered, so the next request tries again.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) loaded_.emplace(path, handle);
  return handle;
}

// A null library must not reach dlsym, where a null handle can mean a search through everything
// already loaded. Callers can therefore chain Library and Function and test only the final
// pointer.
void* CPalmDesktop::Function(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

int CPalmDesktop::HotSyncPath(std::string& path) {
  path.clear();
  void* conduits = Library(folder_, "CondMgr.dll");
  auto getPath = reinterpret_cast<GetExecPathFn>(Function(conduits, "CmGetHotSyncExecPath"));
  if (!getPath) return -1;
  char buffer[1000] = {};
  // The size goes in as the buffer's capacity, and path is filled only when the call answers 0, so
  // it stays empty after a failure.
  int size = sizeof buffer;
  int r = getPath(buffer, &size);
  if (r == 0) path = buffer;
  return r;
}

std::filesystem::path CPalmDesktop::HotSyncFolder() {
  std::string path;
  return HotSyncPath(path) == 0 ? std::filesystem::path(path).parent_path() : std::filesystem::path();
}

// Only success is remembered: while the install aide is missing, each call asks the conduit
// manager for the folder again. The result speaks for the install aide alone, and userData_ may
// still be null when it is true.
bool CPalmDesktop::LoadInstallAide() {
  if (installAide_) return true;
  std::filesystem::path hotSync = HotSyncFolder();
  installAide_ = Library(hotSync, "InstAide.dll");
  userData_ = Library(hotSync, "UserData.dll");
  return installAide_ != nullptr;
}

int CPalmDesktop::GetUserCount() {
  auto count = reinterpret_cast<GetUserCountFn>(LoadInstallAide() ? Function(installAide_, "PltGetUserCount") : nullptr);
  return count ? count() : 0;
}

bool CPalmDesktop::GetUser(unsigned index, std::string& name) {
  auto get = reinterpret_cast<GetUserFn>(LoadInstallAide() ? Function(installAide_, "PltGetUser") : nullptr);
  if (!get) return false;
  std::vector<char> buffer(50, '\0');
  short size = short(buffer.size());
  int result = get(index, buffer.data(), &size);
  // After kBufferTooSmall, size is taken as the needed length. If it comes back as 80, the second
  // call gets 81 zeroed bytes, the extra one for the terminator. The test for a positive size
  // keeps a negative short from becoming a huge allocation.
  if (result == kBufferTooSmall && size > 0) {
    buffer.assign(size_t(size) + 1, '\0');
    size = short(buffer.size());
    result = get(index, buffer.data(), &size);
  }
  if (result != 0) return false;
  name.assign(buffer.data());
  return true;
}

std::vector<std::string> CPalmDesktop::Users() {
  std::vector<std::string> users;
  for (int i = 0; i < GetUserCount(); ++i) {
    std::string name;
    // A user whose name cannot be read is skipped, so positions in the result need not match the
    // install aide's indexes. If index 1 of three fails, the third user ends up at position 1.
    if (GetUser(unsigned(i), name)) users.push_back(name);
  }
  return users;
}

// The install aide's own code is passed on unchanged, and -1 also stands for a missing library or
// function.
int CPalmDesktop::InstallFile(const std::string& user, const std::filesystem::path& file) {
  auto install = reinterpret_cast<InstallFileFn>(LoadInstallAide() ? Function(installAide_, "PltInstallFile") : nullptr);
  return install ? install(user.c_str(), file.c_str()) : -1;
}

int CPalmDesktop::InstallFileToSlot(const std::string& user, const std::filesystem::path& file, uint32_t slot) {
  auto install =
      reinterpret_cast<InstallToSlotFn>(LoadInstallAide() ? Function(installAide_, "PltInstallFileToSlot") : nullptr);
  return install ? install(user.c_str(), file.c_str(), slot) : -1;
}

bool CPalmDesktop::UserSlots(const std::string& user, std::vector<uint32_t>& slots) {
  slots.clear();
  // The result is ignored on purpose of the lookup below: only userData_ matters here, and
  // Function turns a missing library into a null pointer.
  LoadInstallAide();
  auto userId = reinterpret_cast<UserIdFn>(Function(userData_, "UdGetUserId"));
  auto slotCount = reinterpret_cast<SlotCountFn>(Function(userData_, "UdGetSlotCount"));
  auto slotIds = reinterpret_cast<SlotIdsFn>(Function(userData_, "UdGetSlotIds"));
  uint32_t id = 0, count = 0;
  if (!userId || !slotCount || !slotIds || userId(user.c_str(), &id) != 0 || slotCount(id, &count) != 0) return false;
  // A user without slots is a success with an empty list. Otherwise count goes in as the room
  // available, and the list is resized to the count that comes back. Use slots only after true,
  // since a failing last call leaves zeros in it.
  if (count == 0) return true;
  slots.resize(count);
  if (slotIds(id, slots.data(), &count) != 0) return false;
  slots.resize(count);
  return true;
}

}  // namespace cv::devxfer
