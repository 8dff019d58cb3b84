// The per-user registry store: HKLM and HKCU keys as paths, DWORD and string values, in SQLite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::reg {

enum class Root { LocalMachine, CurrentUser };

// Value types keep the Windows numbers, so stored data reads the same way.
enum class ValueType : uint32_t { String = 1, Binary = 3, DWord = 4 };

struct Value {
  ValueType type = ValueType::Binary;
  std::string data;  // raw bytes: a DWORD is 4 bytes little-endian, a string ends with its NUL
};

class Store;

// An open key. Keys are named by paths with '\' (or '/') between parts and match without
// regard to ASCII case, like the Windows registry. Every call is one transaction: a crash in
// the middle of a write leaves the value as it was before.
class Key {
 public:
  // Opens (or with create=true creates) root\path. Null when it does not exist and create is
  // false, or when the store cannot be opened. created (when given) tells a new key apart.
  static std::unique_ptr<Key> Open(Root root, std::string_view path, bool create, bool* created = nullptr);

  std::optional<Value> Get(std::string_view name) const;
  bool Set(std::string_view name, const Value& value);
  bool SetDWord(std::string_view name, uint32_t value);
  bool SetString(std::string_view name, std::string_view text);  // stored with its NUL
  std::optional<uint32_t> GetDWord(std::string_view name) const;  // 4-byte values only
  std::optional<std::string> GetString(std::string_view name) const;  // without the NUL
  bool DeleteValue(std::string_view name);
  std::vector<std::string> ValueNames() const;   // sorted as stored (case-insensitive)
  std::vector<std::string> SubKeyNames() const;  // direct children only
  bool DeleteSubKey(std::string_view name);      // the sub-key and everything below it

  const std::string& Path() const { return path_; }
  Root GetRoot() const { return root_; }

 private:
  Key(std::shared_ptr<Store> store, Root root, std::string path, int64_t id)
      : store_(std::move(store)), root_(root), path_(std::move(path)), id_(id) {}
  std::shared_ptr<Store> store_;
  Root root_;
  std::string path_;
  int64_t id_;
};

// The store file: <config root>/registry.db unless set here (tests, tools).
std::filesystem::path StoreFile();
void SetStoreFile(const std::filesystem::path& file);

}  // namespace cv::reg
