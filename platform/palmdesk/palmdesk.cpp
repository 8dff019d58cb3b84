// The Palm Desktop stand-in over the HotSync folder it is loaded from.
#include "platform/palmdesk/palmdesk.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"

// Answers the exported C calls from plain files beside the library: users.txt lists the users,
// state holds the sync state, conduits has a text file per creator, and users/<name>/install takes
// queued files. Nothing is kept in memory between calls, so a change on disk shows at the next
// call. The exports go through the helpers in the unnamed namespace and report most outcomes as 0
// or a kPalm code. A creator must be installed before its values can be set.
#define PD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;

// Looks up the address of one of its own exports to learn which file it was loaded from. Links are
// resolved, so the data is sought beside the real library. An empty path means failure.
fs::path Folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&PltGetUserCount), &info) || !info.dli_fname) return {};
  std::error_code ec;
  fs::path library = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : library.parent_path();
}

struct User {
  std::string name;
  uint32_t id = 0;
  std::vector<uint32_t> slots;
};

// Reads lines of the form name|id|slot,slot: "Ann|7|1,2" gives id 7 and slots 1 and 2. Lines
// without a name are skipped; a missing id becomes 0 and missing slots an empty list.
std::vector<User> Users() {
  std::vector<User> users;
  std::ifstream in(Folder() / "users.txt");
  std::string line;
  while (std::getline(in, line)) {
    // With CRLF line ends, a line holding just a name would otherwise keep the '\r' in it and
    // never match in FindUser.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream parts(line);
    User u;
    std::string id, slots;
    if (!std::getline(parts, u.name, '|') || u.name.empty()) continue;
    std::getline(parts, id, '|');
    std::getline(parts, slots, '|');
    u.id = uint32_t(std::strtoul(id.c_str(), nullptr, 10));
    std::stringstream s(slots);
    std::string slot;
    while (std::getline(s, slot, ','))
      if (!slot.empty()) u.slots.push_back(uint32_t(std::strtoul(slot.c_str(), nullptr, 10)));
    users.push_back(u);
  }
  return users;
}

// The result points into users, so the caller must keep that vector alive. The first of several
// equal names wins.
const User* FindUser(const std::vector<User>& users, const std::string& name) {
  for (const User& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

std::string State() {
  std::string s;
  cv::paths::ReadFile(Folder() / "state", &s);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s.empty() ? "stopped" : s;
}

fs::path Conduit(const char* creator) {
  if (!creator || !cv::paths::IsSafeFileName(creator)) return {};
  return Folder() / "conduits" / (std::string(creator) + ".txt");
}

// Rewrites the whole file without the key's old line and appends the new one: setting name to B in
// "type=1, name=A" leaves type=1, then name=B. Without an existing conduit file it fails.
int SetValue(const char* creator, const char* key, const std::string& value) {
  fs::path file = Conduit(creator);
  std::string text;
  if (file.empty() || !cv::paths::ReadFile(file, &text)) return kPalmNoCreatorEntry;
  std::string out, line;
  std::stringstream lines(text);
  // The '=' is part of the comparison, so a longer key with the same beginning survives.
  while (std::getline(lines, line))
    if (line.compare(0, std::strlen(key) + 1, std::string(key) + "=") != 0) out += line + "\n";
  out += std::string(key) + "=" + value + "\n";
  return cv::paths::WriteFileAtomic(file, out) ? 0 : kPalmFailed;
}

int Queue(const char* user, const char* path, const std::string& sub) {
  auto users = Users();
  if (!user || !path || !FindUser(users, user) || !cv::paths::IsSafeFileName(user)) return kPalmFailed;
  fs::path queue = Folder() / "users" / user / "install" / sub;
  std::error_code ec;
  fs::create_directories(queue, ec);
  // This sets ec anew, so the copy alone decides the result. A file of the same name already
  // queued is replaced.
  fs::copy_file(path, queue / fs::path(path).filename(), fs::copy_options::overwrite_existing, ec);
  return ec ? kPalmFailed : 0;
}

}  // namespace

PD_EXPORT int CmGetHotSyncExecPath(char* path, int* size) {
  std::string exe = (Folder() / "HotSync.exe").string();
  std::error_code ec;
  if (!path || !size || !fs::exists(exe, ec)) return kPalmFailed;
  // On entry *size is the capacity including the final NUL. A 20-character path with *size 10 sets
  // it to 21 and fails; on success it becomes 20, without the NUL.
  if (int(exe.size()) + 1 > *size) {
    *size = int(exe.size()) + 1;
    return kPalmBufferTooSmall;
  }
  std::memcpy(path, exe.c_str(), exe.size() + 1);
  *size = int(exe.size());
  return 0;
}

PD_EXPORT int CmInstallCreator(const char* creator, int type) {
  fs::path file = Conduit(creator);
  std::error_code ec;
  if (file.empty()) return kPalmFailed;
  if (fs::exists(file, ec)) return kPalmCreatorExists;
  fs::create_directories(file.parent_path(), ec);
  return cv::paths::WriteFileAtomic(file, "type=" + std::to_string(type) + "\n") ? 0 : kPalmFailed;
}

PD_EXPORT int CmRemoveConduitByCreatorID(const char* creator) {
  fs::path file = Conduit(creator);
  std::error_code ec;
  if (file.empty()) return kPalmFailed;
  // A missing file and a failed removal both give false, hence the same code.
  return fs::remove(file, ec) ? 0 : kPalmNoSuchCreator;
}

PD_EXPORT int CmSetCreatorName(const char* c, const char* v) { return SetValue(c, "name", v ? v : ""); }
PD_EXPORT int CmSetCreatorDirectory(const char* c, const char* v) { return SetValue(c, "directory", v ? v : ""); }
PD_EXPORT int CmSetCreatorFile(const char* c, const char* v) { return SetValue(c, "file", v ? v : ""); }
PD_EXPORT int CmSetCreatorModule(const char* c, const char* v) { return SetValue(c, "module", v ? v : ""); }
PD_EXPORT int CmSetCreatorTitle(const char* c, const char* v) { return SetValue(c, "title", v ? v : ""); }
PD_EXPORT int CmSetCreatorRemote(const char* c, const char* v) { return SetValue(c, "remote", v ? v : ""); }
PD_EXPORT int CmSetCreatorInfo(const char* c, const char* v) { return SetValue(c, "info", v ? v : ""); }
PD_EXPORT int CmSetCreatorPriority(const char* c, int v) { return SetValue(c, "priority", std::to_string(v)); }
PD_EXPORT int CmSetCreatorIntegrate(const char* c, int v) { return SetValue(c, "integrate", std::to_string(v)); }

PD_EXPORT int HsCheckApiStatus() { return State() == "stopped" ? kPalmFailed : 0; }

PD_EXPORT int HsGetSyncStatus(uint32_t* status) {
  if (!status) return kPalmFailed;
  std::string s = State();
  if (s == "stopped") return kPalmFailed;
  *status = s == "syncing" ? 1 : 0;
  return 0;
}

PD_EXPORT int HsSetAppStatus(int run, int) {
  // A running sync keeps its state; neither starting nor stopping may overwrite it.
  if (State() == "syncing") return kPalmFailed;
  return cv::paths::WriteFileAtomic(Folder() / "state", run ? "idle\n" : "stopped\n") ? 0 : kPalmFailed;
}

PD_EXPORT int PltGetUserCount() { return int(Users().size()); }

PD_EXPORT int PltGetUser(unsigned index, char* name, short* size) {
  auto users = Users();
  if (!name || !size || index >= users.size()) return kPalmFailed;
  const std::string& n = users[index].name;
  if (int(n.size()) + 1 > *size) {
    *size = short(n.size() + 1);
    return kPalmBufferTooSmall;
  }
  std::memcpy(name, n.c_str(), n.size() + 1);
  *size = short(n.size());
  return 0;
}

PD_EXPORT int PltInstallFile(const char* user, const char* path) { return Queue(user, path, ""); }

PD_EXPORT int PltInstallFileToSlot(const char* user, const char* path, uint32_t slot) {
  return Queue(user, path, "card-" + std::to_string(slot));
}

PD_EXPORT int UdGetUserId(const char* user, uint32_t* id) {
  auto users = Users();
  const User* u = user ? FindUser(users, user) : nullptr;
  if (!u || !id) return kPalmFailed;
  *id = u->id;
  return 0;
}

PD_EXPORT int UdGetSlotCount(uint32_t id, uint32_t* count) {
  for (const User& u : Users())
    if (u.id == id && count) {
      *count = uint32_t(u.slots.size());
      return 0;
    }
  return kPalmFailed;
}

PD_EXPORT int UdGetSlotIds(uint32_t id, uint32_t* slots, uint32_t* count) {
  for (const User& u : Users())
    if (u.id == id && slots && count) {
      // *count comes in as the capacity and leaves as the number written: room for 2 with 3 slots
      // yields 2 and still succeeds.
      uint32_t n = std::min<uint32_t>(*count, uint32_t(u.slots.size()));
      for (uint32_t i = 0; i < n; ++i) slots[i] = u.slots[i];
      *count = n;
      return 0;
    }
  return kPalmFailed;
}
