// The program's icon on its windows: the frame, the splash and the dialogs.
#pragma once

#include <gtk/gtk.h>

namespace cv::shell {

// The icon drawn in the program's resources at the sizes window managers and task lists ask for,
// smallest first; the list and its pictures belong to this file (made once, on the main thread).
// Null when the picture cannot be read.
GList* ProgramIconList();

// Gives the window the program's icon (its _NET_WM_ICON); nothing when the icon cannot be read.
void WearProgramIcon(GtkWindow* window);

// Makes the program's icon the one of every window made later without an icon of its own (the
// message boxes, the file and folder choosers).
void MakeProgramIconTheDefault();

}  // namespace cv::shell
