// Several controllers on one line (an RS-485 bus, a current loop with network
// numbers): each listens at its own rate and network number, every character
// the host sends reaches all of them, and each answers only what is meant for
// it: its address character (ninth bit 1) under the traditional protocol, a
// frame with its number in the address field under FT1.2.
//
// On a line that carries the ninth bit (the in-process line) every controller
// decides by that bit, as on a wire. A pseudo-terminal carries none: there the
// line decides for all of them at once, the way the host uses the bit. A
// character that arrives while every addressed controller at that rate is
// between requests is an address character, unless it is ENQ (0x05) and one
// of them is selected; every other character is data. While one of them is in
// its loader and inside one of its frames, everything is data to the others;
// one that has fallen silent takes no part. A consequence: on a pty a
// probe of number 5 sent while another controller is still selected reads as
// ENQ to that one (the program releases a controller before it moves on).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/sim_line.h"
#include "sim/controller.h"
#include "transfer/line_scan.h"

namespace namelor {

class ControllerLine {
 public:
  // One controller per configuration; the numbers must differ.
  ControllerLine(const std::vector<ControllerConfig>& configs, const ControllerFaults& faults = {});

  std::size_t Size() const { return controllers_.size(); }
  Controller& At(std::size_t i) { return *controllers_[i]; }
  const Controller& At(std::size_t i) const { return *controllers_[i]; }
  // The controller at a network number; nullptr when there is none.
  Controller* Find(std::uint8_t network);

  // A character from the host, sent at `baud`, has fully arrived at `at`.
  // `ninth` as on the wire, nullopt on a line without one. Returns the
  // answers of every controller that heard it, in order.
  std::vector<Transmission> Receive(std::uint8_t value, int baud, std::optional<bool> ninth, Nanos at);

 private:
  // On a line without the ninth bit: whether the host meant this character as an address.
  bool TakenAsAddress(std::uint8_t value, int baud);

  std::vector<std::unique_ptr<Controller>> controllers_;
};

// The in-process line's far side: a ControllerLine hearing every rate.
class SimControllerLine final : public SimPeer {
 public:
  SimControllerLine(SimLine& line, const std::vector<ControllerConfig>& configs, const ControllerFaults& faults = {});
  ~SimControllerLine() override;
  SimControllerLine(const SimControllerLine&) = delete;
  SimControllerLine& operator=(const SimControllerLine&) = delete;

  ControllerLine& Controllers() { return controllers_; }
  void OnChar(SimLine& line, const WireChar& c, Nanos at) override;

 private:
  SimLine& line_;
  ControllerLine controllers_;
};

// lorim-sim's options for a line of several controllers: the numbers of
// --net 3,5,9-12 and the values given per controller as NET:VALUE.
struct SimLineOptions {
  std::vector<int> networks;
  std::map<int, DeviceModel> models;
  std::map<int, std::uint16_t> versions;
  std::map<int, std::uint16_t> passwords;
  std::map<int, int> bauds;
  std::map<int, int> silentAfter;  // --silent-after NET:N
  bool Any() const {
    return !networks.empty() || !models.empty() || !versions.empty() || !passwords.empty() || !bauds.empty() ||
           !silentAfter.empty();
  }
};

// Takes the line's forms of lorim-sim's options: --net with a list, and
// --model, --version, --password, --baud, --silent-after with NET:VALUE. Returns
// 0 when the option is not one of these forms (the caller parses it), 1 when
// taken (`i` then points at its last argument), -1 on an error (`error` says why).
int ParseSimLineOption(const std::vector<std::string>& args, std::size_t& i, SimLineOptions& line,
                       std::string& error);

// The controllers of the line: `base` for each number of the list, with the
// values given for it. A value given for a number not on the list is an
// error; with no list, the line is the one number of `base`.
std::optional<std::vector<ControllerConfig>> LineConfigs(const ControllerConfig& base, const SimLineOptions& line,
                                                         std::string& error);

}  // namespace namelor
