// The reader's main frame: start-up, layout, list commands, the sort menu and the database notifications.
#include "handheld/reader/MainFrame.h"

#include <cstdio>

#include "handheld/reader/ArticleViewDialog.h"
#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderDialogs.h"
#include "handheld/reader/ReaderPreferences.h"
#include "platform/msgloop.h"

namespace cv::reader {

namespace {

// Joins the article store, the list, the button strip and the current dialog into the reader's
// main window. Strip buttons and sort menu items reach OnCommand as numbers; it changes the store
// and then sets the list's row count from it again. A timer polls the store and refreshes the list
// in the same way for changes reported from outside. ShowDialog hands the screen to a dialog and
// takes it back when that ends. OnCreate has to run first, as it builds the page, opens the store
// and starts the timer; OnDestroy stops the timer and closes the store.
constexpr guint kNotificationPollMs = 700;
// The order is the sort mode: the texts stand for modes 0 to 5, and the null, which becomes a
// separator, takes no number.
const char* const kSortTexts[] = {"Alphabetically", "Article date", "Received date", "Source", "Category", nullptr,
                                  "Cascade Browsing"};

// The questions of the moves, answered by the user through message boxes.
class FramePrompt final : public IReaderPrompt {
 public:
  bool AskYesNo(const std::string& text) override {
    return TheApp().MessageBox(text, "Corvane", kMbYesNo | kMbExclamation) == kIdYes;
  }
  // The cv:: is needed: without it the method would call itself without end.
  void PumpWaitingMessages() override { cv::PumpWaitingMessages(); }
};

}  // namespace

CMainFrame::CMainFrame(const handheld::DeviceRoot& device) : store_(device), list_(store_) {
  page_ = gtk_overlay_new();
  // The frame holds its own reference, so taking the page out of a container does not free it.
  g_object_ref_sink(page_);
}

CMainFrame::~CMainFrame() {
  // The timer has to stop first, as its callback uses this object; the menu goes too because its
  // items hold the same pointer.
  OnDestroy();
  dialog_.reset();
  if (sortMenu_) gtk_widget_destroy(sortMenu_);
  gtk_widget_destroy(page_);
  g_object_unref(page_);
}

bool CMainFrame::OnCreate() {
  skin_.Setup(TheApp().Scale());
  gtk_container_add(GTK_CONTAINER(page_), skin_.Surface());
  gtk_overlay_add_overlay(GTK_OVERLAY(page_), list_.Widget());
  gtk_widget_set_halign(list_.Widget(), GTK_ALIGN_START);
  gtk_widget_set_valign(list_.Widget(), GTK_ALIGN_START);
  progress_.Create(GTK_OVERLAY(page_));

  CToolStrip& strip = skin_.Strip();
  strip.AddButton(0, kOkCommand, true, false, false, false);
  strip.AddButton(1, kDeleteModeCommand, true, false, true, false);
  strip.AddButton(2, kDeleteCommand, false, false, false, false);
  strip.AddButton(3, kDeleteAllReadCommand, true, false, false, false);
  strip.AddButton(4, kSortMenuCommand, true, true, false, false);
  strip.AddButton(5, kNewsStandCommand, true, false, false, false);
  strip.AddButton(6, kOptionsCommand, true, false, false, false);
  strip.AddButton(7, kAboutCommand, true, false, false, false);
  strip.AddButton(9, kDisplayAllCommand, false, false, false, false);
  strip.AddButton(14, kOkCommand, true, false, false, false);
  skin_.SetCommandSink([this](int command) { OnCommand(command); });
  skin_.SetMenuSink([this](int x, int top, int command) {
    if (command == kSortMenuCommand) ShowSortMenu(x, top);
  });
  skin_.SetResizeSink([this] { Layout(); });
  list_.SetOpenSink([this](int row) { OnOpenArticle(row); });
  // The frame shows before any start-up message, so the messages stand over the reader.
  TheApp().Screen().ShowPage(page_);
  gtk_widget_show_all(TheApp().Screen().Window());
  cv::PumpWaitingMessages();

  // A failed open does not end start-up: a missing card is told to the user, other errors go to
  // stderr, and the list then takes whatever count the store reports.
  const int code = store_.Open(ThePreferences().OnCard != 0);
  if (code == kOpenNoCard)
    TheApp().MessageBox(
        "Corvan has been configured to keep the data in storage card. But storage card is not detected on your Pocket "
        "PC.",
        "Storage card not found.", kMbExclamation);
  else if (code != 0)
    std::fprintf(stderr, "Corvane: the article database did not open (error %d)\n", code);
  if (store_.GetListCount() == 0)
    TheApp().MessageBox(std::string("Corvane PPC cannot find any news articles. Please make sure that you have Corvane "
                                    "for XP installed on your PC. This is free and can be downloaded from ") +
                            kMakerHost + ".",
                        "", kMbOk);
  list_.SetItemCount(store_.GetListCount());
  UpdateDeleteButton();
  // Started last, so that no poll runs while the start-up messages are open.
  timer_ = g_timeout_add(kNotificationPollMs,
                         [](gpointer self) -> gboolean {
                           static_cast<CMainFrame*>(self)->PollDatabase();
                           return G_SOURCE_CONTINUE;
                         },
                         this);
  return true;
}

void CMainFrame::OnDestroy() {
  if (timer_) g_source_remove(timer_);
  // Zero lets the destructor call this again without removing a source that is already gone.
  timer_ = 0;
  store_.Close();
}

void CMainFrame::Layout() {
  const Rect content = skin_.ContentRect();
  gtk_widget_set_margin_start(list_.Widget(), content.left);
  gtk_widget_set_margin_top(list_.Widget(), content.top);
  // GTK reads -1 as the natural size and refuses anything lower, so a content area without room
  // still asks for 1 pixel.
  gtk_widget_set_size_request(list_.Widget(), std::max(content.Width(), 1), std::max(content.Height(), 1));
  list_.SetColumnWidth(0, content.Width());
  progress_.Place(content);
}

void CMainFrame::UpdateDeleteButton() {
  const bool show = deleteMode_ && !list_.SelectedRows().empty();
  if (show != skin_.Strip().IsShown(kDeleteCommand)) skin_.Strip().EnableButton(kDeleteCommand, show);
}

void CMainFrame::UpdateDisplayAllButton() {
  // A filter shows itself by the counts: 40 listed of 120 articles shows the button, 120 of 120
  // hides it.
  const bool show = store_.GetListCount() != store_.GetArticleCount();
  if (show != skin_.Strip().IsShown(kDisplayAllCommand)) skin_.Strip().EnableButton(kDisplayAllCommand, show);
}

void CMainFrame::RefreshList() {
  list_.SetItemCount(store_.GetListCount());
  Layout();
}

// Takes ownership of the dialog and runs it. Assigning dialog_ deletes a dialog still held there,
// which is why the news stand, options and about commands test it first.
void CMainFrame::ShowDialog(std::unique_ptr<CPocketDialog> dialog, std::function<void(int)> onEnd) {
  dialog_ = std::move(dialog);
  dialog_->Run([this, onEnd = std::move(onEnd)](int result) {
    // The dialog is still on the stack that ended it: free it once that returns.
    CPocketDialog* ended = dialog_.release();
    // The release has already emptied dialog_, so onEnd may open another dialog while the ended
    // one waits for the idle call.
    g_idle_add(
        [](gpointer d) -> gboolean {
          delete static_cast<CPocketDialog*>(d);
          return G_SOURCE_REMOVE;
        },
        ended);
    TheApp().Screen().ShowPage(page_);
    TheApp().Screen().SetTitle("Corvane");
    TheApp().Screen().SetKeyHandler([this](guint keyval) { return OnKey(keyval); });
    if (onEnd) onEnd(result);
  });
}

bool CMainFrame::OnKey(guint) { return false; }

void CMainFrame::OnOpenArticle(int position) {
  if (position < 0) return;
  // In delete mode a tap opens nothing; only the two updates at the end run, as the selection may
  // have changed.
  if (!deleteMode_) {
    history_.Clear();
    auto view = std::make_unique<CArticleViewDialog>(*this);
    view->SetArticle(position, store_, history_);
    ShowDialog(std::move(view), [this](int) {
      // The number of articles may have changed while the view was open, for example through
      // DeleteOneArticle.
      RefreshList();
      UpdateDeleteButton();
      UpdateDisplayAllButton();
    });
  }
  UpdateDeleteButton();
  UpdateDisplayAllButton();
}

void CMainFrame::OnShowNewsStand() {
  if (dialog_) return;
  auto view = std::make_unique<CArticleViewDialog>(*this);
  view->SetNewsStand(store_);
  ShowDialog(std::move(view), [this](int) { UpdateDisplayAllButton(); });
}

void CMainFrame::OnFirstActivation() {
  if (firstActivation_) return;
  // Set before the news stand opens, so that a further activation during that call does nothing.
  firstActivation_ = true;
  if (ThePreferences().NewsStackStart) OnShowNewsStand();
}

bool CMainFrame::DeleteOneArticle(CEOID record) {
  if (TheApp().MessageBox("Are you sure you want to delete this article?", "Confirm delete", kMbYesNo | kMbQuestion) !=
      kIdYes)
    return false;
  // By its record: a list position would name another article while a source filter is on.
  store_.DeleteArticle(record);
  RefreshList();
  // Rows move up after a deletion, so a selection kept by row number would mark other articles.
  list_.ClearSelection();
  Layout();
  return true;
}

void CMainFrame::OnDbNotification(int parameter) {
  // The sort mode is reloaded before the count is read and the rows are drawn, so that both follow
  // the new order.
  if (parameter == kNotifyConfig) store_.LoadSortMode(&progress_);
  // A count of 0 empties the list too: the desktop may have deleted every article.
  list_.SetItemCount(store_.GetListCount());
  // The count can be the same although articles changed, so a repaint is asked for in any case.
  list_.Repaint();
  Layout();
}

void CMainFrame::PollDatabase() {
  for (int parameter : store_.PollNotifications()) OnDbNotification(parameter);
}

void CMainFrame::ShowSortMenu(int x, int top) {
  if (sortMenu_) gtk_widget_destroy(sortMenu_);
  sortMenu_ = gtk_menu_new();
  uint32_t mode = store_.SortMode();
  // Only the tick is affected: an unknown mode marks "Alphabetically", and the store keeps its
  // value.
  if (mode > 5) mode = 0;
  int command = kSortFirstCommand;
  for (const char* text : kSortTexts) {
    if (!text) {
      gtk_menu_shell_append(GTK_MENU_SHELL(sortMenu_), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_check_menu_item_new_with_label(text);
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
    // Set before the handler is connected, since gtk_check_menu_item_set_active emits "activate"
    // on a change; in the other order, building the menu would run a sort command.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), command - kSortFirstCommand == int(mode));
    g_object_set_data(G_OBJECT(item), "command", GINT_TO_POINTER(command));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       static_cast<CMainFrame*>(self)->OnCommand(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "command")));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(sortMenu_), item);
    ++command;
  }
  gtk_widget_show_all(sortMenu_);
  GdkWindow* window = gtk_widget_get_window(skin_.Surface());
  if (!window) return;
  const GdkRectangle at{x, top, 1, 1};
  // The menu's bottom left corner meets the given point, so it opens upwards from there.
  gtk_menu_popup_at_rect(GTK_MENU(sortMenu_), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_SOUTH_WEST, nullptr);
}

void CMainFrame::OnCommand(int command) {
  auto confirm = [](const std::string& text) {
    return TheApp().MessageBox(text, "Confirm delete", kMbYesNo | kMbQuestion) == kIdYes;
  };
  switch (command) {
    case kOkCommand:
      TheApp().Quit();
      break;
    case kDeleteModeCommand:
      deleteMode_ = skin_.Strip().IsChecked(kDeleteModeCommand);
      list_.SetDeleteMode(deleteMode_);
      UpdateDeleteButton();
      break;
    case kDeleteCommand: {
      const std::vector<uint32_t> rows = list_.SelectedRows();
      if (rows.empty()) break;
      char text[96];
      std::snprintf(text, sizeof text, "Are you sure you want to delete %d selected articles?", int(rows.size()));
      if (!confirm(text)) break;
      store_.DeleteSelected(rows, &progress_);
      RefreshList();
      list_.ClearSelection();
      // Comes after ClearSelection because it reads the selection; with none left, the button
      // goes.
      UpdateDeleteButton();
      Layout();
      break;
    }
    case kDeleteAllReadCommand:
      if (!confirm("Are you sure you want to delete all articles marked as read?")) break;
      store_.DeleteAllRead(&progress_);
      RefreshList();
      list_.ClearSelection();
      Layout();
      break;
    case kNewsStandCommand:
      OnShowNewsStand();
      break;
    case kDisplayAllCommand:
      store_.ClearFilter();
      RefreshList();
      UpdateDisplayAllButton();
      break;
    case kOptionsCommand: {
      if (dialog_) break;
      auto options = std::make_unique<CReaderOptionsDialog>();
      CReaderOptionsDialog* dialog = options.get();
      ShowDialog(std::move(options), [this, dialog](int) {
        cv::PumpWaitingMessages();
        if (!dialog->Changed()) return;
        if (dialog->StorageChanged()) {
          // The data moves first; the preference follows the place the data really is in.
          FramePrompt prompt;
          const bool toCard = ThePreferences().OnCard != 0;
          const int code = store_.MoveData(toCard, prompt, &progress_);
          if (code != 0) {
            // Puts the preference back to where the store is. This has to happen before
            // SaveReaderPreferences, or the next start would look for the data in the wrong place.
            ThePreferences().OnCard = store_.OnCard() ? 1 : 0;
            TheApp().MessageBox(code == kOpenNoCard ? "No storage card was found. The data stays where it is."
                                                    : "The data could not be moved. It stays where it was.",
                                "Corvane", kMbExclamation);
          }
          list_.ForgetIcons();
        }
        SaveReaderPreferences();
        RefreshList();
      });
      break;
    }
    case kAboutCommand:
      if (dialog_) break;
      ShowDialog(std::make_unique<CReaderAboutDialog>(), nullptr);
      break;
    default:
      if (command >= kSortFirstCommand && command <= kSortLastCommand) {
        // Reverses the numbering in ShowSortMenu: kSortFirstCommand + 2 gives mode 2, "Received
        // date". Numbers outside the range are ignored.
        store_.SetSortMode(uint32_t(command - kSortFirstCommand), &progress_);
        RefreshList();
        list_.Repaint();
      }
      break;
  }
}

}  // namespace cv::reader
