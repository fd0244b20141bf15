// Placing and sizing the program's windows.
#pragma once

#include <QSize>

class QWidget;

namespace namelor {

// Moves a top-level window to the middle of the screen it is on (or of the
// primary screen).
void CenterOnScreen(QWidget* window);

// Fixes a dialog's size at its layout's size hint, but at least `client`.
void FixDialogSize(QWidget* dialog, QSize client);

// A hidden control keeps its place, so the dialog keeps its size.
void KeepPlaceWhenHidden(QWidget* w);

}  // namespace namelor
