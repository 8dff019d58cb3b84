// COwnerDrawMenu: appending items, the image list, measuring, the template walk and accelerator alignment.
#include "uictl/OwnerDrawMenu.h"

#include <algorithm>
#include <map>

namespace cv::uictl {

namespace {

// Builds menus as owned lists of items, either by appending or by parsing a binary template, and
// works out their sizes, looks and accelerator padding. Toolbars registered here feed the
// process-wide image list: AppendMenu looks up a command's picture and stores only its index in
// the item. A toolbar must therefore be registered before the menus that name it are built.
// LoadMenu runs the recursive ParseLevel over one shared read position, and each sub-menu is
// parsed and aligned before its parent takes ownership.
struct Toolbar {
  std::vector<uintptr_t> ids;
  std::vector<MenuImage> strip;
};

// The map is made on the first call, so it exists however early RegisterToolbar runs.
std::map<int, Toolbar>& Toolbars() {
  static std::map<int, Toolbar> toolbars;
  return toolbars;
}

// UTF-16 code units of a template text to UTF-8.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads a little-endian word and moves the position past it. At the end of the data it returns
// false and leaves the position alone.
bool ReadWord(const std::vector<uint8_t>& t, size_t* at, uint16_t* word) {
  if (*at + 2 > t.size()) return false;
  *word = static_cast<uint16_t>(t[*at] | (t[*at + 1] << 8));
  *at += 2;
  return true;
}

// Reads up to the zero unit, which is consumed but not stored. Running out of data before it is a
// failure.
bool ReadText(const std::vector<uint8_t>& t, size_t* at, std::string* text) {
  text->clear();
  for (;;) {
    uint16_t unit = 0;
    if (!ReadWord(t, at, &unit)) return false;
    if (unit == 0) return true;
    uint32_t c = unit;
    // A high surrogate needs its low half next: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00) {
      uint16_t low = 0;
      if (!ReadWord(t, at, &low) || low < 0xDC00 || low >= 0xE000) return false;
      c = 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
    }
    AppendUtf8(text, c);
  }
}

}  // namespace

CMenuImageList& CMenuImageList::Get() {
  static CMenuImageList list;
  return list;
}

// Replacing in place and otherwise adding at the end keeps earlier indices valid, which matters
// because menu items store them.
int CMenuImageList::AddImage(uintptr_t commandId, const MenuImage& image) {
  if (const int at = Find(commandId); at >= 0) {
    images_[static_cast<size_t>(at)] = image;
    return at;
  }
  ids_.push_back(commandId);
  images_.push_back(image);
  return static_cast<int>(images_.size()) - 1;
}

int CMenuImageList::Find(uintptr_t commandId) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == commandId) return static_cast<int>(i);
  return -1;
}

// The pointer goes into the vector, so use it before the next AddImage or Clear. Any index out of
// range, including an item's -1, gives null.
const MenuImage* CMenuImageList::Image(int index) const {
  return index >= 0 && index < static_cast<int>(images_.size()) ? &images_[static_cast<size_t>(index)] : nullptr;
}

// Items keep their old indices, so Image gives null for them until new images fill those places.
void CMenuImageList::Clear() {
  ids_.clear();
  images_.clear();
}

// A second registration under the same id replaces the first; items already appended keep their
// images.
void RegisterToolbar(int resourceId, const std::vector<uintptr_t>& ids, const std::vector<MenuImage>& strip) {
  Toolbars()[resourceId] = Toolbar{ids, strip};
}

int MenuOsClass(const WindowsVersion& v) {
  // Without version numbers only the platform line decides, and the remaining fields are ignored.
  if (!v.known) return v.ntLine ? 1 : 2;
  if (!v.ntLine) {
    if (v.major < 4) return 0;
    if (v.major == 4 && v.minor == 10) return 3;
    if (v.major == 4 && v.minor == 90) return 4;
    return 2;
  }
  if (v.major == 4) return 5;
  if (v.major == 5 && v.minor == 0) return 6;
  if (v.major == 5 && v.minor == 1) return 7;
  // NT versions not matched above end here, for example 5.2 or 6.0.
  return 1;
}

bool IsClassicTheme(const std::string* themeFile) {
  static const std::string kClassic = "windows classic.theme";
  // The length check also keeps the substr start below from wrapping round.
  if (!themeFile || themeFile->size() < kClassic.size()) return false;
  const std::string tail = themeFile->substr(themeFile->size() - kClassic.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != kClassic[i]) return false;
  }
  return true;
}

MenuLook SelectMenuLook(int osClass, const std::string* themeFile) {
  return osClass == 7 && !IsClassicTheme(themeFile) ? MenuLook::Xp : MenuLook::Classic;
}

// Text between the first and last TAB is dropped: "A", TAB, "B", TAB, "C" gives "A" and "C".
MenuText SplitMenuText(const std::string& text) {
  const size_t first = text.find('\t');
  if (first == std::string::npos) return {text, {}};
  return {text.substr(0, first), text.substr(text.rfind('\t') + 1)};
}

COwnerDrawMenu::~COwnerDrawMenu() { DestroyMenu(); }

void COwnerDrawMenu::DestroyMenu() {
  // Pop-up items point at these sub-menus without owning them, so the items must go in the same
  // step.
  subMenus_.clear();  // only the sub-menus this menu made
  items_.clear();
  defaultItem_ = -1;
}

bool COwnerDrawMenu::AppendMenu(unsigned flags, uintptr_t commandId, const char* text, int imageResource) {
  auto item = std::make_unique<OwnerDrawMenuItem>();
  // The id decides here, not the caller's flags: id 0 makes a separator even without MF_SEPARATOR.
  if (commandId != 0) {
    item->flags = flags | MF_OWNERDRAW;
  } else {
    item->flags = MF_SEPARATOR | MF_OWNERDRAW | (flags & MF_BYPOSITION);
  }
  item->commandId = commandId;
  if (text && !item->IsSeparator()) item->text = text;
  CMenuImageList& images = CMenuImageList::Get();
  item->imageIndex = images.Find(commandId);
  if (imageResource != -1 && commandId != 0) {
    const auto toolbar = Toolbars().find(imageResource);
    if (toolbar != Toolbars().end()) {
      const auto& ids = toolbar->second.ids;
      const auto at = std::find(ids.begin(), ids.end(), commandId);
      // A command without a button takes the toolbar's first picture, as the toolbar's lookup does.
      const size_t position = at == ids.end() ? 0 : static_cast<size_t>(at - ids.begin());
      // This changes the shared list, so other menus' items for the same command show the new
      // picture too. A strip that is too short leaves the image found above.
      if (position < toolbar->second.strip.size()) item->imageIndex = images.AddImage(commandId, toolbar->second.strip[position]);
    }
  }
  items_.push_back(std::move(item));
  return true;
}

bool COwnerDrawMenu::AppendPopup(std::unique_ptr<COwnerDrawMenu> subMenu, const char* text, unsigned flags) {
  auto item = std::make_unique<OwnerDrawMenuItem>();
  item->flags = flags | MF_POPUP | MF_OWNERDRAW;
  // The plain pointer must be taken before the move into subMenus_ empties the parameter.
  item->subMenu = subMenu.get();
  item->commandId = reinterpret_cast<uintptr_t>(subMenu.get());
  if (text) item->text = text;
  subMenus_.push_back(std::move(subMenu));
  items_.push_back(std::move(item));
  return true;
}

// Searches this level only, not the sub-menus. Pop-ups are skipped because their id is an address
// that could equal a command's number.
const OwnerDrawMenuItem* COwnerDrawMenu::FindCommand(uintptr_t commandId) const {
  for (const auto& item : items_)
    if (!item->subMenu && item->commandId == commandId) return item.get();
  return nullptr;
}

// With a menu height of 24, a classic command is 24 high, since the image needs only 15 + 4 = 19,
// and a classic separator is 12.
void COwnerDrawMenu::MeasureItem(const OwnerDrawMenuItem& item, const IMenuMetrics& metrics, int* width, int* height,
                                 MenuLook look) {
  // The XP look has 3-D image variants and so a wider image bar; the classic look has none.
  const int extra = look == MenuLook::Xp ? 7 : 4;
  if (item.IsSeparator()) {
    *width = 0;
    *height = look == MenuLook::Xp ? 3 : std::max(metrics.MenuHeight() / 2, (kMenuImageHeight + extra) / 2);
    return;
  }
  const int text = metrics.TextWidth(item.text);
  *width = look == MenuLook::Xp ? kMenuImageWidth + text + extra + 8 : text + 33;
  *height = std::max(metrics.MenuHeight(), kMenuImageHeight + extra);
}

// Reads one level up to its MF_END item. A pop-up is stored as option, text and then its whole
// nested level; a command as option, id and text.
bool COwnerDrawMenu::ParseLevel(const std::vector<uint8_t>& t, size_t* at, int depth, const IMenuMetrics& metrics) {
  if (depth > 16) return false;  // a template nests a few levels; deeper means a broken one
  for (;;) {
    uint16_t option = 0;
    if (!ReadWord(t, at, &option)) return false;
    const bool last = (option & MF_END) != 0;
    // The end mark belongs to the template, so it is kept out of the item's flags.
    option = static_cast<uint16_t>(option & ~MF_END);
    std::string text;
    if (option & MF_POPUP) {
      if (!ReadText(t, at, &text)) return false;
      auto sub = std::make_unique<COwnerDrawMenu>();
      if (!sub->ParseLevel(t, at, depth + 1, metrics)) return false;
      sub->AlignAccelerators(metrics);
      AppendPopup(std::move(sub), text.c_str(), option & ~MF_POPUP);
    } else {
      uint16_t id = 0;
      if (!ReadWord(t, at, &id) || !ReadText(t, at, &text)) return false;
      AppendMenu(option, id, text.c_str());
    }
    if (last) return true;
  }
}

bool COwnerDrawMenu::LoadMenu(const std::vector<uint8_t>& menuTemplate, const IMenuMetrics& metrics) {
  DestroyMenu();
  size_t at = 0;
  uint16_t version = 0, offset = 0;
  if (!ReadWord(menuTemplate, &at, &version) || !ReadWord(menuTemplate, &at, &offset)) return false;
  // The offset counts from behind the two header words: an offset of 4 puts the first item at byte
  // 8.
  at += offset;
  if (!ParseLevel(menuTemplate, &at, 0, metrics)) {
    // Items read before the error are dropped, so a caller never sees half a menu.
    DestroyMenu();
    return false;
  }
  AlignAccelerators(metrics);
  // The top level becomes plain entries again: it is the template's bar, not drawn by the menu.
  for (auto& item : items_) item->flags = MF_BYPOSITION | (item->subMenu ? unsigned(MF_POPUP) : 0u);
  loaded_ = true;
  return true;
}

// Every label counts towards the widest, even one without an accelerator, and the added space
// keeps a gap before the TAB. At 8 pixels a character, "Save As" sets 64, so "Open" gets four
// spaces and "Save As" one.
void COwnerDrawMenu::AlignAccelerators(const IMenuMetrics& metrics) {
  int widest = 0;
  for (const auto& item : items_) widest = std::max(widest, metrics.TextWidth(SplitMenuText(item->text).label + " "));
  for (auto& item : items_) {
    const size_t tab = item->text.find('\t');
    if (tab == std::string::npos) continue;
    std::string label = item->text.substr(0, tab);
    // Spaces until the label is as wide as the widest one: then the accelerators line up.
    for (int guard = 0; metrics.TextWidth(label) < widest && guard < 1000; ++guard) label += ' ';
    item->text = label + item->text.substr(tab);
  }
}

}  // namespace cv::uictl
