// The hardware key map: bindings, names, their registry values and the taken application buttons.
#include "handheld/reader/HardwareKeyMap.h"

#include <cstdio>

#include "handheld/sync/ArticleDbFormat.h"
#include "platform/registry.h"

namespace cv::reader {

namespace {

// Keeps a list of key and action pairs in which a key has one action and an action one key, and
// copies it to and from numbered registry values. Load replays the stored pairs through Bind,
// which upholds that rule, then fills in defaults; Save writes the list back in order. Lookups
// scan the list and return 0 when nothing matches. The set of taken buttons is separate and is not
// saved.
std::string ValueName(size_t i) { return "Map" + std::to_string(i); }

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Without the uint8_t step a byte of 0x80 or more could be sign-extended and set the bits above
  // it. The caller must make sure that four bytes are there.
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return v;
}

}  // namespace

uint32_t VirtualKeyOfKeyval(uint32_t keyval) {
  switch (keyval) {
    case 0xFF51: return vk::kLeft;    // Left
    case 0xFF52: return vk::kUp;      // Up
    case 0xFF53: return vk::kRight;   // Right
    case 0xFF54: return vk::kDown;    // Down
    case 0xFF0D:                      // Return
    case 0xFF8D: return vk::kReturn;  // KP_Enter
    case 0xFFBE: return vk::kCalendar;  // F1
    case 0xFFBF: return vk::kContacts;  // F2
    case 0xFFC0: return vk::kMail;      // F3
    case 0xFFC1: return vk::kTask;      // F4
    case 0xFFC2: return vk::kRecord;    // F5
    default: return 0;
  }
}

CHardwareKeyMap& TheKeyMap() {
  static CHardwareKeyMap map;
  return map;
}

void CHardwareKeyMap::Load() {
  bindings_.clear();
  if (auto key = reg::Key::Open(reg::Root::LocalMachine, handheld::db::kRegistryKey, false)) {
    // Names must run without a gap, as the first missing one ends the loop; a value that is not 8
    // bytes long is only skipped.
    for (size_t i = 0;; ++i) {
      auto value = key->Get(ValueName(i));
      if (!value) break;
      if (value->data.size() == 8) Bind(Get32(value->data, 0), Get32(value->data, 4));
    }
  }
  const uint32_t defaults[] = {0, vk::kRight, vk::kLeft, vk::kUp, vk::kDown, vk::kReturn};
  for (uint32_t action = kNextArticle; action <= kFullScreen; ++action)
    if (GetKey(action) == 0) Bind(defaults[action], action);
}

void CHardwareKeyMap::Save() const {
  auto key = reg::Key::Open(reg::Root::LocalMachine, handheld::db::kRegistryKey, true);
  if (!key) return;
  for (size_t i = 0; i < bindings_.size(); ++i) {
    reg::Value value{reg::ValueType::Binary, {}};
    Put32(value.data, bindings_[i].key);
    Put32(value.data, bindings_[i].action);
    key->Set(ValueName(i), value);
  }
  for (size_t i = bindings_.size(); key->Get(ValueName(i)); ++i) key->DeleteValue(ValueName(i));
}

void CHardwareKeyMap::Bind(uint32_t key, uint32_t action) {
  // The action's old key goes first, then the new key is reassigned or added. With Left on action
  // 2 and Up on 3, Bind(Up, 2) drops Left and leaves action 3 without a key.
  for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
    if (it->action == action) {
      bindings_.erase(it);
      break;
    }
  }
  for (KeyBinding& binding : bindings_) {
    if (binding.key == key) {
      binding.action = action;
      return;
    }
  }
  bindings_.push_back({key, action});
}

uint32_t CHardwareKeyMap::GetAction(uint32_t key) const {
  for (const KeyBinding& binding : bindings_)
    if (binding.key == key) return binding.action;
  return 0;
}

uint32_t CHardwareKeyMap::GetKey(uint32_t action) const {
  for (const KeyBinding& binding : bindings_)
    if (binding.action == action) return binding.key;
  return 0;
}

bool CHardwareKeyMap::IsBound(uint32_t key) const {
  for (const KeyBinding& binding : bindings_)
    if (binding.key == key) return true;
  return false;
}

std::string CHardwareKeyMap::GetKeyName(uint32_t key) {
  switch (key) {
    case vk::kLeft: return "D-Pad Left";
    case vk::kRight: return "D-Pad Right";
    case vk::kReturn:
    case vk::kAction: return "D-Pad Middle";
    case vk::kUp: return "D-Pad Up";
    case vk::kDown: return "D-Pad Down";
    case vk::kTask: return "Task";
    case vk::kMail: return "Mail";
    case vk::kContacts: return "Contacts";
    case vk::kCalendar: return "Calendar";
    case vk::kRecord: return "Record";
    default: return "- Unknown -";
  }
}

std::string CHardwareKeyMap::GetActionKeyName(uint32_t action) const { return GetKeyName(GetKey(action)); }

void CHardwareKeyMap::RegisterHotKeys(const void* window, bool registerKeys, bool allKeys) {
  if (!window) return;
  for (uint32_t code = vk::kFirstAppButton; code <= vk::kLastAppButton; ++code) {
    // Bound means bound at the time of this call, so a button taken for a binding has to be
    // released before that binding changes, or with allKeys.
    if (!allKeys && !IsBound(code)) continue;
    if (registerKeys)
      hotKeys_.insert(code);
    else
      hotKeys_.erase(code);
  }
}

}  // namespace cv::reader
