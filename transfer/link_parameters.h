// The link-parameters dialog's procedures: the search for the controller's
// network number and baud rate, the status check with the electronic-key
// question, the password, and the version and set check against the model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "transfer/views.h"

namespace namelor {

// The digits of a field in base 10 or 16 ('A'..'F' count in either base;
// other characters are skipped). The value wraps like a 32-bit signed
// integer; `overflow` tells that the digits went beyond what one holds.
struct ParsedNumber {
  std::int32_t value = 0;
  bool overflow = false;
};
ParsedNumber ParseNumber(const std::string& field, int base);

// The items of the rate list: "Подбор", then the seven rates.
const std::array<const char*, 8>& BaudItems();

class LinkParameters {
 public:
  LinkParameters(AppState& state, SerialPort& port, LinkDialogView& view)
      : state_(state), port_(port), view_(view) {}

  // The dialog's controls as the user set them.
  bool searchTicked = true;  // CheckBox1 " Подбор сетевого номера"
  bool hexSelected = false;  // RadioGroup1: "Hex" (true) or "Dec"
  std::string edit1;         // network number
  std::string password;      // Edit2, hexadecimal
  int comboIndex = 0;        // Combobox1
  // The rate item the next activation shows instead of "Подбор", once (a
  // controller chosen from the scan of the line).
  std::optional<int> nextComboIndex;

  void FormCreate();
  void FormActivate();
  void FormClose();
  void CheckBox1Click();
  // Edit1Change: runs ReadNetworkNumberField.
  void Edit1Change() { ReadNetworkNumberField(); }
  // The key filter of both fields (tag 1: Edit1, tag 2: password); false drops the key.
  bool Edit1KeyPress(int tag, char32_t key);
  void SearchClicked();
  void ExitClicked();
  // Timer1 (1000 ms); true when the dialog closes now.
  bool OnTimer();
  bool Closed() const { return closed_; }
  // The outcome is known and the dialog closes at its next tick: the link was
  // established (the password accepted; the version check then ran) or the
  // search was given up. While the key is awaited, each tick checks the status again.
  bool Finished() const { return established_ || state_.searchCancelled; }
  bool KeyAwaited() const { return state_.statusRetryPending == 2; }

  bool ReadNetworkNumberField();
  void ShowNetworkNumber();
  void CheckDeviceStatus();
  void SendPassword();
  void CheckVersion();

  const std::string& LinkResult() const { return linkResult_; }

 private:
  ExchangeStatus Request(const RequestDescriptor& request, std::size_t expected,
                         std::array<std::uint8_t, kRequestBufferSize>& into);
  void ShowLinkResult(const std::string& text);
  void Close();
  // The search was given up: by "Выход" (searchCancelled) or by a stop of
  // the port's waits from the window, which counts as the same.
  bool Cancelled();

  AppState& state_;
  SerialPort& port_;
  LinkDialogView& view_;
  std::string linkResult_;
  bool closed_ = false;
  bool established_ = false;
  std::array<std::uint8_t, kRequestBufferSize> reply_{};
  std::array<std::uint8_t, kRequestBufferSize> version_{};
};

}  // namespace namelor
