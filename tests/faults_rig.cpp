// (the rig of the fault matrix; see faults_rig.h)
#include "tests/faults_rig.h"

#include <filesystem>

namespace namelor::faults {

using clitest::ReadFile;
using clitest::WriteFile;

std::string Describe(const LinkConfig& c) {
  std::string s = "model " + std::to_string(static_cast<int>(c.model)) +
                  (c.protocol == ExchangeProtocol::Traditional ? " trad" : " ft12 crc" + std::to_string(static_cast<int>(c.crc)));
  s += " net " + std::to_string(c.net);
  if (c.twoWire) s += " two-wire";
  if (c.password) s += " password";
  if (c.loader) s += " loader";
  if (c.baudIndex != 5) s += " " + std::to_string(kBaudTable[c.baudIndex]) + " baud";
  if (c.link != LinkType::Rs232 && !c.twoWire) s += " link " + std::to_string(static_cast<int>(c.link));
  return s;
}

struct CommandRig::LinkView final : LinkDialogView {
  std::vector<std::string>& shown;
  explicit LinkView(std::vector<std::string>& s) : shown(s) {}
  bool AskYesNo(const std::string& t) override {
    shown.push_back("ask: " + t);
    return false;  // the electronic key: No
  }
  void ShowMessage(const std::string& t) override { shown.push_back("message: " + t); }
  void ShowConfirm(const std::string& t) override { shown.push_back("confirm: " + t); }
  void ShowError(const std::string& t) override { shown.push_back("error: " + t); }
  void SetStatus(const std::string& t) override {
    if (!t.empty()) shown.push_back("link status: " + t);
  }
  void SetLabel5(const std::string& t) override {
    if (!t.empty()) shown.push_back("label5: " + t);
  }
};

struct CommandRig::WindowView final : TransferView {
  std::vector<std::string>& shown;
  bool restartYes;
  WindowView(std::vector<std::string>& s, bool r) : shown(s), restartYes(r) {}
  bool AskYesNo(const std::string& t) override {
    shown.push_back("ask: " + t);
    if (t.rfind("Список названий записан раньше", 0) == 0) return true;  // overwrite: Yes
    if (t == "Перезапустить ЛОРИМ?") return restartYes;
    return false;
  }
  void ShowMessage(const std::string& t) override { shown.push_back("message: " + t); }
  void ShowConfirm(const std::string& t) override { shown.push_back("confirm: " + t); }
  void ShowError(const std::string& t) override { shown.push_back("error: " + t); }
  void SetStatus(const std::string& t) override {
    if (!t.empty()) shown.push_back("status: " + t);
  }
  void SetLabel3(const std::string& t) override {
    if (!t.empty()) shown.push_back("label3: " + t);
  }
};

CommandRig::CommandRig(const LinkConfig& config, bool write, bool restartYes)
    : config_(config), write_(write), restartYes_(restartYes) {
  const DeviceModel m = config.model;
  const std::string ext = ListFileExtension(m);
  listPath_ = dir_ / ("list." + ext);
  outPath_ = dir_ / ("read." + ext);
  cfgPath_ = dir_ / "Name.Cfg";

  ControllerConfig cc;
  cc.model = m;
  cc.networkNumber = config.net;
  cc.protocol = config.protocol;
  cc.crc = config.crc;
  cc.password = config.password;
  cc.baud = kBaudTable[config.baudIndex];
  cc.startInLoader = config.loader;
  cc.stopDelay = 300ms;
  cc.restartDelay = 500ms;
  link_.emplace(line_, cc, config.twoWire);

  // The controller holds list A; the write brings list B.
  const NameList a = clitest::Canonical(clitest::SampleList(m, 0), m);
  const NameList b = clitest::Canonical(clitest::SampleList(m, 1), m);
  const std::string area = clitest::ImageOf(a, m);
  link_->Model().SetNamesArea(std::vector<std::uint8_t>(area.begin(), area.end()));
  controllerList_ = clitest::ListFileBytes(a, m);
  listBytes_ = clitest::ListFileBytes(b, m);
  WriteFile(listPath_, listBytes_);

  LinkSettings s;
  s.PortIndex = 0;
  s.Model = static_cast<std::uint8_t>(m);
  s.Link = static_cast<std::uint8_t>(config.twoWire ? LinkType::CurrentLoopTwoWire : config.link);
  s.Protocol = static_cast<std::uint8_t>(config.protocol);
  s.Crc = static_cast<std::uint8_t>(config.crc);
  auto bytes = s.ToBytes();
  cfgBytes_.assign(bytes.begin(), bytes.end());
  WriteFile(cfgPath_, cfgBytes_);

  state_.settingsPath = cfgPath_;
  state_.settings = s;
  state_.currentModel = s.Model;
  state_.ApplyModelLayout();
  linkView_ = std::make_unique<LinkView>(shown_);
  windowView_ = std::make_unique<WindowView>(shown_, restartYes_);
  dialog_.emplace(state_, port_, *linkView_);
  transfer_.emplace(state_, port_, *windowView_);
}

CommandRig::~CommandRig() = default;

bool CommandRig::AskYesNo(const std::string& t) {
  shown_.push_back("ask: " + t);
  return false;
}

void CommandRig::ShowLinkDialog() {
  LinkParameters& d = *dialog_;
  const Nanos activated = clock_.Now();
  d.FormActivate();
  d.hexSelected = false;
  d.searchTicked = false;
  d.CheckBox1Click();
  d.edit1 = std::to_string(config_.net);
  d.Edit1Change();
  d.comboIndex = config_.baudIndex + 1;
  if (config_.password) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", *config_.password);
    d.password = hex;
  }
  d.Button1Click();
  Nanos next = activated + 1s;
  for (int ticks = 0; !d.Closed() && ticks < 3600; ++ticks) {
    const bool willClose = d.Label5() == "OK" || state_.searchCancelled;
    if (!willClose && state_.statusRetryPending != 2) {
      d.Button2Click();  // the dialog stays open: the user leaves it
      break;
    }
    clock_.AdvanceTo(next);
    next = std::max(next + 1s, clock_.Now());
    d.Timer1Timer();
  }
  d.FormClose();
}

void CommandRig::ShowTransferWindow(const std::string& caption, int helpContext) {
  (void)caption;
  (void)helpContext;
  transfer_->FormActivate();
  if (transfer_->Timer1Timer()) {
    clock_.SleepFor(500ms);
    return;
  }
  transfer_->Button1Click();  // the window stays open with its status: "Выход"
}

void CommandRig::ShowEditor(const std::string& caption, int helpContext) {
  (void)caption;
  (void)helpContext;
  if (write_) return;
  FileResult saved = SaveListFile(outPath_, state_.model(), state_.names);
  if (!saved) shown_.push_back("error: " + saved.error);
}

RunOutcome CommandRig::Run() {
  dialog_->FormCreate();
  Commands commands(state_, port_, *this);
  const Nanos start = clock_.Now();
  commands.N8Click(!write_ ? kTagRead : config_.loader ? kTagLoader : kTagWrite);
  RunOutcome o;
  o.took = clock_.Now() - start;
  o.result = state_.transferResult;
  o.selected = state_.selectedNetworkNumber;
  o.shown = shown_;
  o.listFileKept = ReadFile(listPath_) == listBytes_ && ReadFile(cfgPath_) == cfgBytes_;
  o.outputWritten = std::filesystem::exists(outPath_);
  if (o.outputWritten) o.output = ReadFile(outPath_);
  o.namesArea = link_->Model().NamesArea();
  // What the write was to put there: the list file read afresh and encoded,
  // not the image the program built.
  NameList fromFile{};
  if (LoadListFile(listPath_, fromFile)) o.writeImage = clitest::ImageOf(fromFile, config_.model);
  o.controllerList = controllerList_;
  o.answers = link_->Answers();
  o.entries = link_->Entries();
  o.hostChars = link_->HostChars();
  return o;
}

}  // namespace namelor::faults
