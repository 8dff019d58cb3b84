// COwnerDrawMenu: a pop-up menu whose items the program measures and draws itself, and its item images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cv::uictl {

// The menu flags, with the numbers the menu templates and callers use.
enum : unsigned {
  MF_STRING = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_END = 0x0080,  // the last item of its level in a menu template
  MF_OWNERDRAW = 0x0100,
  MF_RADIOCHECK = 0x0200,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
};

inline constexpr int kMenuImageWidth = 16;
inline constexpr int kMenuImageHeight = 15;

class COwnerDrawMenu;

// One item; the menu owns it. A pop-up item's command id is its sub-menu.
struct OwnerDrawMenuItem {
  std::string text;  // UTF-8; a separator has none
  int imageIndex = -1;
  unsigned flags = 0;
  uintptr_t commandId = 0;
  COwnerDrawMenu* subMenu = nullptr;

  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
  bool IsGrayed() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
  bool IsChecked() const { return (flags & MF_CHECKED) != 0; }
};

// A 16 x 15 item image, 0xAARRGGBB pixels row by row.
struct MenuImage {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kMenuImageWidth * kMenuImageHeight, 0);
};

// The process-wide image list: one image per command id, shared by all menus of the process.
class CMenuImageList {
 public:
  static CMenuImageList& Get();
  // Adds the image of a command, or replaces the one it had; its index.
  int AddImage(uintptr_t commandId, const MenuImage& image);
  // The index of the command's image, -1 when it has none.
  int Find(uintptr_t commandId) const;
  const MenuImage* Image(int index) const;
  void Clear();

 private:
  std::vector<uintptr_t> ids_;
  std::vector<MenuImage> images_;
};

// How text is measured where the menu is shown.
class IMenuMetrics {
 public:
  virtual ~IMenuMetrics() = default;
  virtual int TextWidth(const std::string& text) const = 0;
  virtual int MenuHeight() const = 0;  // the system's menu item height
};

// Which of the two looks the menus are drawn in.
enum class MenuLook { Classic, Xp };

// The Windows version a menu look is chosen for: the platform line and the version numbers, or
// none at all when the version could not be read.
struct WindowsVersion {
  bool ntLine = true;
  int major = 0;
  int minor = 0;
  bool known = true;
};
// The system's class: 0 a 16-bit host, 2 Windows 95 (and any other unlisted 4.x of its line),
// 3 Windows 98, 4 Windows Me, 5 NT 4, 6 Windows 2000, 7 Windows XP, 1 any other NT version.
// Class 2 and above draws 3-D edges.
int MenuOsClass(const WindowsVersion& version);
// The class here: no Windows version at all, which counts as "any other NT version".
inline constexpr int kHostMenuOsClass = 1;
// The desktop theme is the classic one when its file name ends with "Windows Classic.theme", in
// any case; no theme name at all (it could not be read) counts as themed.
bool IsClassicTheme(const std::string* themeFile);
// The XP look is in force exactly when the system is Windows XP (class 7) with a theme that is not
// the classic one. Here the class is kHostMenuOsClass, so menus are always classic.
MenuLook SelectMenuLook(int osClass, const std::string* themeFile);

// The label (before the first TAB) and the accelerator (after the last TAB) of an item's text.
struct MenuText {
  std::string label;
  std::string accelerator;
};
MenuText SplitMenuText(const std::string& text);

class COwnerDrawMenu {
 public:
  COwnerDrawMenu() = default;
  ~COwnerDrawMenu();
  COwnerDrawMenu(const COwnerDrawMenu&) = delete;
  COwnerDrawMenu& operator=(const COwnerDrawMenu&) = delete;

  // Appends an item: a command (owner-drawn), or with id 0 a separator (of the caller's flags
  // only MF_BYPOSITION stays). The image comes from the process-wide list by command id;
  // imageResource names a registered toolbar (-1: none).
  bool AppendMenu(unsigned flags, uintptr_t commandId, const char* text, int imageResource = -1);
  // Appends a pop-up item whose sub-menu this menu then owns.
  bool AppendPopup(std::unique_ptr<COwnerDrawMenu> subMenu, const char* text, unsigned flags = 0);
  // Rebuilds the menu from a standard binary menu template; false (menu left empty) when the
  // template is malformed. Accelerators of every level are aligned with metrics.
  bool LoadMenu(const std::vector<uint8_t>& menuTemplate, const IMenuMetrics& metrics);
  // Frees every item and sub-menu.
  void DestroyMenu();

  // An item's size in a look (the classic one is what this desktop selects).
  static void MeasureItem(const OwnerDrawMenuItem& item, const IMenuMetrics& metrics, int* width, int* height,
                          MenuLook look = MenuLook::Classic);

  const std::vector<std::unique_ptr<OwnerDrawMenuItem>>& Items() const { return items_; }
  size_t ItemCount() const { return items_.size(); }
  const OwnerDrawMenuItem* FindCommand(uintptr_t commandId) const;
  bool LoadedFromResource() const { return loaded_; }
  void SetDefaultItem(int position) { defaultItem_ = position; }
  int DefaultItem() const { return defaultItem_; }

 private:
  bool ParseLevel(const std::vector<uint8_t>& t, size_t* at, int depth, const IMenuMetrics& metrics);
  void AlignAccelerators(const IMenuMetrics& metrics);

  std::vector<std::unique_ptr<OwnerDrawMenuItem>> items_;
  std::vector<std::unique_ptr<COwnerDrawMenu>> subMenus_;
  bool loaded_ = false;
  int defaultItem_ = -1;
};

// The toolbar images of a command list (the "toolbar resource"): image i of a strip of 16-pixel
// wide images belongs to command ids[i]. Registered once; AppendMenu takes images from it.
void RegisterToolbar(int resourceId, const std::vector<uintptr_t>& ids, const std::vector<MenuImage>& strip);

}  // namespace cv::uictl
