// CRegistryKey over the registry store.
#include "platform/RegistryKey.h"

#include <cstring>

CRegistryKey::CRegistryKey(cv::reg::Root root, std::string_view subKey, BOOL create) {
  bool created = false;
  key_ = cv::reg::Key::Open(root, subKey, create != FALSE, &created);
  if (key_) disposition_ = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
}

CRegistryKey::~CRegistryKey() = default;

DWORD CRegistryKey::ReadDWord(std::string_view name, DWORD defaultValue) {
  if (key_) {
    std::optional<cv::reg::Value> value = key_->Get(name);
    if (value && value->data.size() <= 4) {
      // Up to four bytes fit the DWORD buffer whatever their stored type.
      DWORD result = 0;
      for (size_t i = 0; i < value->data.size(); ++i)
        result |= static_cast<DWORD>(static_cast<unsigned char>(value->data[i])) << (8 * i);
      return result;
    }
    // A longer value does not fit the DWORD buffer: the read fails like a missing value and
    // the default takes its place.
  }
  if (defaultValue != kNoWriteBackDefault) WriteDWord(name, defaultValue);
  return defaultValue;
}

BOOL CRegistryKey::WriteDWord(std::string_view name, DWORD value) {
  if (!key_) return FALSE;
  return key_->SetDWord(name, value) ? TRUE : FALSE;
}

std::string CRegistryKey::ReadString(std::string_view name, std::string_view defaultText) {
  if (key_) {
    std::optional<cv::reg::Value> value = key_->Get(name);
    if (value) {
      // The value is read as it is stored; the text ends at its first NUL.
      std::string text = value->data;
      size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      return text;
    }
  }
  WriteString(name, defaultText);
  return std::string(defaultText);
}

BOOL CRegistryKey::WriteString(std::string_view name, std::string_view text) {
  if (!key_) return FALSE;
  return key_->SetString(name, text) ? TRUE : FALSE;
}
