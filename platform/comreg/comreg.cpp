// Class registration in the registry store, self-registration and creation by class id.
#include "platform/comreg/comreg.h"

#include <dlfcn.h>

#include "platform/registry.h"

namespace cv::comreg {

namespace {

using cv::reg::Key;
using cv::reg::Root;

// Gives "Software\Classes\CLSID\{...}"; the class identifier is used as passed, braces included.
std::string ClassKey(std::string_view clsid) { return std::string(kClassesRoot) + "\\CLSID\\" + std::string(clsid); }

// Sets the default (unnamed) value of root\path, creating the key.
bool SetDefault(const std::string& path, std::string_view value) {
  auto key = Key::Open(Root::LocalMachine, path, true);
  return key && key->SetString("", value);
}

// Removes parent\child with everything below it; a missing key counts as removed.
bool RemoveKey(const std::string& parent, std::string_view child) {
  auto key = Key::Open(Root::LocalMachine, parent, false);
  if (!key) return true;
  // The child is looked up first so that one that is already gone gives true and not the result of
  // a failed delete.
  if (!Key::Open(Root::LocalMachine, parent + "\\" + std::string(child), false)) return true;
  return key->DeleteSubKey(child);
}

// No value means that the key could not be opened; otherwise the answer is whatever GetString
// gives for the unnamed value.
std::optional<std::string> GetDefault(const std::string& path) {
  auto key = Key::Open(Root::LocalMachine, path, false);
  if (!key) return std::nullopt;
  return key->GetString("");
}

// Callers may pass a null error when they do not want the message.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

struct LibraryHandle {
  void operator()(void* handle) const {
    if (handle) dlclose(handle);
  }
};
using LibraryPtr = std::unique_ptr<void, LibraryHandle>;

LibraryPtr LoadLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load with a message
  // and not a later call. RTLD_LOCAL keeps its symbols from being used by libraries loaded later,
  // which matters as component libraries share the same export names.
  LibraryPtr library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    // dlerror also clears the message, so it is read once and kept.
    const char* why = dlerror();
    SetError(error, "cannot load " + path + ": " + (why ? why : "unknown error"));
  }
  return library;
}

// The library is loaded only for this call: handle closes it after fn has returned. The export's
// own result is passed on unchanged, and error is written only when the load or the lookup fails.
int32_t SelfRegister(const std::filesystem::path& library, const char* exportName, std::string* error) {
  auto handle = LoadLibrary(library.string(), error);
  if (!handle) return kSelfRegClassError;
  auto fn = reinterpret_cast<SelfRegisterFn>(dlsym(handle.get(), exportName));
  if (!fn) {
    SetError(error, library.string() + " has no " + exportName);
    return kSelfRegClassError;
  }
  return fn();
}

}  // namespace

// Once a step fails, ok stops the values after it from being written, while those already stored
// stay. Optional parts are skipped when their field is empty or 0, and registering again does not
// remove keys from an earlier registration.
bool RegisterClass(const ClassInfo& info) {
  const std::string key = ClassKey(info.clsid);
  bool ok = SetDefault(key, info.userTypeName);
  auto server = Key::Open(Root::LocalMachine, key + "\\InprocServer32", true);
  // The unnamed value is the path that ServerForClass reads and CreateInstance loads.
  ok = ok && server && server->SetString("", info.libraryPath) &&
       server->SetString("ThreadingModel", info.threadingModel);
  if (!info.progId.empty()) {
    // The link is stored both ways: the class names its programmatic id, and the id's own CLSID
    // key names the class, which is what ClassForProgId reads.
    ok = ok && SetDefault(key + "\\ProgID", info.progId);
    ok = ok && SetDefault(std::string(kClassesRoot) + "\\" + info.progId, info.userTypeName);
    ok = ok && SetDefault(std::string(kClassesRoot) + "\\" + info.progId + "\\CLSID", info.clsid);
  }
  if (!info.typeLibId.empty()) {
    ok = ok && SetDefault(key + "\\TypeLib", info.typeLibId);
    ok = ok && SetDefault(key + "\\Version", info.version);
  }
  if (info.miscStatus != 0) {
    ok = ok && SetDefault(key + "\\MiscStatus", "0");
    // The bits are stored as decimal text in the subkey "1", so a miscStatus of 5 is written as
    // "5".
    ok = ok && SetDefault(key + "\\MiscStatus\\1", std::to_string(info.miscStatus));
  }
  if (info.toolboxBitmap != 0) {
    // The value is the library path, a comma and the number, as in "/lib/a.so, 101".
    ok = ok && SetDefault(key + "\\ToolboxBitmap32", info.libraryPath + ", " + std::to_string(info.toolboxBitmap));
  }
  // The presence of this key is the mark; it gets no value.
  if (info.control) ok = ok && Key::Open(Root::LocalMachine, key + "\\Control", true) != nullptr;
  return ok;
}

bool UnregisterClass(std::string_view clsid, std::string_view progId) {
  bool ok = RemoveKey(std::string(kClassesRoot) + "\\CLSID", clsid);
  // RemoveKey stands before ok so that the programmatic id is removed even when removing the class
  // failed. An empty id is skipped, as it would name no child of the class root.
  if (!progId.empty()) ok = RemoveKey(kClassesRoot, progId) && ok;
  return ok;
}

bool RegisterTypeLib(std::string_view typeLibId, std::string_view version, std::string_view name,
                     std::string_view libraryPath) {
  // Each version has its own key below the library's, so 1.0 and 2.0 can be registered side by
  // side, each with its own path.
  const std::string key = std::string(kClassesRoot) + "\\TypeLib\\" + std::string(typeLibId) + "\\" + std::string(version);
  return SetDefault(key, name) && SetDefault(key + "\\0\\linux", libraryPath);
}

bool UnregisterTypeLib(std::string_view typeLibId, std::string_view version) {
  const std::string lib = std::string(kClassesRoot) + "\\TypeLib\\" + std::string(typeLibId);
  if (!RemoveKey(lib, version)) return false;
  // The library's key goes with its last version.
  auto key = Key::Open(Root::LocalMachine, lib, false);
  // With 1.0 and 2.0 registered, removing 1.0 leaves 2.0 and the library's key; removing 2.0 then
  // takes the key as well.
  if (key && key->SubKeyNames().empty()) return RemoveKey(std::string(kClassesRoot) + "\\TypeLib", typeLibId);
  return true;
}

std::optional<std::string> ServerForClass(std::string_view clsid) {
  return GetDefault(ClassKey(clsid) + "\\InprocServer32");
}

std::optional<std::string> ClassForProgId(std::string_view progId) {
  return GetDefault(std::string(kClassesRoot) + "\\" + std::string(progId) + "\\CLSID");
}

int32_t RegisterServer(const std::filesystem::path& library, std::string* error) {
  return SelfRegister(library, kRegisterExport, error);
}

int32_t UnregisterServer(const std::filesystem::path& library, std::string* error) {
  return SelfRegister(library, kUnregisterExport, error);
}

void Instance::LibraryCloser::operator()(void* handle) const {
  if (handle) dlclose(handle);
}

// The body runs before the members are destroyed, so library_ is still open and destroy_ still
// points at loaded code.
Instance::~Instance() {
  if (object_ && destroy_) destroy_(iid_.c_str(), object_);
}

std::unique_ptr<Instance> CreateInstance(std::string_view clsid, std::string_view iid, std::string* error) {
  const auto path = ServerForClass(clsid);
  // An empty path counts as not registered and never reaches dlopen.
  if (!path || path->empty()) {
    SetError(error, "class not registered: " + std::string(clsid));
    return nullptr;
  }
  auto library = LoadLibrary(*path, error);
  if (!library) return nullptr;
  auto create = reinterpret_cast<CreateInstanceFn>(dlsym(library.get(), kCreateExport));
  auto destroy = reinterpret_cast<DestroyInstanceFn>(dlsym(library.get(), kDestroyExport));
  // Both exports are required before anything is created, so no object is made that could not be
  // given back.
  if (!create || !destroy) {
    SetError(error, *path + " is not a component library");
    return nullptr;
  }
  // A string_view need not end in a null character, but the C exports take null-terminated
  // strings, so both are copied.
  const std::string clsidText(clsid);
  const std::string iidText(iid);
  void* object = create(clsidText.c_str(), iidText.c_str());
  // On this return the local library pointer closes the library again.
  if (!object) {
    SetError(error, *path + " does not make " + clsidText + " with interface " + iidText);
    return nullptr;
  }
  // make_unique needs a public constructor; the private Token keeps other code from naming the
  // argument, and this function may as a friend.
  auto instance = std::make_unique<Instance>(Instance::Token());
  // Ownership moves between two pointer types with different deleters, so release keeps the
  // library from being closed twice.
  instance->library_.reset(library.release());
  instance->object_ = object;
  instance->destroy_ = destroy;
  // Kept because the destroy export is told the interface the object was created for.
  instance->iid_ = iidText;
  return instance;
}

}  // namespace cv::comreg
