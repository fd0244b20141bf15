// Small pieces the windows build their controls from.
#pragma once

#include <QFont>
#include <QString>
#include <string>

class QFrame;
class QLabel;
class QStatusBar;
class QWidget;

namespace namelor {

// A text of the program (UTF-8) as the windows show it.
QString Utf8Text(const std::string& utf8);

// The hint of a control: its tooltip, and the status tip that the main
// window shows in its status bar while the mouse rests on the control.
void SetHint(QWidget* control, const QString& hint);

// A sunken box that groups controls, with its object name.
QFrame* Bevel(const char* name, QWidget* parent);

// A status bar of `owner` without a size grip ("StatusBar1"), holding one
// plain-text label ("StatusText") across its whole width, returned in *text.
QStatusBar* StatusBarWithText(QWidget* owner, QLabel** text);

// A font whose characters really come out of equal width, so that columns
// line up whatever fonts the machine has: the system's fixed font when the
// font system draws it fixed pitch (QFontInfo), else the first family that
// it does. Every character of `sample` must be in the font and as wide as
// a digit (e.g. Cyrillic letters for the names). `pointSize` 0 keeps the
// system's size.
QFont FixedPitchFont(const QString& sample = QString(), int pointSize = 0);

}  // namespace namelor
