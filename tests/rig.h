// The tests' rig: the program's SerialPort on the rig's line (tests/rig_line.h:
// a simulated line with a virtual clock, a recording device, and the far end
// the options choose), the program-wide state it works with, the port's
// message hooks, and the transfer views that record what they were shown.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/ui_hooks.h"
#include "state/app_state.h"
#include "tests/recording_views.h"
#include "tests/rig_line.h"
#include "transfer/link_parameters.h"
#include "transfer/transfer.h"

namespace namelor::testing {

// The port's own message boxes (e.g. the open failure) and the points
// between steps where the procedures take a stop; `onPollStop` runs at each.
struct RecordingHooks : UiHooks {
  std::vector<std::string> errors;
  int messageRuns = 0;
  std::function<void()> onPollStop;
  void PollStop() override {
    ++messageRuns;
    if (onPollStop) onPollStop();
  }
  void ShowError(const std::string& utf8) override { errors.push_back(utf8); }
};

struct Rig : RigLine {
  AppState state;
  RecordingHooks hooks;
  SerialPort port;
  RecordingTransferView transferView;
  RecordingLinkView linkView;

  explicit Rig(const RigOptions& options = {})
      : RigLine(options), port(device, clock, state.settings, state.portAddresses, hooks, options.env) {
    state.settings.Link = static_cast<std::uint8_t>(options.twoWire ? LinkType::CurrentLoopTwoWire : options.link);
    if (!options.model) return;
    state.currentModel = static_cast<std::uint8_t>(*options.model);
    state.settings.Model = state.currentModel;
    state.settings.Protocol = static_cast<std::uint8_t>(options.controller.protocol);
    state.settings.Crc = static_cast<std::uint8_t>(options.controller.crc);
    state.ApplyModelLayout();
  }
  // The short forms: a bare line of a link type; a controller of the model at the far end.
  explicit Rig(LinkType link) : Rig(OptionsOf(link)) {}
  explicit Rig(DeviceModel model, ControllerConfig config = {}, bool twoWire = false)
      : Rig(OptionsOf(model, std::move(config), twoWire)) {}

  bool Open(int baudIndex = 5, int addressBit = 1) { return port.OpenPort("Com1", baudIndex, addressBit); }

  // The link-parameters dialog as the commands show it: created once,
  // activated, set up by the user (`setup`), "Подбор" pressed, then the
  // timer ticks every second until the dialog closes. False when no link.
  bool RunLinkDialog(const std::function<void(LinkParameters&)>& setup = {}) {
    LinkParameters dialog(state, port, linkView);
    dialog.FormCreate();
    dialog.FormActivate();
    if (setup) setup(dialog);
    dialog.SearchClicked();
    for (int ticks = 0; !dialog.OnTimer(); ++ticks) {
      if (ticks > 3600) return false;  // an hour of virtual time: the dialog would stay open
      clock.SleepFor(std::chrono::seconds(1));
    }
    dialog.FormClose();
    return state.selectedNetworkNumber != 255;
  }

  // Opens the port at 9600 baud and runs the link search with the dialog's defaults.
  bool Connect(const std::string& password = "") {
    port.OpenPort("Com1", 5, 1);
    return RunLinkDialog([&](LinkParameters& d) { d.password = password; });
  }

  int Run(bool write) {
    state.listFromFile = write;
    Transfer transfer(state, port, transferView);
    transfer.FormActivate();
    return state.transferResult;
  }
};

}  // namespace namelor::testing
