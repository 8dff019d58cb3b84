// CDialogSkin, CPocketDialog, CDualLayoutDialog and CFullScreenExitButton: the chrome and screen handling of the reader's pages.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>

#include "handheld/reader/PocketLayout.h"
#include "handheld/reader/ReaderCommands.h"
#include "handheld/reader/ReaderPainting.h"
#include "handheld/reader/ToolStrip.h"

namespace cv::reader {

// The border and the tool strip of a page, painted on a drawing area that lies under the
// page's content, and the stylus presses on the strip. The frame holds one directly; every
// dialog holds one as its skin.
class CDialogSkin : public IToolStripOwner {
 public:
  CDialogSkin();
  ~CDialogSkin() override;
  CDialogSkin(const CDialogSkin&) = delete;
  CDialogSkin& operator=(const CDialogSkin&) = delete;

  // Bitmaps and segment edges by the screen's scale.
  void Setup(int scale);
  GtkWidget* Surface() const { return surface_; }
  CToolStrip& Strip() { return strip_; }
  const ReaderArtwork& Art() const { return *art_; }
  int BorderWidth() const { return art_ ? art_->borderWidth : 0; }
  Rect ClientRect() const;
  // The client area above the strip, inside the border: where the content goes.
  Rect ContentRect() const;

  void SetPaintFrame(std::function<bool()> query) { paintFrame_ = std::move(query); }
  void SetCommandSink(std::function<void(int)> sink) { commandSink_ = std::move(sink); }
  void SetMenuSink(std::function<void(int x, int top, int command)> sink) { menuSink_ = std::move(sink); }
  void SetResizeSink(std::function<void()> sink) { resizeSink_ = std::move(sink); }

  // IToolStripOwner
  void PostCommand(int command) override;
  void RequestMenu(int x, int top, int command) override;
  void RepaintStrip() override;
  void ReleaseStylus() override {}

  // Stylus on the surface, in its coordinates (tests drive these directly).
  bool Press(int x, int y);
  void Release(int x, int y);

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static void OnAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  GtkWidget* surface_ = nullptr;
  const ReaderArtwork* art_ = nullptr;
  CToolStrip strip_;
  std::function<bool()> paintFrame_;
  std::function<void(int)> commandSink_;
  std::function<void(int, int, int)> menuSink_;
  std::function<void()> resizeSink_;
  bool pressing_ = false;
  // Posted commands hold this weakly: a command posted just before the page goes runs nowhere.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The floating button that leaves full-screen mode.
class CFullScreenExitButton {
 public:
  explicit CFullScreenExitButton(std::function<void()> onExit);
  GtkWidget* Widget() const { return widget_; }
  void SetBitmaps(cairo_surface_t* normal, cairo_surface_t* pressed);

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  GtkWidget* widget_;
  cairo_surface_t* normal_ = nullptr;
  cairo_surface_t* pressed_ = nullptr;
  bool down_ = false;
  std::function<void()> onExit_;
};

// A full-screen page of the screen: the skin under it, content over it, the navigation bar
// shown or hidden by its mode, the floating exit button in full-screen mode.
class CPocketDialog {
 public:
  explicit CPocketDialog(int templateId);
  virtual ~CPocketDialog();
  CPocketDialog(const CPocketDialog&) = delete;
  CPocketDialog& operator=(const CPocketDialog&) = delete;

  // Shows the page over the frame; onEnd runs with the result when it ends.
  void Run(std::function<void(int result)> onEnd);
  void EndDialog(int result);
  bool Running() const { return running_; }

  // 0 when called again while it works, else 1.
  int SetFullScreen(bool on);
  bool FullScreen() const { return fullScreen_; }
  void SetHideTaskBar(bool hide) { hideTaskBar_ = hide; }

  GtkWidget* Page() const { return page_; }
  CDialogSkin& Skin() { return skin_; }
  virtual void OnCommand(int command);
  virtual bool OnKey(guint keyval);

 protected:
  virtual void OnInitDialog();
  virtual void OnDestroy() {}
  // The content follows the page's size and mode.
  virtual void OnSize() {}
  void AddOverlay(GtkWidget* child);
  static void Place(GtkWidget* child, const Rect& r, const Rect& client);
  void PlaceExitButton();

  int templateId_;
  GtkWidget* page_ = nullptr;
  CDialogSkin skin_;
  std::unique_ptr<CFullScreenExitButton> exitButton_;
  bool fullScreen_ = false, hideTaskBar_ = false, busy_ = false, running_ = false;
  std::function<void(int)> onEnd_;
};

// A dialog with a portrait and a landscape placement of the same controls.
class CDualLayoutDialog : public CPocketDialog {
 public:
  CDualLayoutDialog(int portraitId, int landscapeId);
  void Relayout();
  int LayoutInForce() const { return inForce_; }
  GtkWidget* Control(int id) const;

 protected:
  void OnInitDialog() override;
  void OnSize() override;
  GtkWidget* fixed_ = nullptr;
  std::map<int, GtkWidget*> controls_;

 private:
  int portraitId_, landscapeId_, inForce_ = 0;
};

}  // namespace cv::reader
