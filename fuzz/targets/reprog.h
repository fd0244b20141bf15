// The reprogramming exchange's answer handling: ReprogExchange with a
// command, an optional data frame and an optional execution byte against a
// far side that answers from the input, on any stored link type and model.
//
// Input: command K, flags (bit 0 data frame, bit 1 execution byte, bit 7
// echo), link type, model, frame length and its bytes; then the answer
// script (ScriptedDevice).
#pragma once

#include "state/app_state.h"
#include "fuzz/targets/scripted_device.h"
#include "link/serial_port.h"
#include "platform/hex.h"
#include "transfer/reprog.h"
#include "transfer/views.h"

namespace namelor::fuzz {

struct CountingView : MessageView {
  std::vector<std::string> errors;
  int messageRuns = 0;
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void PollStop() override { ++messageRuns; }
  bool AskYesNo(const std::string&) override { return false; }
};

inline void RunReprog(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const std::uint8_t k = in.Byte();
  const std::uint8_t flags = in.Byte();
  AppState state;
  state.settings.Link = in.Byte();
  state.currentModel = in.Byte();
  const auto frameBytes = in.Take(in.Byte());
  const bool withFrame = flags & 1;
  const bool confirm = flags & 2;
  const DataFrame frame{frameBytes, in.Byte(), in.Byte()};

  VirtualClock clock;
  InputReader script = in;
  ScriptedDevice device(clock, script, (flags & 0x80) != 0);
  CountingView view;
  SerialPort port(device, clock, state.settings, state.portAddresses, view, NoEnvironment);
  if (!port.OpenPort("Com1", state.settings.BaudIndex, 0)) {
    report.Check(false, "the port did not open");
    return;
  }
  const int result = ReprogExchange(port, state, view, k, withFrame ? &frame : nullptr, confirm);
  const std::string at = "command " + Hex2(k) + (withFrame ? " with data" : "") +
                         (confirm ? " and execution" : "") + ", result " + std::to_string(result) + ": ";

  report.Check(result == ReprogOk || result == ReprogNoAck || result == ReprogChecksum ||
                   result == ReprogNoExecution || result == ReprogExecutionError,
               at + "not a result of the exchange");
  report.Check(withFrame || !(result == ReprogChecksum && view.errors.size() == 1 &&
                              view.errors[0].find("данных") != std::string::npos),
               at + "a data-frame failure without a data frame");
  report.Check(confirm || (result != ReprogNoExecution && result != ReprogExecutionError),
               at + "an execution failure without an execution byte");
  // Only the fifth failed attempt is shown, once.
  report.Check(view.errors.size() == (result == ReprogOk ? 0u : 1u),
               at + std::to_string(view.errors.size()) + " messages shown");
  if (view.errors.size() == 1) {
    const std::string& e = view.errors[0];
    auto startsWith = [&](const std::string& prefix) { return e.rfind(prefix, 0) == 0; };
    bool fits = false;
    switch (result) {
      case ReprogNoAck: fits = startsWith("Нет подтверждения о приеме команды  " + Hex2(k)); break;
      case ReprogChecksum:
        fits = startsWith("Несовпадение контрольной суммы при передаче команды " + Hex2(k)) ||
               (withFrame && startsWith("Несовпадение контрольной суммы при передаче данных по адресу  " +
                                        Hex2(frame.addressHigh) + Hex2(frame.addressLow)));
        break;
      case ReprogNoExecution: fits = startsWith("Нет подтверждения о выполнении команды репрограммации " + Hex2(k)); break;
      case ReprogExecutionError:
        fits = e.size() > 6 && e.substr(e.size() - 6, 3) == "  (" && e.substr(e.size() - 3) != "00)";
        break;
      default: break;
    }
    report.Check(fits, at + "message \"" + e + "\"");
  }

  // Each attempt sends the command K, 256 - K, then the frame when the
  // command was taken; a failed exchange made five attempts.
  const std::vector<std::uint8_t> command = {k, static_cast<std::uint8_t>(256 - k)};
  const std::vector<std::uint8_t> frameSent(frameBytes.begin(), frameBytes.end());
  const auto& calls = device.WriteCalls();
  int attempts = 0;
  bool wellFormed = true;
  for (std::size_t i = 0; i < calls.size() && wellFormed; ++i) {
    wellFormed = calls[i] == command;
    ++attempts;
    if (withFrame && i + 1 < calls.size() && calls[i + 1] != command) {
      ++i;
      wellFormed = calls[i] == frameSent;
    }
  }
  const std::vector<std::uint8_t>& sent = device.Written();
  // (A frame equal to the command cannot be told from the next attempt.)
  const bool countable = !(withFrame && frameSent == command);
  report.Check(!countable || wellFormed, at + "sent " + HexOf(sent));
  report.Check(!countable || (result == ReprogOk ? attempts >= 1 && attempts <= 5 : attempts == 5),
               at + std::to_string(attempts) + " attempts");

  // Bounded: every read waits at most 2 s for a byte scheduled by then; an
  // attempt reads at most three answer bytes and ends an echo skip with at
  // most one empty read.
  const Nanos bound = std::max(device.LastArrival(), Nanos(0)) +
                      5 * (4 * std::chrono::seconds(2) + std::chrono::milliseconds(20));
  report.Check(clock.Now() <= bound, at + "took " + std::to_string(clock.Now().count() / 1000000) + " ms");

  // The text of any execution byte names the byte.
  const std::uint8_t exec = frame.addressHigh;
  const std::string text = ExecutionErrorText(exec);
  report.Check(text.size() > 6 && text.substr(text.size() - 6) == "  (" + Hex2(exec) + ")",
               "execution error text \"" + text + "\"");
}

}  // namespace namelor::fuzz
