// (the rig of the fault matrix; see faults_rig.h)
#include "tests/faults_rig.h"

#include <filesystem>

namespace namelor::faults {

using clitest::ReadFile;
using clitest::WriteFile;

// Runs one read or write command against a simulated controller and gathers what it left into a
// RunOutcome. The constructor prepares both ends from one LinkConfig: list A goes into the
// controller's names area, list B into the list file, so a write shows as A turning into B and a
// read is checked against A's file bytes. Run then compares the files with the bytes kept at
// construction. Describe turns the same configuration into a short label for the case.
std::string Describe(const LinkConfig& c) {
  std::string s = "model " + std::to_string(static_cast<int>(c.model)) +
                  (c.protocol == ExchangeProtocol::Traditional ? " trad" : " ft12 crc" + std::to_string(static_cast<int>(c.crc)));
  s += " net " + std::to_string(c.net);
  if (c.twoWire) s += " two-wire";
  if (c.password) s += " password";
  if (c.loader) s += " loader";
  if (c.baudIndex != 5) s += " " + std::to_string(kBaudTable[c.baudIndex]) + " baud";
  // Left out for a two-wire loop, because the constructor then stores the two-wire link type in
  // place of this one.
  if (c.link != LinkType::Rs232 && !c.twoWire) s += " link " + std::to_string(static_cast<int>(c.link));
  return s;
}

namespace {

// The controller of the configuration behind a faulty line.
testing::RigOptions RigFor(const LinkConfig& config) {
  ControllerConfig cc;
  cc.networkNumber = config.net;
  cc.protocol = config.protocol;
  cc.crc = config.crc;
  cc.password = config.password;
  // The index must lie within kBaudTable. Run passes the same index to the command, so both ends
  // use one rate.
  cc.baud = kBaudTable[config.baudIndex];
  cc.startInLoader = config.loader;
  cc.stopDelay = 300ms;
  cc.restartDelay = 500ms;
  testing::RigOptions options = testing::OptionsOf(config.model, cc, config.twoWire);
  // Link() dereferences the rig's faulty line, which this option asks for.
  options.faults = true;
  return options;
}

}  // namespace

CommandRig::CommandRig(const LinkConfig& config, bool write, bool restartYes)
    : config_(config), write_(write), restartYes_(restartYes), rig_(RigFor(config)) {
  const DeviceModel m = config.model;
  const std::string ext = ListFileExtension(m);
  listPath_ = dir_ / ("list." + ext);
  outPath_ = dir_ / ("read." + ext);

  // The controller holds list A; the write brings list B.
  const NameList a = clitest::Canonical(clitest::SampleList(m, 0), m);
  const NameList b = clitest::Canonical(clitest::SampleList(m, 1), m);
  const std::string area = clitest::ImageOf(a, m);
  Link().Model().SetNamesArea(std::vector<std::uint8_t>(area.begin(), area.end()));
  controllerList_ = clitest::ListFileBytes(a, m);
  listBytes_ = clitest::ListFileBytes(b, m);
  // Written for a read too, so listFileKept has a file to compare in either case.
  WriteFile(listPath_, listBytes_);

  // The settings Name.Cfg would hold; the device is the simulated line whatever its name.
  PortAddressTable table{};
  // The defaults come first, since the lines below replace only the fields the case sets.
  DefaultSettings(settings_.settings, table);
  LinkSettings& s = settings_.settings;
  s.PortIndex = 0;
  s.Model = static_cast<std::uint8_t>(m);
  s.Link = static_cast<std::uint8_t>(config.twoWire ? LinkType::CurrentLoopTwoWire : config.link);
  s.Protocol = static_cast<std::uint8_t>(config.protocol);
  s.Crc = static_cast<std::uint8_t>(config.crc);
  settings_.device = dir_ / "tty";
}

CommandRig::~CommandRig() = default;

RunOutcome CommandRig::Run() {
  cli::Options options;
  options.command = write_ ? cli::Command::Write : cli::Command::Read;
  options.file = write_ ? listPath_ : outPath_;
  options.net = config_.net;
  options.baud = config_.baudIndex;
  options.loader = config_.loader;
  options.quiet = true;
  std::string password;
  if (config_.password) {
    char hex[8];
    // A 16-bit value gives exactly four digits, so 0x2A becomes "002A" and fits the buffer with
    // its terminator.
    std::snprintf(hex, sizeof hex, "%04X", *config_.password);
    password = hex;
  }
  RunOutcome o;
  const bool restartYes = restartYes_;
  const testing::CliRun run = testing::RunCliSession(
      rig_, options, settings_, password, [&o](const std::string& text) { o.shown.push_back(text); },
      [restartYes](const std::string& question) {
        // Searching back from position 0 can match only at the start, so the rest of this question
        // may vary; the restart question must match whole.
        if (question.rfind("Список названий записан раньше", 0) == 0) return true;  // overwrite: Yes
        if (question == "Перезапустить ЛОРИМ?") return restartYes;
        return false;  // the electronic key and anything else: No
      });
  o.exitCode = run.exitCode;
  o.took = run.took;
  o.result = run.result;
  o.selected = run.selected;
  o.listFileKept = ReadFile(listPath_) == listBytes_;
  // The constructor only names this path, so after the first run the file exists only if the
  // command made it.
  o.outputWritten = std::filesystem::exists(outPath_);
  if (o.outputWritten) o.output = ReadFile(outPath_);
  o.namesArea = Link().Model().NamesArea();
  // What the write was to put there: the list file read afresh and encoded,
  // not the image the program built.
  NameList fromFile{};
  // If the list file cannot be loaded, writeImage stays empty.
  if (LoadListFile(listPath_, fromFile)) o.writeImage = clitest::ImageOf(fromFile, config_.model);
  o.controllerList = controllerList_;
  o.answers = Link().Answers();
  o.entries = Link().Entries();
  o.hostChars = Link().HostChars();
  return o;
}

}  // namespace namelor::faults
