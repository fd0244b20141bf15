/*
 * Scans a serial line for controllers, and repeats the one-controller read or write over a list of
 * network numbers. A scan opens the port, probes for an echo when the link is a current loop,
 * walks the range through ScanLine, and prints once the device is closed and the finds are sorted.
 * Results go to `out` while progress and messages go to the Terminal, so a piped table or JSON
 * stays free of them. The batch run gives each number its own Options copy and Session, then
 * judges it by the exit code, the session's transfer result and the terminal's last line.
 */
#include "cli/line_commands.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "link/port_device.h"
#include "link/probes.h"
#include "link/serial_port.h"
#include "platform/duration_text.h"
#include "platform/hex.h"
#include "platform/serial_ports.h"
#include "settings/port_assignments.h"

namespace namelor::cli {

namespace {

// Characters (not bytes) of a UTF-8 text, for the columns.
std::size_t Width(const std::string& text) {
  std::size_t n = 0;
  // A UTF-8 continuation byte looks like 10xxxxxx, so masking it with 0xC0 leaves 0x80; every
  // other byte starts a character. "Номер" is 10 bytes but counts as 5.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Text as wide as the column or wider still gets one space, so neighbouring columns never touch.
// Pad("Номер", 7) adds two spaces; a 20-character text in a 16-wide column gets one and pushes the
// rest of its row right.
std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t w = Width(text);
  return text + std::string(w < width ? width - w : 1, ' ');
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned: where char is signed, the bytes of Cyrillic letters would be
  // negative, pass the c < 0x20 test and be escaped. As it is they are copied through and the
  // output stays UTF-8.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The terminal's view of the scan: the progress line, and nothing to cancel but an interrupt.
class TerminalScanProgress final : public ScanProgress {
 public:
  explicit TerminalScanProgress(Terminal& terminal) : terminal_(terminal) {}
  void Trying(int network, int baudIndex, int done, int total) override {
    terminal_.Progress("Опрос линии: сетевой номер " + std::to_string(network) + ", " +
                       std::to_string(BaudRateFor(baudIndex)) + " бод  (" + std::to_string(done) + " из " +
                       std::to_string(total) + "), найдено " + std::to_string(found_));
  }
  void Found(const FoundController& c) override {
    // Trying shows this count, so it has to go up here, once per controller.
    ++found_;
    terminal_.Line("Найден ЛОРИМ: сетевой номер " + std::to_string(c.network) + ", " +
                   std::to_string(BaudRateFor(c.baudIndex)) + " бод");
  }
  bool Cancelled() override { return gInterrupted != 0; }

 private:
  Terminal& terminal_;
  int found_ = 0;
};

// The port's errors go to the terminal.
class ScanHooks final : public UiHooks {
 public:
  explicit ScanHooks(Terminal& terminal) : terminal_(terminal) {}
  void ShowError(const std::string& text) override { terminal_.Line(text); }

 private:
  Terminal& terminal_;
};

const char* ResultWord(NetOutcome::Result result, bool write) {
  switch (result) {
    case NetOutcome::Result::Done: return write ? "записан" : "прочитан";
    case NetOutcome::Result::Skipped: return "пропущен";
    case NetOutcome::Result::Failed: return "ошибка";
    case NetOutcome::Result::NotRun: return "не выполнен";
  }
  // Reached only by a value outside the enum; without it the function would run off its end with
  // no result.
  return "";
}

}  // namespace

// Numbers and rates fall back to the default independently: --net 3,5 without --baud gives two
// numbers at all the default rates. Baud is an optional index, so index 0 counts as given.
ScanRange ScanRangeOf(const Options& options) {
  ScanRange range = DefaultScanRange();
  if (!options.nets.empty()) range.networks = options.nets;
  if (options.baud) range.baudIndices = {*options.baud};
  return range;
}

std::string ScanTimeText() {
  // The slowest rate sets the bound of one rate.
  LinkSettings trad, ft;
  // The two settings differ in the protocol alone, so the times in the text compare the protocols
  // and nothing else.
  ft.Protocol = static_cast<std::uint8_t>(ExchangeProtocol::Ft12);
  ScanRange one = DefaultScanRange(), all = DefaultScanRange();
  one.baudIndices = {0};
  // Number 0 is outside the default range, so its time is worked out from a range of its own, one
  // number at one rate.
  return "  Время опроса линии без контроллеров не более: традиционный протокол - " +
         Seconds(ScanBoundEmptyLine(trad, one)) + " на одну скорость, " + Seconds(ScanBoundEmptyLine(trad, all)) +
         " на все семь;\n  FT1.2 - " + Seconds(ScanBoundEmptyLine(ft, one)) + " на одну скорость, " +
         Seconds(ScanBoundEmptyLine(ft, all)) + " на все семь (номера 1..127; номер 0 - еще до " +
         Seconds(ScanBoundEmptyLine(trad, ScanRange{{0}, {0}})) + "\n  на скорость); каждый найденный ЛОРИМ добавляет не более " +
         Seconds(ScanBoundPerController(trad, 0)) + " (FT1.2: " + Seconds(ScanBoundPerController(ft, 0)) + ").\n";
}

std::string ScanTable(const std::vector<FoundController>& found) {
  // The widths 7, 10, 16 and 8 are repeated in the rows below and have to change together. The
  // last column is not padded, and an empty list gives the header alone.
  std::string out = Pad("Номер", 7) + Pad("Скорость", 10) + Pad("Комплект", 16) + Pad("Версия", 8) + "Состояние\n";
  for (const auto& c : found)
    out += Pad(std::to_string(c.network), 7) + Pad(std::to_string(BaudRateFor(c.baudIndex)), 10) +
           Pad(ScanModelText(c), 16) + Pad(Hex4(c.version), 8) + ScanStateText(c) + "\n";
  return out;
}

// A value the controller did not supply is written as null, not left out, so every object has the
// same keys.
std::string ScanJson(const std::vector<FoundController>& found) {
  std::string out = "[";
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& c = found[i];
    out += i ? ",\n " : "\n ";
    out += "{\"net\": " + std::to_string(c.network) + ", \"baud\": " + std::to_string(BaudRateFor(c.baudIndex));
    out += ", \"model\": " + (c.model ? std::to_string(static_cast<int>(*c.model)) : std::string("null"));
    out += ", \"model_text\": " + JsonString(ScanModelText(c));
    out += ", \"version\": " + JsonString(Hex4(c.version));
    out += ", \"mark\": " + (c.mark ? JsonString(Hex4(*c.mark)) : std::string("null"));
    std::string state = "null";
    if (c.s1) {
      // Bits 3 and 4 alone decide the state: 0x4B & 0x18 is 0x08, "stopped". Both bits set falls
      // to the default.
      switch (*c.s1 & 0x18) {
        case 0x00: state = "\"running\""; break;
        case 0x08: state = "\"stopped\""; break;
        case 0x10: state = "\"restarting\""; break;
        default: state = "\"unknown\""; break;
      }
    }
    out += ", \"state\": " + state;
    // KeyWanted() is asked only when s0 is there; otherwise null keeps "not known" apart from
    // "false".
    out += ", \"key_wanted\": " + std::string(c.s0 ? (c.KeyWanted() ? "true" : "false") : "null");
    out += ", \"state_text\": " + JsonString(ScanStateText(c)) + "}";
  }
  return out + (found.empty() ? "]\n" : "\n]\n");
}

int RunScan(const Options& options, const EffectiveSettings& settings, Terminal& terminal, std::ostream& out) {
  PortDevice device;
  // The TLS files have to be set before the call below, which opens the port.
  device.SetTlsFiles(TlsFilesOf(options));
  SteadyClock clock;
  return RunScan(options, settings, terminal, out, device, clock);
}

int RunScan(const Options& options, const EffectiveSettings& effective, Terminal& terminal, std::ostream& out,
            SerialDevice& device, Clock& clock) {
  // A copy, because the echo probe may change Link and the caller's settings are const.
  LinkSettings settings = effective.settings;
  const PortAddressTable table{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0};
  ScanHooks hooks(terminal);
  SerialPort port(device, clock, settings, table, hooks,
                  [dev = effective.device](const std::string& name) -> std::optional<std::string> {
                    // --port DEVICE: Com1 is that device.
                    if (dev && name == "NAMELOR_COM1") return dev;
                    // Other names, and NAMELOR_COM1 when no device was given, come from the
                    // environment.
                    return ProcessEnv(name);
                  });
  // Com1..Com4 stand for the devices the user assigned in the windows.
  PortAssignments assigned;
  // With no path there is nothing to load, and the port gets an empty set of assignments.
  if (const std::string path = PortAssignmentsPath(ProcessEnv); !path.empty()) assigned = LoadPortAssignments(path);
  port.SetAssignments(&assigned);

  // PortIndex counts from 0, so 0 is "Com1".
  const std::string portName = "Com" + std::to_string(settings.PortIndex + 1);
  if (!port.OpenPort(portName, 5, 1)) return kExitFailed;
  // The probe needs an open port, and its answer has to be in `settings` before the time bound and
  // ScanLine use them.
  const LinkType link = settings.link();
  if (link == LinkType::CurrentLoop || link == LinkType::CurrentLoopTwoWire)
    settings.Link = static_cast<std::uint8_t>(ProbeEcho(port, link));

  const ScanRange range = ScanRangeOf(options);
  terminal.Line("Опрос линии: сетевые номера " + std::to_string(range.networks.size()) + " x скорости " +
                std::to_string(range.baudIndices.size()) + ", без ответов не более " +
                Seconds(ScanBoundEmptyLine(settings, range)));
  TerminalScanProgress progress(terminal);
  const Nanos started = clock.Now();
  auto found = ScanLine(port, settings, range, progress);
  terminal.ClearProgress();
  // A port that went away (an adapter pulled, a network connection lost)
  // ends the scan short of its range: what was found before is listed, but
  // the scan is not complete.
  std::string lost;
  if (port.Gone()) {
    lost = StatusText(ExchangeStatus::DeviceGone);
    // Read before Close() so that closing cannot affect it.
    if (const std::string reason = device.GoneReason(); !reason.empty()) lost += "; " + reason;
  }
  device.Close();

  // By number, then rate: the order of the line's plan rather than of the walk.
  std::stable_sort(found.begin(), found.end(), [](const FoundController& a, const FoundController& b) {
    return a.network != b.network ? a.network < b.network : a.baudIndex < b.baudIndex;
  });
  // Printed after an interrupt or a lost port too; the exit code tells a partial list from a full
  // one.
  out << (options.json ? ScanJson(found) : ScanTable(found)) << std::flush;
  const std::string took = Seconds(clock.Now() - started);
  if (gInterrupted) {
    terminal.Line("Опрос линии прерван (" + took + ")");
    return kExitFailed;
  }
  if (!lost.empty()) {
    terminal.Line("Опрос линии не завершен (" + took + ", найдено ЛОРИМ - " + std::to_string(found.size()) +
                  "): " + lost);
    return kExitFailed;
  }
  terminal.Line("Опрос линии завершен за " + took + ": найдено ЛОРИМ - " + std::to_string(found.size()));
  return found.empty() ? kExitFailed : kExitDone;
}

std::string ExpandNetPattern(const std::string& pattern, int network) {
  std::string out = pattern;
  const std::string key = "{net}", number = std::to_string(network);
  // The search resumes after the inserted number. "a{net}b{net}" with 12 becomes "a12b{net}", and
  // the next find starts at position 3.
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + number.size()))
    out.replace(at, key.size(), number);
  return out;
}

std::string NetOutcomeTable(const std::vector<NetOutcome>& outcomes, bool write) {
  std::string out = Pad("Номер", 7) + Pad("Итог", 13) + "Причина\n";
  int done = 0;
  for (const auto& o : outcomes) {
    if (o.result == NetOutcome::Result::Done) ++done;
    // A row without a reason ends at the result word, unpadded, so it carries no trailing spaces.
    out += Pad(std::to_string(o.network), 7) + (o.words.empty() ? std::string(ResultWord(o.result, write))
                                                                 : Pad(ResultWord(o.result, write), 13) + o.words) +
           "\n";
  }
  out += std::string(write ? "Записано в ЛОРИМ: " : "Прочитано из ЛОРИМ: ") + std::to_string(done) + " из " +
         std::to_string(outcomes.size()) + "\n";
  return out;
}

int RunEachNetwork(const Options& options, const EffectiveSettings& settings, const std::string& password,
                   Terminal& terminal, std::ostream& out) {
  const bool write = options.command == Command::Write;
  std::vector<NetOutcome> outcomes;
  // Every number gets its row before the first session, so one that is not reached still appears
  // in the table.
  for (int network : options.nets) outcomes.push_back({network, NetOutcome::Result::NotRun, ""});
  bool stop = false;
  for (auto& outcome : outcomes) {
    // The loop goes on after an interrupt, without running sessions, to give each remaining row
    // its reason.
    if (gInterrupted) {
      outcome.words = "прервано";
      continue;
    }
    if (stop) {
      outcome.words = "остановлено после ошибки (--stop-on-error)";
      continue;
    }
    // Copied from the untouched `options` each time: expanding {net} in a shared copy would leave
    // no pattern for the next number.
    Options one = options;
    one.nets = {outcome.network};
    one.net = outcome.network;
    one.stopOnError = false;
    // A write sends the same file to every controller, so its name is left as given.
    if (!write) one.file = ExpandNetPattern(options.file, outcome.network);
    if (options.trace) one.trace = ExpandNetPattern(*options.trace, outcome.network);
    terminal.Line("=== Сетевой номер " + std::to_string(outcome.network) + " ===");
    Session session(one, settings, password, terminal);
    const int rc = session.Run();
    if (rc == kExitDone) {
      outcome.result = NetOutcome::Result::Done;
      continue;
    }
    // The words of the command's last line: what became of it.
    std::string words = TerminalText(terminal.LastText());
    // Only the part up to the first ": " is dropped: "A: b: c" gives "b: c". Line breaks then
    // become spaces, to keep the row on one line.
    if (auto colon = words.find(": "); colon != std::string::npos) words = words.substr(colon + 2);
    for (char& c : words)
      if (c == '\n') c = ' ';
    outcome.words = words;
    outcome.result = session.state.transferResult == Code(ExchangeStatus::ModelMismatch) ? NetOutcome::Result::Skipped
                                                                                          : NetOutcome::Result::Failed;
    // A skipped controller stops the batch as a failed one does.
    if (options.stopOnError) stop = true;
  }
  out << NetOutcomeTable(outcomes, write) << std::flush;
  for (const auto& o : outcomes)
    if (o.result != NetOutcome::Result::Done) return kExitFailed;
  return kExitDone;
}

}  // namespace namelor::cli
