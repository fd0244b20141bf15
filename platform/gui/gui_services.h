// What the windows ask of the user and of the desktop besides themselves:
// message boxes, file dialogs and help. main() passes the real ones, the
// tests their own answers.
#pragma once

#include "platform/gui/file_dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/message_boxes.h"

namespace namelor {

struct GuiServices {
  MessageBoxes& boxes;
  FileDialogs& files;
  HelpService& help;
};

}  // namespace namelor
