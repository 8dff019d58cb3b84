// CHardwareKeyMap: the handheld buttons bound to the article view's five actions, kept in the handheld registry.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cv::reader {

enum ReaderKeyAction : uint32_t { kNoAction = 0, kNextArticle = 1, kPrevArticle = 2, kPageUp = 3, kPageDown = 4, kFullScreen = 5 };

// Virtual-key codes of the handheld's buttons.
namespace vk {
constexpr uint32_t kReturn = 0x0D;
constexpr uint32_t kLeft = 0x25;
constexpr uint32_t kUp = 0x26;
constexpr uint32_t kRight = 0x27;
constexpr uint32_t kDown = 0x28;
constexpr uint32_t kAction = 0x86;
constexpr uint32_t kCalendar = 0xC1;
constexpr uint32_t kContacts = 0xC2;
constexpr uint32_t kMail = 0xC3;
constexpr uint32_t kTask = 0xC4;
constexpr uint32_t kRecord = 0xC5;
constexpr uint32_t kFirstAppButton = 0xC1;
constexpr uint32_t kLastAppButton = 0xCF;
}  // namespace vk

// The X key symbols (as GDK reports them) that play the handheld's buttons: the arrow keys and
// Return are the direction pad, F1 to F5 the application buttons Calendar, Contacts, Mail, Task
// and Record. 0 for any other key.
uint32_t VirtualKeyOfKeyval(uint32_t keyval);

struct KeyBinding {
  uint32_t key = 0;
  uint32_t action = 0;
};

// One global instance. The registry value "Map%d" holds binding %d as 8 bytes little-endian
// (key, then action) under HKLM "SOFTWARE\Veltrane Ltd.\Corvame".
class CHardwareKeyMap {
 public:
  void Load();
  // Writes binding i as "Map<i>" and removes the values from the current count upwards, so that
  // a binding the user replaced cannot come back at the next load.
  void Save() const;
  void Bind(uint32_t key, uint32_t action);
  uint32_t GetAction(uint32_t key) const;
  uint32_t GetKey(uint32_t action) const;
  bool IsBound(uint32_t key) const;
  static std::string GetKeyName(uint32_t key);
  std::string GetActionKeyName(uint32_t action) const;

  // The application buttons taken from the shell while a window wants them: the bound ones, or
  // all of 0xC1-0xCF. Other application-button presses are left alone.
  void RegisterHotKeys(const void* window, bool registerKeys, bool allKeys);
  bool IsHotKey(uint32_t key) const { return hotKeys_.count(key) != 0; }

  const std::vector<KeyBinding>& Bindings() const { return bindings_; }

 private:
  std::vector<KeyBinding> bindings_;
  std::set<uint32_t> hotKeys_;
};

CHardwareKeyMap& TheKeyMap();

}  // namespace cv::reader
