// The transfer window's procedures: the dispatcher RunTransfer, the control
// of the controller (state, stop, restart, reprogramming buffer, release) and
// the four procedures that read and write the names area.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "state/app_state.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "transfer/views.h"

namespace namelor {

// The text shown after "Режим: ".
const char* ControllerModeText(ControllerMode mode);

// The status line after a write that did not end as written: how much of
// the list reached the controller (`written` of `blocks` data blocks
// acknowledged; `started`: data frames were sent; `code`: the write's
// outcome) and the mode the controller was left in.
std::string WriteStoppedText(int code, bool started, int written, int blocks, const AppState& state, bool portGone);

// The whole account of such a write for the user: how much of the list was
// written, the mode the controller was last seen in, the cause (`portGone`:
// the port's text, else the write's outcome) and what to do next.
std::string WriteStoppedMessage(int code, bool started, int written, int blocks, const AppState& state,
                                const std::string& portGone);

// Sends ReleaseController when the protocol is traditional and the selected
// network number is 1..127; otherwise sends nothing. The status is not kept.
void SendRelease(SerialPort& port, const AppState& state);

class Transfer {
 public:
  Transfer(AppState& state, SerialPort& port, TransferView& view)
      : state_(state), port_(port), view_(view) {}

  // FormActivate: runs one transfer (the window shows "Повтор" in service mode).
  void FormActivate() { RunTransfer(); }
  // The dispatcher; its outcome is in state.transferResult (kListRead, kListWritten or a failure).
  void RunTransfer();
  // Button2 "Повтор": a new run, service mode only; no effect during a run.
  void RepeatClicked();
  // Button1 "Выход": the goodbye request; the window then closes.
  void ExitClicked();
  // FormClose: hides the write gauge with its heading and frame, sets both
  // gauges to 0 and empties the status bar.
  void FormClose();
  // Timer1 (500 ms): true when the window should close now.
  bool OnTimer() const;
  bool Running() const { return running_; }

  // Controller control.
  int TestState(std::uint8_t mask, std::uint8_t expected, int index);
  void WaitForMode(std::uint8_t expected);
  // Each step returns its outcome: 0 to go on, a status code, kListRead or kListWritten.
  int EnsureStopped();
  void OfferRestart();
  int BufferRequest(std::uint8_t x);
  void SendRelease() { namelor::SendRelease(port_, state_); }

  // Names area.
  int ReadNamesBase();
  void ReleaseAfterCompleted();
  int WriteNamesBase();
  int ReadNamesPaged();
  int WriteNamesPaged();
  // The finishing command K of a write, and the read-back that confirms it
  // when asked for or when its acknowledgement did not come. Returns the
  // code for TransferResult.
  int FinishWrite(std::uint8_t k);
  // Puts WriteStoppedText into the status bar after a failed write, and
  // hands WriteStoppedMessage to the view.
  void ShowWriteStopped(int code, bool started, int written);

 private:
  ExchangeStatus Request(const RequestDescriptor& request, std::size_t expected);
  bool WriteMode() const { return state_.listFromFile; }
  int Blocks() const { return state_.layout.TransferBlocks(); }
  void Sleep(int ms);

  AppState& state_;
  SerialPort& port_;
  TransferView& view_;
  bool running_ = false;
  bool writeStopShown_ = false;  // this run's failure was told with the write's account
  std::array<std::uint8_t, kRequestBufferSize> reply_{};
};

}  // namespace namelor
