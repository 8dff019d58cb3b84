// CRegistryKey, the program's way to its settings, and CTaskBase, the base of the long file tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/wintypes.h"


constexpr cv::reg::Root HKEY_LOCAL_MACHINE = cv::reg::Root::LocalMachine;
constexpr cv::reg::Root HKEY_CURRENT_USER = cv::reg::Root::CurrentUser;

// One object per use: built on an open or created key, read and written value by value,
// closed when it goes out of scope. Reading a missing value stores its default, so after the
// first run every setting that was read exists with its value.
class CRegistryKey {
 public:
  // The DWORD default that is never written back.
  static constexpr DWORD kNoWriteBackDefault = 0xDEF0;

  CRegistryKey(cv::reg::Root root, std::string_view subKey, BOOL create = TRUE);
  virtual ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  DWORD Disposition() const { return disposition_; }

  DWORD ReadDWord(std::string_view name, DWORD defaultValue);
  BOOL WriteDWord(std::string_view name, DWORD value);
  std::string ReadString(std::string_view name, std::string_view defaultText);
  BOOL WriteString(std::string_view name, std::string_view text);

  static constexpr DWORD REG_CREATED_NEW_KEY = 1;
  static constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

 private:
  std::unique_ptr<cv::reg::Key> key_;
  DWORD disposition_ = 0;
};

// Common base of the long file tasks (the articles-folder mover, the book-source exporter).
class CTaskBase {
 public:
  CTaskBase() = default;
  virtual ~CTaskBase() = default;

 protected:
  int m_nState = 0;
};
