// The exports of libBv3VList.so: self-registration and the factory of the list control.
#include <dlfcn.h>
#include <strings.h>

#include <filesystem>
#include <memory>

#include "listctl/Bv3VListCtrl.h"
#include "listctl/Bv3VListPropPage.h"
#include "platform/comreg/comreg.h"

// Writes the module's type library and two classes to the registry, removes them again, and
// creates or destroys their objects for a host that knows only C functions. Registration first
// finds the path of the loaded library, because each entry stores it. Objects leave as untyped
// pointers, and the host must give them back with the interface id it created them with, since
// that id alone selects the type to delete.
#define CV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace cv::listctl;

// The file this module was loaded from, so the keys point at the library itself.
std::string ModulePath() {
  Dl_info info{};
  // The address of this very function makes dladdr name the library that contains it, not the
  // program that loaded it.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  // If the path cannot be resolved, the name known to the loader is used as it is.
  return ec ? std::string(info.dli_fname) : path.string();
}

// A null id matches nothing, so the entry points accept null ids and treat them as unknown.
bool SameId(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

int32_t Register() {
  const std::string path = ModulePath();
  // An empty path stops here, before anything is registered.
  if (path.empty() ||
      !cv::comreg::RegisterTypeLib(kBv3VListTypeLibId, kBv3VListTypeLibVersion, kBv3VListTypeLibName, path)) {
    return cv::comreg::kSelfRegTypeLibError;
  }
  cv::comreg::ClassInfo info;
  info.clsid = kBv3VListClassId;
  info.progId = kBv3VListProgId;
  info.userTypeName = kBv3VListUserTypeName;
  info.libraryPath = path;
  info.threadingModel = "Apartment";
  info.typeLibId = kBv3VListTypeLibId;
  info.version = kBv3VListTypeLibVersion;
  info.miscStatus = kBv3VListMiscStatus;
  info.toolboxBitmap = 1;
  info.control = true;

  // Every class of the module registers itself: the control, then its property page.
  cv::comreg::ClassInfo page;
  page.clsid = kBv3VListPropPageClassId;
  page.progId = kBv3VListPropPageProgId;
  page.userTypeName = kBv3VListPropPageUserTypeName;
  page.libraryPath = path;
  page.threadingModel = "Apartment";
  return cv::comreg::RegisterClass(info) && cv::comreg::RegisterClass(page) ? cv::comreg::kOk
                                                                             : cv::comreg::kSelfRegClassError;
}

int32_t Unregister() {
  if (!cv::comreg::UnregisterTypeLib(kBv3VListTypeLibId, kBv3VListTypeLibVersion)) {
    return cv::comreg::kSelfRegTypeLibError;
  }
  // Both removals run before their results are combined, so a failure with the control does not
  // keep the page registered.
  const bool control = cv::comreg::UnregisterClass(kBv3VListClassId, kBv3VListProgId);
  const bool page = cv::comreg::UnregisterClass(kBv3VListPropPageClassId, kBv3VListPropPageProgId);
  return control && page ? cv::comreg::kOk : cv::comreg::kSelfRegClassError;
}

}  // namespace

// Nothing may unwind through these C entry points: a failure becomes a result.
CV_EXPORT int32_t DllRegisterServer() {
  try {
    return Register();
  } catch (...) {
    return cv::comreg::kSelfRegClassError;
  }
}

CV_EXPORT int32_t DllUnregisterServer() {
  try {
    return Unregister();
  } catch (...) {
    return cv::comreg::kSelfRegClassError;
  }
}

CV_EXPORT void* CvCreateInstance(const char* clsid, const char* iid) {
  try {
    if (SameId(clsid, kBv3VListClassId) && SameId(iid, kDBv3VListIid)) {
      // Held as the interface type, so the pointer that becomes void* is an IBv3VList*.
      // CvDestroyInstance casts back to exactly this type; a void* made from the concrete class
      // could hold a different address, because that class has two bases.
      std::unique_ptr<IBv3VList> control = std::make_unique<CBv3VListCtrl>();
      return control.release();
    }
    if (SameId(clsid, kBv3VListPropPageClassId) && SameId(iid, kIPropertyPageIid)) {
      std::unique_ptr<IBv3VListPropPage> page = std::make_unique<CBv3VListPropPage>();
      return page.release();
    }
  } catch (...) {
  }
  // An unknown class, an unsupported interface and an exception all end here, so the host cannot
  // tell them apart.
  return nullptr;
}

CV_EXPORT void CvDestroyInstance(const char* iid, void* object) {
  // A null object is harmless, as the temporary owner then has nothing to delete. With an id that
  // is neither of the two, the object is left alone.
  if (SameId(iid, kDBv3VListIid)) std::unique_ptr<IBv3VList>(static_cast<IBv3VList*>(object)).reset();
  if (SameId(iid, kIPropertyPageIid))
    std::unique_ptr<IBv3VListPropPage>(static_cast<IBv3VListPropPage*>(object)).reset();
}
