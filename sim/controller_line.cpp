/*
 * Turns the options for a line of several controllers into configurations and passes each host
 * character on to the models built from them. ParseSimLineOption gathers values into
 * SimLineOptions one option at a time; LineConfigs runs after the last one, since only then is the
 * list of numbers complete enough to check them against. SimControllerLine hands characters from
 * the in-process line to ControllerLine::Receive, which picks the controllers at that rate, works
 * out a ninth bit if the line carries none, and merges the answers by time.
 */
#include "sim/controller_line.h"

#include "platform/command_line.h"

#include <algorithm>
#include <iterator>

namespace namelor {

namespace {

constexpr std::uint8_t kEnq = 0x05;

// The ninth bit that makes a character an address (or a data) character
// under the controller's way of carrying it.
bool NinthFor(const ControllerConfig& config, std::uint8_t value, bool address) {
  if (!config.evenOddParity) return address;
  // For 0x05, which has two one bits, an address character gets ninth bit 0 (two ones, even) and a
  // data character gets 1 (three ones, odd).
  const bool oddOnes = __builtin_popcount(value) % 2 != 0;
  // Even parity over the nine bits marks an address character.
  return address ? oddOnes : !oddOnes;
}

}  // namespace

ControllerLine::ControllerLine(const std::vector<ControllerConfig>& configs, const ControllerFaults& faults) {
  for (const auto& c : configs) {
    // Held by pointer, so a Controller keeps its address when the vector grows and what Find
    // returns stays valid as long as the line exists.
    controllers_.push_back(std::make_unique<Controller>(c));
    controllers_.back()->Faults() = faults;
  }
}

Controller* ControllerLine::Find(std::uint8_t network) {
  for (auto& c : controllers_)
    if (c->Config().networkNumber == network) return c.get();
  return nullptr;
}

// Judges the line by the state the controllers are in before they hear the character, so it has to
// run before any of them receives it. One controller in the middle of a request is enough to make
// the character data for all.
bool ControllerLine::TakenAsAddress(std::uint8_t value, int baud) {
  bool selected = false;
  for (const auto& c : controllers_) {
    const auto& config = c->Config();
    if (config.baud != baud) continue;
    // One that has fallen silent takes no part; one in its loader only while it is inside a frame.
    const auto& faults = c->Faults();
    // A negative silentAfterRequests means no limit; 0 makes the controller silent from the start.
    if (faults.silent || (faults.silentAfterRequests >= 0 && c->RequestsReceived() >= faults.silentAfterRequests))
      continue;
    if (c->InLoader()) {
      if (!c->BetweenRequests()) return false;
      // Between its frames a controller in its loader neither blocks an address nor counts as
      // selected.
      continue;
    }
    // Number 0 and the other protocols have no say here, because their state tells nothing about
    // the host's use of the address bit.
    if (config.networkNumber == 0 || config.protocol != ExchangeProtocol::Traditional) continue;
    if (!c->BetweenRequests()) return false;
    selected = selected || c->Selected();
  }
  // With a controller selected and all between requests, 0x05 is ENQ and so data; with none
  // selected the same value is the address of number 5.
  return !(value == kEnq && selected);
}

std::vector<Transmission> ControllerLine::Receive(std::uint8_t value, int baud, std::optional<bool> ninth, Nanos at) {
  std::optional<bool> address;
  // Decided once, ahead of the loop: the first controller's Receive may change its state, and the
  // later ones must still get the same verdict.
  if (!ninth) address = TakenAsAddress(value, baud);
  std::vector<Transmission> out;
  for (auto& c : controllers_) {
    const auto& config = c->Config();
    // Its UART runs at one rate: a character at another rate is not heard.
    if (config.baud != baud) continue;
    std::optional<bool> bit = ninth;
    // `address` is set exactly when `ninth` is missing, so the dereference holds. A controller
    // with number 0 gets no bit at all on such a line.
    if (!ninth && config.networkNumber != 0) bit = NinthFor(config, value, *address);
    auto answers = c->Receive(value, bit, at);
    out.insert(out.end(), std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
  }
  // Answers were collected controller by controller; the stable sort puts them in time order and
  // leaves those with equal times in the order of the controllers.
  std::stable_sort(out.begin(), out.end(), [](const Transmission& a, const Transmission& b) { return a.at < b.at; });
  return out;
}

// ---------------------------------------------------------------- in-process line

SimControllerLine::SimControllerLine(SimLine& line, const std::vector<ControllerConfig>& configs,
                                     const ControllerFaults& faults)
    : line_(line), controllers_(configs, faults) {
  line_.AttachPeer(this);
  line_.SetPeerBaud(0);  // each controller picks the characters at its own rate
  line_.SetEcho(false);
}

// The line holds a plain pointer to this peer, so it must be detached here, and the SimLine has to
// outlive this object.
SimControllerLine::~SimControllerLine() { line_.AttachPeer(nullptr); }

void SimControllerLine::OnChar(SimLine& line, const WireChar& c, Nanos at) {
  // Answers go out at the rate they were asked at, as data characters.
  for (auto& t : controllers_.Receive(c.value, c.baud, c.ninth, at)) line.PeerSend(t.bytes, t.at, false);
}

// ---------------------------------------------------------------- lorim-sim's options

int ParseSimLineOption(const std::vector<std::string>& args, std::size_t& i, SimLineOptions& line,
                       std::string& error) {
  std::string name = args[i];
  std::optional<std::string> inlineValue;
  // Only the first '=' splits, so "--net=3,5" becomes the name "--net" and the value "3,5", and a
  // later '=' stays in the value.
  if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
    inlineValue = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  const bool perController = name == "--model" || name == "--version" || name == "--password" ||
                             name == "--baud" || name == "--silent-after";
  if (name != "--net" && !perController) return 0;
  if (!inlineValue && i + 1 >= args.size()) return 0;  // the caller reports the missing value
  const std::string value = inlineValue ? *inlineValue : args[i + 1];
  if (name == "--net") {
    // A single number, as in "--net 5", is left to the caller; "3,5" and "9-12" are taken here.
    if (value.find_first_of(",-") == std::string::npos) return 0;
    if (!ParseNetworkList(value, line.networks)) {
      error = "--net takes a network number 0..127 or a list such as 3,5,9-12";
      return -1;
    }
  } else {
    const std::size_t colon = value.find(':');
    // Without a colon the value is meant for the base configuration, which the caller parses.
    if (colon == std::string::npos) return 0;
    const auto net = WholeNumber(value.substr(0, colon), 0, 127);
    if (!net) {
      error = name + " NET:VALUE takes a network number 0..127 before the colon";
      return -1;
    }
    const std::string text = value.substr(colon + 1);
    const int n = static_cast<int>(*net);
    if (name == "--model") {
      const auto v = WholeNumber(text, 0, 3);
      // The assignment binds tighter than the comma, so this stores the message and then returns
      // -1.
      if (!v) return error = "--model NET:M takes M 0..3", -1;
      // Giving the same option twice for one number keeps the later value.
      line.models[n] = static_cast<DeviceModel>(*v);
    } else if (name == "--version") {
      const auto v = WholeNumber(text, 0, 0xFFFF, 16);
      if (!v) return error = "--version NET:HEX takes up to four hexadecimal digits", -1;
      line.versions[n] = static_cast<std::uint16_t>(*v);
    } else if (name == "--password") {
      const auto v = WholeNumber(text, 0, 0xFFFF, 16);
      if (!v) return error = "--password NET:HEX takes up to four hexadecimal digits", -1;
      line.passwords[n] = static_cast<std::uint16_t>(*v);
    } else if (name == "--baud") {
      const auto v = WholeNumber(text, 300, 19200);
      // The range alone would let 1000 through, so the rate must also be in the table; the empty
      // result is tested first because the search dereferences it.
      if (!v || std::find(std::begin(kBaudTable), std::end(kBaudTable), *v) == std::end(kBaudTable))
        return error = "--baud NET:RATE takes 300, 600, 1200, 2400, 4800, 9600 or 19200", -1;
      line.bauds[n] = static_cast<int>(*v);
    } else {
      const auto v = WholeNumber(text, 0, 1000000);
      if (!v) return error = "--silent-after NET:N takes a number", -1;
      line.silentAfter[n] = static_cast<int>(*v);
    }
  }
  // For "--baud" "5:9600" `i` moves on to the value; with "--baud=5:9600" it already stands on the
  // last argument.
  if (!inlineValue) ++i;
  return 1;
}

std::optional<std::vector<ControllerConfig>> LineConfigs(const ControllerConfig& base, const SimLineOptions& line,
                                                         std::string& error) {
  std::vector<int> networks = line.networks;
  if (networks.empty()) networks.push_back(base.networkNumber);
  // Generic because the maps differ in their value type; only the keys are looked at.
  auto check = [&](const auto& values, const char* option) {
    for (const auto& [net, value] : values) {
      (void)value;
      if (std::find(networks.begin(), networks.end(), net) == networks.end()) {
        error = std::string(option) + " " + std::to_string(net) + ":...: no controller with network number " +
                std::to_string(net) + " on the line (--net)";
        return false;
      }
    }
    return true;
  };
  if (!check(line.models, "--model") || !check(line.versions, "--version") ||
      !check(line.passwords, "--password") || !check(line.bauds, "--baud") ||
      !check(line.silentAfter, "--silent-after"))
    return std::nullopt;
  std::vector<ControllerConfig> configs;
  for (int net : networks) {
    // Each controller starts as a full copy of `base`. With base rate 9600, numbers 3 and 5 and
    // "--baud 5:1200", number 3 keeps 9600 and number 5 gets 1200.
    ControllerConfig c = base;
    c.networkNumber = static_cast<std::uint8_t>(net);
    if (auto m = line.models.find(net); m != line.models.end()) c.model = m->second;
    if (auto v = line.versions.find(net); v != line.versions.end()) c.version = v->second;
    if (auto p = line.passwords.find(net); p != line.passwords.end()) c.password = p->second;
    if (auto b = line.bauds.find(net); b != line.bauds.end()) c.baud = b->second;
    configs.push_back(c);
  }
  return configs;
}

}  // namespace namelor
