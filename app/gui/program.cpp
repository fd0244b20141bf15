/*
 * Builds the program's object graph in one constructor. The member list creates the objects around
 * one shared state; the body then loads the port assignments and links windows, port and monitor
 * by pointers and callbacks. These links are made after all members exist, because fm1 is built
 * before the windows it is given.
 */
#include "app/gui/program.h"

#include <utility>

#include "platform/user_dirs.h"

namespace namelor {

// Members are built in the header's order, so state, hooks and clock exist before port takes them.
// Destruction runs backwards: monitorWindow goes before its parent fm1 could delete it, and before
// monitor, whose sink its destructor clears.
Program::Program(GuiServices services, std::string programDir, EnvLookup env)
    : hooks(services.boxes),
      port(serial, clock, state.settings, state.portAddresses, hooks, env),
      monitor(state.settings),
      fm1(state, services, std::move(programDir)),
      fm2(state, services.boxes, &fm1),
      fm3(state, &fm1),
      editor(fm3),
      fm4(state, port, services.boxes, &fm1),
      fm5(state, port, services.boxes, &fm1),
      ftip(state, services.boxes, &fm1),
      about(&fm1),
      pn22(state, &fm1),
      monitorWindow(monitor, services.boxes, &fm1),
      lineScan(state, port, services.boxes, &fm1) {
  port.SetTap(&monitor);
  // Name.Cfg: in the current directory, or the user's own where the
  // program's folder cannot be written.
  state.settingsPath = SettingsFilePath(state.programDir, env);
  // The user's devices for Com1..Com4.
  state.portAssignmentsPath = PortAssignmentsPath(env);
  // With no path nothing is loaded and portAssignments stays as it was.
  if (!state.portAssignmentsPath.empty()) state.portAssignments = LoadPortAssignments(state.portAssignmentsPath);
  port.SetAssignments(&state.portAssignments);
  fm2.SetPortSources([] { return FindSerialPorts(); }, env);
  // The callbacks capture boxes and help by reference, so both objects must outlive the windows'
  // use of them.
  MessageBoxes& boxes = services.boxes;
  HelpService& help = services.help;
  fm3.askYesNo = [&boxes, this](const QString& text) { return boxes.AskYesNo(&fm3, text); };
  fm3.showError = [&boxes, this](const QString& text) { boxes.Error(&fm3, text); };
  fm3.askSaveChanges = [&boxes, this](const QString& text) { return boxes.AskYesNoCancel(&fm3, text); };
  fm3.listFolder = [this] { return fm1.ListFolder(); };
  monitorWindow.startFolder = [this] { return fm1.ListFolder(); };
  fm3.listFileUsed = [this](const QString& path) { fm1.RememberListFile(path); };
  QObject::connect(&fm3, &ListEditorWindow::helpRequested, &fm3, [&help](int context) { help.ShowTopic(context); });

  fm1.SetDialogs(&fm2, &ftip, &about);
  fm1.SetListEditor(&editor);
  fm1.SetTransferWindows(&fm5, &fm4);
  fm1.SetSerialPort(port);
  fm1.SetMonitorWindow(&monitorWindow);
  fm1.SetLineScanWindow(&lineScan);
  // A controller chosen on the line is the manual number and rate of the next command.
  lineScan.onChosen = [this](int network, int baudIndex) { PresetLinkDialog(state, fm5, network, baudIndex); };
  ftip.SetApplyModel([this] { fm1.ApplyModel(); });
  ftip.SetPortAddressDialog(&pn22);
}

}  // namespace namelor
