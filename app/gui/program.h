// The whole program below its start-up guard: the program-wide state, the
// one serial port with its clock and hooks, and the eight windows, made once
// in their order and wired to each other, and the traffic monitor.
#pragma once

#include <string>

#include "state/app_state.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_ui_hooks.h"
#include "app/gui/traffic_window.h"
#include "link/port_device.h"
#include "link/serial_port.h"
#include "link/traffic_monitor.h"
#include "names/gui/list_editor_window.h"
#include "platform/clock.h"
#include "platform/gui/gui_services.h"
#include "resources/gui/about_box.h"
#include "settings/gui/port_address_dialog.h"
#include "settings/gui/configuration_dialog.h"
#include "settings/gui/port_dialog.h"
#include "transfer/gui/link_dialog.h"
#include "transfer/gui/line_scan_window.h"
#include "transfer/gui/transfer_window.h"

namespace namelor {

class Program {
 public:
  // `env` maps "Com1".."Com4" to devices (NAMELOR_COM1.. in the process environment).
  Program(GuiServices services, std::string programDir, EnvLookup env = ProcessEnv);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  AppState state;
  QtUiHooks hooks;
  SteadyClock steadyClock;
  // The port's clock: its sleeps let the windows' messages run.
  WaitingClock clock{steadyClock, hooks};
  PortDevice serial;  // a local device or a network port, by the name Com1..Com4 maps to
  SerialPort port;
  // Watches every byte of the port for the whole run; its window is opened
  // from the main window's menu in service mode.
  TrafficMonitor monitor;

  // The windows in their order: main window, serial port, list editor,
  // transfer window, link parameters, configuration, about box, port addresses.
  MainWindow fm1;
  PortDialog fm2;
  ListEditorWindow fm3;
  ListEditorOf<ListEditorWindow> editor;
  TransferWindow fm4;
  LinkDialog fm5;
  ConfigurationDialog ftip;
  AboutBox about;
  PortAddressDialog pn22;
  TrafficWindow monitorWindow;
  LineScanWindow lineScan;  // "Контроллеры на линии…"
};

}  // namespace namelor
