// Placing and sizing the program's windows.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace namelor {

// Moves a top-level window to the middle of the screen it is on (or of the
// primary screen).
void CenterOnScreen(QWidget* window);

// Fixes a dialog's size at its layout's size hint, but at least `client`
// and at least TitleWidth.
void FixDialogSize(QWidget* dialog, QSize client);

// The width a window needs for its whole title in the frame: the title in
// a bold face of the application's font, and room for the frame's icon and
// its three buttons.
int TitleWidth(const QWidget* window);

// A hidden control keeps its place, so the dialog keeps its size.
void KeepPlaceWhenHidden(QWidget* w);

// A window that the program's modal windows never block (the help, the
// traffic monitor): whenever one would block it, it becomes a transient
// window of that modal window, which takes it out of the block and keeps it
// stacked above the modal window.
void StayUsableUnderModalWindows(QWidget* window);

// Where a window of `size` (frame included) goes beside `caller` (its frame)
// on the screen's `area`: wholly on the screen and clear of the rectangles
// in `keepClear` (the caller's buttons); beside the caller where there is
// room, shrunk down to `minimum` when that makes room, else over the caller
// where it covers the least of it (at full size if it can, else smaller, down
// to `minimum`). Nothing clear of `keepClear` fits: full size, covering the
// least of the caller.
QRect PlaceBeside(QSize size, QSize minimum, const QRect& caller, const std::vector<QRect>& keepClear,
                  const QRect& area);

// Where a window of `size` (frame included) opens over the main window
// whose frame is `*owner` and whose status bar is `bar`, on the screen's
// `area`: wholly on the screen, clear of the bar (it carries the window's
// hints), covering the least of the main window. When the screen has no
// such place, the main window goes down to the foot of the area (its new
// frame in `*owner`, the bar with it) and the window above the bar. A
// window larger than the area is centred on it.
QRect PlaceClearOfStatusBar(QSize size, QRect* owner, QRect bar, const QRect& area);

}  // namespace namelor
