// In-process components by class id: registration keys, self-registration and creation through dlopen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cv::comreg {

// Results of self-registration, with the Windows numbers.
constexpr int32_t kOk = 0;
constexpr int32_t kSelfRegTypeLibError = static_cast<int32_t>(0x80040200u);
constexpr int32_t kSelfRegClassError = static_cast<int32_t>(0x80040201u);

// Exports a component library provides, all extern "C":
//   int32_t DllRegisterServer();  int32_t DllUnregisterServer();
//   void* CvCreateInstance(const char* clsid, const char* iid);   null: no such class or interface
//   void CvDestroyInstance(const char* iid, void* object);
inline constexpr char kRegisterExport[] = "DllRegisterServer";
inline constexpr char kUnregisterExport[] = "DllUnregisterServer";
inline constexpr char kCreateExport[] = "CvCreateInstance";
inline constexpr char kDestroyExport[] = "CvDestroyInstance";
using SelfRegisterFn = int32_t (*)();
using CreateInstanceFn = void* (*)(const char* clsid, const char* iid);
using DestroyInstanceFn = void (*)(const char* iid, void* object);

// Where the class keys live in the registry store (the machine's class root).
inline constexpr char kClassesRoot[] = "Software\\Classes";

struct ClassInfo {
  std::string clsid;         // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string progId;
  std::string userTypeName;
  std::string libraryPath;   // absolute path of the shared library
  std::string threadingModel = "Apartment";
  std::string typeLibId;     // empty: none
  std::string version;       // type library version, "1.0"
  uint32_t miscStatus = 0;
  int toolboxBitmap = 0;     // 0: none
  bool control = false;      // marks an embeddable control
};

// Writes the class keys and its programmatic id. False when the store cannot be written.
bool RegisterClass(const ClassInfo& info);
// Removes them; true also when they were not there.
bool UnregisterClass(std::string_view clsid, std::string_view progId);
bool RegisterTypeLib(std::string_view typeLibId, std::string_view version, std::string_view name,
                     std::string_view libraryPath);
bool UnregisterTypeLib(std::string_view typeLibId, std::string_view version);

// The library registered for a class, and the class a programmatic id names.
std::optional<std::string> ServerForClass(std::string_view clsid);
std::optional<std::string> ClassForProgId(std::string_view progId);

// Loads a library and runs its DllRegisterServer or DllUnregisterServer. A library that does not
// load or lacks the export gives kSelfRegClassError and a message in error.
int32_t RegisterServer(const std::filesystem::path& library, std::string* error = nullptr);
int32_t UnregisterServer(const std::filesystem::path& library, std::string* error = nullptr);

// An object made by a component library. The library stays loaded while the object lives; the
// object is given back to its library's destroy export before the library is closed.
class Instance {
  struct Token {
    explicit Token() = default;
  };

 public:
  explicit Instance(Token) {}
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void* Get() const { return object_; }
  // The object as the interface it was created for.
  template <class T>
  T* As() const {
    return static_cast<T*>(object_);
  }

 private:
  friend std::unique_ptr<Instance> CreateInstance(std::string_view, std::string_view, std::string*);
  struct LibraryCloser {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, LibraryCloser> library_;
  void* object_ = nullptr;
  DestroyInstanceFn destroy_ = nullptr;
  std::string iid_;
};

// Looks the class up, loads its library and asks its factory for the interface iid.
std::unique_ptr<Instance> CreateInstance(std::string_view clsid, std::string_view iid, std::string* error = nullptr);

}  // namespace cv::comreg
