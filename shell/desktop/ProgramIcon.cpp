// The program's icon, rendered from its picture among the page's files at the usual icon sizes.
#include "shell/desktop/ProgramIcon.h"

#include "shell/view/PageResources.h"

namespace cv::shell {

namespace {

// Renders one SVG from the page's resources at several sizes, once, on first use; the resulting
// list then serves both single windows and GTK's default for later ones.
constexpr char kIconUrl[] = "res://CVNewUI.exe/program-icon.svg";
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128};

GdkPixbuf* Render(const std::string& svg, int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, size, size);
  GdkPixbuf* picture = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) != FALSE;
  // Close stands first in the test so that it runs even after a failed write: a loader must be
  // closed before its last reference goes.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns this picture; the extra reference keeps it alive past the unref below.
    if (picture != nullptr) g_object_ref(picture);
  }
  g_object_unref(loader);
  return picture;
}

GList* Build() {
  const auto file = LoadPageResource(kIconUrl, {});
  if (!file) {
    g_warning("the program's icon %s is missing", kIconUrl);
    return nullptr;
  }
  GList* list = nullptr;
  // A size that fails to render is left out; the others keep their ascending order.
  for (int size : kIconSizes)
    if (GdkPixbuf* picture = Render(file->data, size)) list = g_list_append(list, picture);
  if (list == nullptr) g_warning("the program's icon %s could not be drawn", kIconUrl);
  return list;
}

}  // namespace

// A null result is kept too: after a failed first call, later calls don't try again.
GList* ProgramIconList() {
  // Kept for the program's life: every window of it wears these pictures.
  static GList* const list = Build();
  return list;
}

void WearProgramIcon(GtkWindow* window) {
  if (GList* list = ProgramIconList(); list != nullptr && window != nullptr) gtk_window_set_icon_list(window, list);
}

void MakeProgramIconTheDefault() {
  if (GList* list = ProgramIconList()) gtk_window_set_default_icon_list(list);
}

}  // namespace cv::shell
