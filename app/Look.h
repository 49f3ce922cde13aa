#pragma once

class QApplication;
class QFont;
class QIcon;

// The program's one built-in look: a style sheet of our own over the Fusion style, and the
// fonts the windows name, falling back to a CJK font that Debian ships.
void ApplyVostrelLook(QApplication& app);
// The dialog font: "微软雅黑" at 12 pixels, or its fallback.
QFont VostrelDialogFont();
// The toolbar's ten 24 by 24 pictures (app/toolbar/*.svg); index as the toolbar's image list.
QIcon ToolbarImage(int index);
// The application's icon (window, tray): the same pictures as the icon the install puts into
// the icon theme (packaging/icons).
QIcon VostrelAppIcon();
