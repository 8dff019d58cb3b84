// CFODropColorButton: a button with a colour swatch that drops down the 48-colour palette.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "uictl/ColorPalette.h"

namespace cv::uictl {

// The notices the button sends its owner (the numbers of the original window messages).
enum ColorMessage : unsigned {
  WM_COLOR_SELECTED = 0x0400 + 220,   // lParam 100: a move inside the open palette; else the control id
  WM_COLOR_CANCELLED = 0x0400 + 221,
  WM_COLOR_CUSTOM = 0x0400 + 222,
  WM_COLOR_CHANGED = 0x0400 + 223,    // lParam the control id
};

class CFODropColorButton {
 public:
  using Notify = std::function<void(ColorMessage message, Rgb colour, long lParam)>;

  explicit CFODropColorButton(int controlId = 0);
  ~CFODropColorButton();
  CFODropColorButton(const CFODropColorButton&) = delete;
  CFODropColorButton& operator=(const CFODropColorButton&) = delete;

  GtkWidget* Widget() const { return button_; }
  void SetNotify(Notify notify) { notify_ = std::move(notify); }
  Rgb GetColor() const { return colour_; }
  void SetColor(Rgb colour);

  // Drops the palette down below the button (a click, Space or Down on the button).
  void DropDown();
  bool PopupOpen() const { return popup_ != nullptr; }
  GtkWidget* PopupWidget() const { return area_; }
  const CFODropColorPaletteControl& Palette() const { return palette_; }

 private:
  void OnPalette(PaletteNotice notice, Rgb colour);
  void ClosePopup();
  void ChooseCustom(Rgb colour);
  void Send(ColorMessage message, Rgb colour, long lParam);

  int controlId_;
  Rgb colour_ = 0xFFFFFF;
  GtkWidget* button_ = nullptr;
  GtkWidget* swatch_ = nullptr;
  GtkWidget* popup_ = nullptr;
  GtkWidget* area_ = nullptr;
  CFODropColorPaletteControl palette_;
  Notify notify_;
};

}  // namespace cv::uictl
