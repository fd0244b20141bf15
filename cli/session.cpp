#include "cli/session.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "names/list_files.h"
#include "platform/file_io.h"
#include "platform/program_dir.h"
#include "platform/serial_ports.h"
#include "settings/config_dialogs.h"

namespace namelor::cli {

namespace {

using namespace std::chrono_literals;

const char* const kLinkCaption = "Параметры связи";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "Com1".."Com4" in any letter case: the index 0..3.
std::optional<int> ComIndex(const std::string& name) {
  if (name.size() != 4) return std::nullopt;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  if (lower(name[0]) != 'c' || lower(name[1]) != 'o' || lower(name[2]) != 'm') return std::nullopt;
  if (name[3] < '1' || name[3] > '4') return std::nullopt;
  return name[3] - '1';
}

// Name.Cfg of the current directory, read like the program reads it at the
// start of a command (a short file replaces only the leading bytes), but
// never created when it is missing.
void LoadNameCfgReadOnly(LinkSettings& settings, std::string& note) {
  int fd = open("Name.Cfg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) note = "Name.Cfg не прочитан: " + FileResult::Failure(errno).error;
    return;
  }
  auto bytes = settings.ToBytes();
  std::size_t got = 0;
  while (got < kSettingsSize) {
    ssize_t r = read(fd, bytes.data() + got, kSettingsSize - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) note = "Name.Cfg не прочитан: " + FileResult::Failure(errno).error;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  close(fd);
  settings = LinkSettings::FromBytes(bytes);
}

std::string LinkKindName(int link) {
  switch (link) {
    case 0: return "Rs-232";
    case 1: return "ИРПС";
    case 3: return "RS-485";
    case 8: return "RS-485+";
    default: return "";
  }
}

}  // namespace

// ---------------------------------------------------------------- settings and password

std::optional<EffectiveSettings> ResolveSettings(const Options& options, std::string& error) {
  EffectiveSettings e;
  PortAddressTable table{};
  DefaultSettings(e.settings, table);
  std::string note;
  LoadNameCfgReadOnly(e.settings, note);
  if (!note.empty()) {
    error = note;
    return std::nullopt;
  }
  LinkSettings& s = e.settings;

  if (options.port) {
    if (auto com = ComIndex(*options.port)) {
      s.PortIndex = static_cast<std::int8_t>(*com);
    } else {
      s.PortIndex = 0;
      // usb:SERIAL stands for the adapter with that serial number.
      const bool usb = options.port->rfind("usb:", 0) == 0;
      e.device = ResolvePortName(*options.port, usb ? FindSerialPorts() : std::vector<FoundPort>{});
      if (!e.device) {
        error = "--port " + *options.port + ": нет USB-адаптера с таким серийным номером (namelor-cli ports - список)";
        return std::nullopt;
      }
    }
  }

  if (!options.model && s.Model > 3) {
    error = "Name.Cfg: неизвестная модель " + std::to_string(s.Model) + "; укажите --model 0..3";
    return std::nullopt;
  }

  if (options.model || options.link || options.protocol || options.crc) {
    // The configuration dialog: its controls loaded from the record, the
    // options chosen in them, then "Принять" stores them by its rules.
    ConfigChoice c = LoadConfigChoice(s.Model, s);
    if (options.model) {
      c.model = *options.model;
      c.link = FillLinkKinds(c.model, c.link).position;  // RadioGroup1Click keeps the position it can
    }
    const LinkKinds kinds = FillLinkKinds(c.model, c.link < 0 ? 0 : c.link);
    if (options.link) {
      const std::string wanted = LinkKindName(*options.link);
      int position = -1;
      for (std::size_t i = 0; i < kinds.entries.size(); ++i)
        if (kinds.entries[i] == wanted) position = static_cast<int>(i);
      if (position < 0) {
        std::string offered;
        for (const auto& k : kinds.entries) offered += (offered.empty() ? "" : ", ") + k;
        error = "--link " + std::to_string(*options.link) + " (" + wanted + "): у модели " +
                std::to_string(c.model) + " этого вида связи нет (есть: " + offered + ")";
        return std::nullopt;
      }
      c.link = position;
    }
    if (c.link < 0) c.link = 0;
    if (options.protocol) {
      if (c.model == 0 && *options.protocol == 1) {
        error = "--protocol ft12: ЛОРИМ 10 базовый работает только по традиционному протоколу";
        return std::nullopt;
      }
      c.protocol = *options.protocol;
    }
    if (c.protocol < 0) c.protocol = 0;
    if (options.crc) {
      if (c.protocol != 1 || c.model == 0) {
        error = "--crc относится только к протоколу FT1.2 (--protocol ft12)";
        return std::nullopt;
      }
      c.crc = *options.crc;
    }
    StoreConfigChoice(c, s);
  }
  return e;
}

std::optional<std::string> ObtainPassword(const Options& options, Terminal& terminal, std::string& error,
                                          bool& usage) {
  usage = false;
  std::string line;
  if (options.passwordFile) {
    int fd = open(options.passwordFile->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = *options.passwordFile + ": " + FileResult::Failure(errno).error;
      return std::nullopt;
    }
    char buf[256];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = *options.passwordFile + ": " + FileResult::Failure(errno).error;
        close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      line.append(buf, static_cast<std::size_t>(n));
      if (line.find('\n') != std::string::npos || line.size() > 4096) break;
    }
    close(fd);
    std::memset(buf, 0, sizeof buf);
    line = line.substr(0, line.find('\n'));
  } else if (options.askPassword) {
    auto typed = terminal.ReadSecret("Пароль доступа: ");
    if (!typed) {
      error = gInterrupted ? "пароль не введён" : "нет терминала, чтобы спросить пароль (--ask-password)";
      return std::nullopt;
    }
    line = *typed;
  } else {
    return std::string();
  }
  // Blanks, tabs and a "\r" around the digits are not part of the password.
  std::size_t b = 0, e = line.size();
  while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
  std::string password = line.substr(b, e - b);
  std::fill(line.begin(), line.end(), '\0');
  for (char c : password) {
    if (!IsHexDigit(c)) {
      // The text of the dialog's key filter; the character itself is not shown.
      error = "Недопустимый символ в пароле доступа (допустимы 0..9, A..F)";
      usage = true;
      std::fill(password.begin(), password.end(), '\0');
      return std::nullopt;
    }
  }
  return password;
}

// ---------------------------------------------------------------- link-parameters dialog view

void TerminalLinkDialog::ShowError(const std::string& text) { s_.ShowError(text); }
void TerminalLinkDialog::ShowMessage(const std::string& text) { s_.ShowMessage(text); }
void TerminalLinkDialog::ShowConfirm(const std::string& text) { s_.ShowConfirm(text); }

bool TerminalLinkDialog::AskYesNo(const std::string& text) { return s_.AskYesNo(text); }

bool TerminalLinkDialog::Ask(Question question) {
  // With --yes the key question comes back every second while the key is
  // missing; it is answered Yes for --key-wait seconds, then No.
  if (question == Question::Key && s_.terminal.GetAnswer() == Answer::Yes) {
    const Nanos now = s_.clock_.Now();
    if (!keyAskedFirst) keyAskedFirst = now;
    if (now - *keyAskedFirst >= std::chrono::seconds(s_.options.keyWaitSeconds)) {
      s_.terminal.Line(QuestionText(question) + "-- нет (ключ не установлен за " +
                       std::to_string(s_.options.keyWaitSeconds) + " с, --key-wait)");
      return false;
    }
  }
  return s_.AskYesNo(QuestionText(question));
}

void TerminalLinkDialog::SetStatus(const std::string& text) { s_.terminal.Line(text); }

void TerminalLinkDialog::ShowTrying() {
  if (label3.empty() && label4.empty()) return;
  s_.terminal.Progress(kLinkCaption + std::string(": ") + label3 + "   " + label4);
}

void TerminalLinkDialog::ShowTryingNumber(const std::string& text) {
  label3 = text;
  ShowTrying();
}

void TerminalLinkDialog::ShowTryingRate(const std::string& text) {
  label4 = text;
  ShowTrying();
}

void TerminalLinkDialog::ShowLinkResult(const std::string& text) {
  if (text.empty()) return;
  s_.terminal.Line(kLinkCaption + std::string(": ") + text);
}

// ---------------------------------------------------------------- transfer window view

void TerminalTransferWindow::ShowError(const std::string& text) { s_.ShowError(text); }
bool TerminalTransferWindow::AskYesNo(const std::string& text) { return s_.AskYesNo(text); }
void TerminalTransferWindow::ShowMessage(const std::string& text) { s_.ShowMessage(text); }
void TerminalTransferWindow::ShowConfirm(const std::string& text) { s_.ShowConfirm(text); }

void TerminalTransferWindow::SetStatus(const std::string& text) {
  if (!text.empty()) s_.terminal.Line(text);
}

void TerminalTransferWindow::ShowBlock(const BlockEvent& block) {
  // Every block read or written is progress; a block that failed is a line.
  if (block.Failed()) {
    s_.terminal.Line(BlockText(block));
    return;
  }
  blockText = BlockText(block);
  ShowGauges();
}

void TerminalTransferWindow::ShowGauges() {
  s_.terminal.Progress(gaugeText + (gaugeText.empty() || blockText.empty() ? "" : "   ") + blockText);
}

void TerminalTransferWindow::ShowModeLine(const std::string& text) { s_.terminal.Line(text); }

void TerminalTransferWindow::ShowReadProgress(int percent) {
  if (percent <= 0 && gaugeText.empty()) return;
  gaugeText = label1 + "  " + std::to_string(percent) + "%";
  ShowGauges();
}

void TerminalTransferWindow::ShowWriteProgress(int percent) {
  if (!gauge2Visible) return;
  gaugeText = "Записано в ЛОРИМ  " + std::to_string(percent) + "%";
  ShowGauges();
}

void TerminalTransferWindow::ShowProgress(bool visible) {
  if (!visible) s_.terminal.ClearProgress();
}

void TerminalTransferWindow::SetProgress(int position) {
  if (position <= 0) return;
  const int p = std::min(position, 17);
  s_.terminal.Progress("[" + std::string(static_cast<std::size_t>(p), '#') +
                       std::string(static_cast<std::size_t>(17 - p), '.') + "]");
}

// ---------------------------------------------------------------- session

Session::Session(const Options& opts, const EffectiveSettings& settings, std::string password, Terminal& term)
    : Session(opts, settings, std::move(password), term, portDevice_, steadyClock_) {
  portDevice_.SetTlsFiles(TlsFilesOf(opts));
}

Session::Session(const Options& opts, const EffectiveSettings& settings, std::string password, Terminal& term,
                 SerialDevice& device, Clock& clock)
    : options(opts),
      terminal(term),
      password_(std::move(password)),
      clock_(clock),
      serial_(device),
      port_(serial_, clock_, state.settings, state.portAddresses, *this,
            [dev = settings.device](const std::string& name) -> std::optional<std::string> {
              // --port DEVICE: Com1 is that device.
              if (dev && name == "NAMELOR_COM1") return dev;
              return ProcessEnv(name);
            }),
      dialogView_(*this),
      transferView_(*this),
      dialog_(state, port_, dialogView_),
      transfer_(state, port_, transferView_),
      monitor_(state.settings) {
  state.settings = settings.settings;
  state.currentModel = state.settings.Model;
  state.ApplyModelLayout();
  state.serviceMode = options.service;
  state.programDir = ProgramDirectory(ExecutableDirectory());
  // Com1..Com4 stand for the devices the user assigned in the windows.
  state.portAssignmentsPath = PortAssignmentsPath(ProcessEnv);
  if (!state.portAssignmentsPath.empty()) state.portAssignments = LoadPortAssignments(state.portAssignmentsPath);
  port_.SetAssignments(&state.portAssignments);
}

Session::~Session() {
  std::fill(password_.begin(), password_.end(), '\0');
  std::fill(dialog_.password.begin(), dialog_.password.end(), '\0');
  if (trace_) std::fclose(trace_);
}

bool Session::PrepareOutputFile() {
  const std::string& path = options.file;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      terminal.Line(path + ": это каталог");
      return false;
    }
    if (!AskYesNo(QuestionText(Question::ReplaceFile, path))) {
      terminal.Line("Файл " + path + " не заменяется");
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      terminal.Line("Файл " + path + ": " + FileResult::Failure(errno).error);
      return false;
    }
  }
  // The list is saved through a temporary file beside it: the folder must take one.
  auto slash = path.find_last_of(kPathSeparators);
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    terminal.Line("Каталог " + dir + ": " + FileResult::Failure(errno).error);
    return false;
  }
  return true;
}

int Session::Run() {
  // The command reloads Name.Cfg at its start. The command line never
  // touches that file: the command reads the settings record it is to use
  // from a sealed file instead (and should that path not open,
  // the reload leaves the record in memory, which holds the same).
  const auto bytes = state.settings.ToBytes();
  if (const int err = settingsFile_.Create("Name.Cfg", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      err != 0) {
    terminal.Line("Не удалось подготовить настройки: " + FileResult::Failure(err).error);
    return kExitFailed;
  }
  state.settingsPath = settingsFile_.Path();

  if (options.trace) {
    // The monitor's lines go out as they are made, so a trace survives an interrupted run.
    trace_ = std::fopen(options.trace->c_str(), "w");
    if (!trace_) {
      terminal.Line("Файл " + *options.trace + ": " + FileResult::Failure(errno).error);
      return kExitFailed;
    }
    monitor_.SetLineSink([this](const std::string& line) {
      std::fputs(line.c_str(), trace_);
      std::fputc('\n', trace_);
      std::fflush(trace_);
    });
    port_.SetTap(&monitor_);
  }

  if (options.command == Command::Read && !PrepareOutputFile()) {
    fileRefused_ = true;
    return Finish();
  }
  if (gInterrupted) return Finish();

  state.verifyAfterWrite = options.verify;
  dialog_.FormCreate();
  Commands commands(state, port_, *this);
  const int tag = options.command == Command::Read ? kTagRead : (options.loader ? kTagLoader : kTagWrite);
  commands.ReadOrWrite(tag);
  return Finish();
}

int Session::Finish() {
  terminal.ClearProgress();
  const int result = state.transferResult;
  const bool read = result == kListRead, written = result == kListWritten;
  // The trace ends with the command's real outcome: a success, or the same
  // reason the last line gives.
  const auto traceOutcome = [this](const std::string& text) {
    if (trace_) monitor_.Note("итог: " + text, clock_.Now());
  };
  if (options.command == Command::Read) {
    if (read && saved_) {
      traceOutcome(StatusText(result));
      terminal.Line("Список имен прочитан из ЛОРИМ и сохранен в файле " + options.file);
      return kExitDone;
    }
  } else if (written) {
    traceOutcome(StatusText(result));
    terminal.Line("Список имен из файла " + options.file + " записан в ЛОРИМ");
    return kExitDone;
  }

  if (options.command == Command::Read && read && !saved_ && !saveFailed_) {
    // The list was read but the command ended before the editor: in service
    // mode OtTuda.fil could not be written. The list is kept all the same.
    FileResult kept = SaveListFile(options.file, state.model(), state.names);
    if (kept) {
      traceOutcome("список прочитан, но служебный файл OtTuda.fil не записан");
      terminal.Line("Список имен прочитан из ЛОРИМ и сохранен в файле " + options.file +
                    ", но служебный файл OtTuda.fil не записан");
      return kExitFailed;
    }
    terminal.Line("Файл " + options.file + " не сохранен: " + kept.error);
    saveFailed_ = true;
  }

  std::string why;
  bool tellLast = false;  // the last text the user saw tells what went wrong
  if (fileRefused_) {
    why = "обмен не начат";
  } else if (saveFailed_) {
    why = "список прочитан, но файл " + options.file + " не сохранен";
  } else if (options.command == Command::Write && read) {
    why = "запись отменена, в ЛОРИМ остался прежний список";
  } else if (gInterrupted) {
    why = "прервано";
  } else if (!transferShown_ && state.selectedNetworkNumber == 255 && linkShown_) {
    why = "связь с ЛОРИМ не установлена";
    tellLast = true;
  } else if (!transferShown_ && !linkShown_ && !state.loaderMode) {
    why = "обмен не начат";
    tellLast = true;
  } else {
    why = "обмен не завершен";
    tellLast = true;
  }
  if (result != 0 && !read && !written) why += " (код " + std::to_string(result) + ": " + StatusText(result) + ")";
  // A network port tells what became of its connection.
  if (const std::string net = NetworkFailure(); !net.empty() && !fileRefused_) {
    why += "; " + net;
    tellLast = false;
  }
  traceOutcome(why);
  const std::string last = terminal.LastText();
  terminal.Line((options.command == Command::Read ? "Список имен не прочитан: " : "Список имен не записан: ") + why +
                (tellLast && !last.empty() ? "; последнее сообщение: " + TerminalText(last) : ""));
  return kExitFailed;
}

std::optional<std::string> Session::ChooseListFile() {
  const std::string& path = options.file;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const long long expected = static_cast<long long>(ListFileRecordCount(state.model())) * kNameRecordSize;
    if (st.st_size != expected)
      terminal.Line("Примечание: файл " + path + " - " + std::to_string(st.st_size) + " байт, список модели " +
                    std::to_string(state.currentModel) + " - " + std::to_string(expected) + " байт (." +
                    ListFileExtension(state.model()) + ")");
  }
  return path;
}

void Session::ShowPortDialog() {
  terminal.Line("Последовательный порт не выбран: укажите --port УСТРОЙСТВО или Com1..Com4");
}

void Session::ShowLinkDialog() {
  linkShown_ = true;
  phase = Phase::LinkDialog;
  interruptTaken_ = false;
  dialogView_.keyAskedFirst.reset();
  dialogView_.label3.clear();
  dialogView_.label4.clear();
  const Nanos activated = clock_.Now();
  dialog_.FormActivate();
  if (gInterrupted || !port_.IsOpen()) {
    // Nothing can be searched on a port that did not open: the user leaves
    // the dialog at once.
    dialog_.ExitClicked();
    dialog_.FormClose();
    phase = Phase::Idle;
    return;
  }
  // The user's settings of the dialog's controls.
  dialog_.hexSelected = false;
  if (options.net) {
    dialog_.searchTicked = false;
    dialog_.CheckBox1Click();
    dialog_.edit1 = std::to_string(*options.net);
    dialog_.Edit1Change();
  } else {
    dialog_.searchTicked = true;
    dialog_.CheckBox1Click();
  }
  dialog_.comboIndex = options.baud ? *options.baud + 1 : 0;
  dialog_.password = password_;
  dialog_.SearchClicked();

  // The outcome is taken as soon as it is known. Timer1 does work of its
  // own only while the electronic key is awaited: the status is checked
  // again at its ticks, every second from the activation (a tick that fell
  // due during the search comes at once).
  Nanos nextTick = activated + 1s;
  while (!dialog_.Closed()) {
    if (dialog_.Finished()) {
      dialog_.OnTimer();  // closes the dialog
      break;
    }
    if (!dialog_.KeyAwaited()) {
      // The dialog stays open with its result on show; the user leaves it.
      dialog_.ExitClicked();
      break;
    }
    if (!SleepUntil(nextTick)) {
      TakeInterrupt();
      if (dialog_.Closed()) break;
    }
    nextTick = std::max(nextTick + 1s, clock_.Now());
    dialog_.OnTimer();
  }
  dialog_.FormClose();
  terminal.ClearProgress();
  if (state.selectedNetworkNumber != 255)
    terminal.Line("Сетевой номер  " + std::to_string(state.selectedNetworkNumber) + ",  " + dialogView_.label4);
  phase = Phase::Idle;
}

void Session::ShowTransferWindow(const std::string& caption, int helpContext) {
  (void)helpContext;
  if (gInterrupted) return;
  transferShown_ = true;
  terminal.Line(caption);
  phase = Phase::Transfer;
  interruptTaken_ = false;
  transferView_.label1 = "Прочитано из ЛОРИМ";
  transferView_.gauge2Visible = false;
  transferView_.gaugeText.clear();
  transferView_.blockText.clear();
  transfer_.FormActivate();
  terminal.ClearProgress();
  phase = Phase::Idle;
  // A completed transfer closes the window (its timer's work) at once.
  if (transfer_.OnTimer()) return;
  // The window stays open with the last status; the user leaves it with "Выход".
  transfer_.ExitClicked();
}

void Session::ShowEditor(const std::string& caption, int helpContext) {
  (void)caption;
  (void)helpContext;
  if (options.command != Command::Read) return;  // a write whose overwrite question was answered No
  FileResult saved = SaveListFile(options.file, state.model(), state.names);
  if (!saved) {
    terminal.Line("Файл " + options.file + " не сохранен: " + saved.error);
    saveFailed_ = true;
    return;
  }
  saved_ = true;
}

void Session::ShowDiagnosticLine(const std::string& text) {
  if (state.serviceMode) terminal.Line(text);
}

void Session::ShowLinkKind(const std::string& text) {
  if (state.serviceMode) terminal.Line(text);
}

void Session::PollStop() {
  if (gInterrupted && !interruptTaken_) TakeInterrupt();
}

void Session::TakeInterrupt() {
  if (interruptTaken_) return;
  interruptTaken_ = true;
  switch (phase) {
    case Phase::LinkDialog:
      terminal.Line("Выход");
      dialog_.ExitClicked();
      break;
    case Phase::Transfer:
      // As in the window, "Выход" waits for the run to end; a second
      // interrupt ends the program at once.
      terminal.Line("Идет обмен с ЛОРИМ; он будет завершен. Повторное прерывание (Ctrl-C) остановит программу "
                    "сразу, и ЛОРИМ может остаться остановленным или с неполным списком имен");
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      break;
    case Phase::Idle:
      interruptTaken_ = false;
      break;
  }
}

void Session::ShowError(const std::string& text) { terminal.Line(text); }

// The windows' words: the port, the device (or the network port) and the
// system's reason with what it means for the user.
void Session::PortOpenFailed(const PortOpenFailure& failure) {
  terminal.Line(failure.text.empty() ? kOpenErrorText + failure.portName : failure.text);
}

bool Session::SleepUntil(Nanos when) {
  while (clock_.Now() < when) {
    if (gInterrupted) return false;
    clock_.SleepFor(std::min<Nanos>(when - clock_.Now(), 50ms));
  }
  return !gInterrupted;
}

bool Session::AskYesNo(const std::string& text) { return terminal.AskYesNo(text); }
void Session::ShowMessage(const std::string& text) { terminal.Line(text); }
void Session::ShowConfirm(const std::string& text) { terminal.Line(text); }

}  // namespace namelor::cli
