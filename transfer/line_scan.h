// The scan of a line with several controllers: the probes and exchanges of
// the link-parameters search, at every network number and rate asked for,
// going on after each controller that answers. For each one found it reads
// the version word, the set mark and the two state bytes; it sends no
// password and never stops or restarts a controller. Under the traditional
// protocol each controller found is released (the request that ends every
// transfer) before the next number is probed, so that it takes the next
// characters for what they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "settings/link_settings.h"

namespace namelor {

struct ScanRange {
  std::vector<int> networks;     // in the order tried; by default 1..127
  std::vector<int> baudIndices;  // in the order tried; by default 0..6
};
ScanRange DefaultScanRange();

// "3,5,9-12": network numbers 0..127 in the order given, each once. False on
// anything else (and on an empty list).
bool ParseNetworkList(const std::string& text, std::vector<int>& out);

struct FoundController {
  int network = 0;
  int baudIndex = 0;
  std::uint16_t version = 0;  // the version word, high byte first on the line
  // The set mark, when it could be read; the set it names (the version word
  // itself for the model 10 base set, else the model number and its complement).
  std::optional<std::uint16_t> mark;
  std::optional<DeviceModel> model;
  int markStatus = 0;  // the exchange status of the mark read
  // The state bytes, when they could be read.
  std::optional<std::uint8_t> s0, s1;
  int stateStatus = 0;
  bool KeyWanted() const { return s0 && (*s0 & 0x80) != 0; }
};

// The words of a controller's state: "РАБОТА", "ОСТАНОВ", "ПЕРЕЗАПУСК" (or
// "режим 18" for the undefined value), with ", нужен ключ" when its
// electronic key is missing; "не прочитано (...)" when the state read failed.
std::string ScanStateText(const FoundController& found);
// "0 базовый", "1 минимальный", "2 расширяемый", "3 ЛОРИМ-17", or "? (метка XXXX)".
std::string ScanModelText(const FoundController& found);

class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  // About to try a number at a rate; `done` attempts of `total` are behind.
  virtual void Trying(int network, int baudIndex, int done, int total) {
    (void)network, (void)baudIndex, (void)done, (void)total;
  }
  virtual void Found(const FoundController& found) { (void)found; }
  // Asked before every attempt: true ends the scan there.
  virtual bool Cancelled() { return false; }
};

// Scans the open port. `settings` is the record the port reads: its network
// number and baud index are set for each attempt, as the search sets them.
std::vector<FoundController> ScanLine(SerialPort& port, LinkSettings& settings, const ScanRange& range,
                                      ScanProgress& progress);

// The longest a scan can run on a line where nothing answers, from the
// probes' own time-outs and the characters they send at each rate; and the
// longest one controller found adds (its version, mark and state reads and
// the release, each to its exchange's last time-out).
Nanos ScanBoundEmptyLine(const LinkSettings& settings, const ScanRange& range);
Nanos ScanBoundPerController(const LinkSettings& settings, int baudIndex);

}  // namespace namelor
