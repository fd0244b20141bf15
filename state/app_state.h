// The program-wide state: one instance, owned by the application (the
// windows' main, the command line, a test) and passed by reference.
#pragma once

#include <cstdint>
#include <string>

#include "names/image_codec.h"
#include "names/list_files.h"
#include "names/name_list.h"
#include "settings/link_settings.h"
#include "settings/port_assignments.h"

namespace namelor {

enum class ControllerMode : std::uint8_t { Running = 0, Stopped = 1, Restarting = 2 };

struct AppState {
  // Settings (Name.Cfg) and the port table consulted for RS-485 lines.
  LinkSettings settings;
  PortAddressTable portAddresses = kDefaultPortAddresses;
  // Where Name.Cfg lives: the current working directory.
  std::string settingsPath = "Name.Cfg";
  // The devices the user assigned to Com1..Com4 and the per-user file they
  // are kept in (empty: not kept).
  PortAssignments portAssignments;
  std::string portAssignmentsPath;

  // The model the program works with, as stored (a foreign file can hold any
  // byte), and the constants of the model applied last.
  std::uint8_t currentModel = static_cast<std::uint8_t>(DeviceModel::Model10Extensible);
  ModelLayout layout = *ModelLayoutFor(2);

  bool serviceMode = false;
  bool listFromFile = false;  // the list comes from the chosen file; for a transfer: a write
  bool loaderMode = false;
  bool verifyAfterWrite = false;  // a write reads the names area back and compares it (a per-user choice)
  std::string programDir;     // the executable's folder, with a trailing '/'
  std::string chosenListFile; // the path chosen in the main window's open dialog

  NameList names;
  DeviceImage writeImage;
  DeviceImage readImage;
  ReferenceTable reference;
  bool referenceLoaded = false;

  // Results of the link-parameters dialog and the transfer window.
  std::uint8_t selectedNetworkNumber = 255;  // 255 = no link
  int transferResult = 0;
  ControllerMode controllerMode = ControllerMode::Running;
  bool searchCancelled = false;
  int statusRetryPending = 0;

  DeviceModel model() const { return static_cast<DeviceModel>(currentModel); }

  // ApplyModel's part that is not a window: the constants of the model in
  // force. A value outside 0..3 keeps the previous ones; returns whether the
  // model is known.
  bool ApplyModelLayout() {
    auto l = ModelLayoutFor(currentModel);
    if (!l) return false;
    layout = *l;
    return true;
  }
};

}  // namespace namelor
