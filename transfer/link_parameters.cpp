/*
 * Drives the dialog that finds a controller and sets up the link. SearchClicked walks network
 * numbers and rates until a version read succeeds; then CheckDeviceStatus, SendPassword and
 * CheckVersion follow, each called by the one before when its own exchange worked. They share
 * AppState, where selectedNetworkNumber 255 means none and statusRetryPending 2 makes OnTimer
 * repeat the status check. FormActivate has to run before a new search, since it clears the flags
 * the last one left.
 */
#include "transfer/link_parameters.h"

#include <limits>

#include "link/probes.h"
#include "platform/hex.h"
#include "transfer/transfer.h"

namespace namelor {

// Skipping other characters loses a minus sign ("-5" gives 5), and an empty field gives 0. Letters
// count in base 10 too: "1A" gives 1 * 10 + 10 = 20.
ParsedNumber ParseNumber(const std::string& field, int base) {
  // Unsigned arithmetic wraps without undefined behaviour; the result is the
  // two's-complement value of the low 32 bits.
  std::uint32_t wrapped = 0;
  std::uint64_t exact = 0;
  bool overflow = false;
  for (char ch : field) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else continue;
    wrapped = wrapped * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    // Up to here `exact` is at most 2^31 - 1, so one more digit cannot overflow 64 bits; past the
    // limit it stops growing.
    if (!overflow) {
      exact = exact * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      if (exact > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) overflow = true;
    }
  }
  return {static_cast<std::int32_t>(wrapped), overflow};
}

const std::array<const char*, 8>& BaudItems() {
  static const std::array<const char*, 8> items = {"Подбор",     "    300 бод", "    600 бод",
                                                   "  1200 бод", "  2400 бод", "  4800 бод",
                                                   "  9600 бод", "19200 бод"};
  return items;
}

namespace {
std::string NumberText(int number, bool hex) {
  return hex ? Hex2(static_cast<std::uint8_t>(number)) : std::to_string(number);
}

const char* ModelNameForMismatch(std::uint8_t model) {
  switch (model) {
    case 0: return "базовый ";
    case 1: return "минимальный ";
    case 2: return "расширяемый";
    case 3: return "ЛОРИМ-17";
    default: return "";
  }
}

// Encodes one code point as one to four UTF-8 bytes: U+0416 gives 0xC0 | 0x10 = 0xD0, then 0x80 |
// 0x16 = 0x96.
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}
}  // namespace

ExchangeStatus LinkParameters::Request(const RequestDescriptor& request, std::size_t expected,
                                       std::array<std::uint8_t, kRequestBufferSize>& into) {
  RequestDescriptor buffer = request;
  return ExchangeRequest(port_, buffer, into, expected);
}

void LinkParameters::ShowLinkResult(const std::string& text) {
  linkResult_ = text;
  view_.ShowLinkResult(text);
}

void LinkParameters::Close() {
  closed_ = true;
  view_.CloseDialog();
}

void LinkParameters::FormCreate() {
  view_.SetTimerRunning(false);
  state_.selectedNetworkNumber = 255;
  view_.ShowManualGroup(false);
  view_.ShowProgressGroup(false);
}

// The number selected earlier survives and is shown again. The flags behind Finished() are
// cleared; left set, they would close the dialog at the first tick.
void LinkParameters::FormActivate() {
  closed_ = false;
  view_.SetTimerRunning(true);
  view_.SetStatus("");
  view_.ShowManualGroup(!searchTicked);
  view_.ShowProgressGroup(false);
  comboIndex = nextComboIndex.value_or(0);
  nextComboIndex.reset();
  view_.SetComboIndex(comboIndex);
  ShowNetworkNumber();
  view_.ShowTryingNumber("");
  view_.ShowTryingRate("");
  ShowLinkResult("");
  established_ = false;
  password.clear();
  view_.SetPassword("");
  state_.searchCancelled = false;
  state_.statusRetryPending = 0;
}

void LinkParameters::FormClose() { view_.SetTimerRunning(false); }

void LinkParameters::CheckBox1Click() {
  view_.ShowManualGroup(!searchTicked);
  view_.ShowProgressGroup(false);
  ShowNetworkNumber();
}

void LinkParameters::ShowNetworkNumber() {
  if (state_.selectedNetworkNumber == 255) return;
  edit1 = NumberText(state_.selectedNetworkNumber, hexSelected);
  view_.SetEdit1(edit1);
}

bool LinkParameters::Edit1KeyPress(int tag, char32_t key) {
  view_.SetStatus("");
  if (key == 8 || key == 10 || key == 13 || (key >= '0' && key <= '9')) return true;
  bool hexLetter = (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
  if (hexLetter && (tag == 2 || hexSelected)) return true;
  view_.SetStatus("Недопустимый символ  " + Utf8Of(key));
  return false;
}

// An empty field is valid and selects 255, which makes the search try all numbers 0..127. When a
// number is refused, the earlier selection stays.
bool LinkParameters::ReadNetworkNumberField() {
  if (edit1.empty()) {
    state_.selectedNetworkNumber = 255;
    return true;
  }
  ParsedNumber n = ParseNumber(edit1, hexSelected ? 16 : 10);
  // The range test alone is not enough, because the value wraps: decimal "4294967297" comes out as
  // 1.
  if (n.overflow || n.value > 127) {
    view_.SetStatus("Сетевой номер больше допустимого");
    return false;
  }
  state_.selectedNetworkNumber = static_cast<std::uint8_t>(n.value);
  return true;
}

void LinkParameters::SearchClicked() {
  view_.SetStatus("");
  ShowLinkResult("");
  established_ = false;
  view_.ShowManualGroup(!searchTicked);
  view_.ShowProgressGroup(true);
  if (searchTicked)
    state_.selectedNetworkNumber = 255;
  else if (!ReadNetworkNumberField())
    return;
  port_.Hooks().PollStop();

  int firstNumber = 0, lastNumber = 127;
  if (state_.selectedNetworkNumber != 255) firstNumber = lastNumber = state_.selectedNetworkNumber;
  int firstBaud = 0, lastBaud = 6;
  // Item 0 keeps the whole range 0..6; item 3 (1200) narrows it to baud index 2.
  if (comboIndex >= 1 && comboIndex <= 7) firstBaud = lastBaud = comboIndex - 1;

  bool found = false;
  // A device that went away ends the search: no number can answer on it.
  for (int number = firstNumber; number <= lastNumber && !found && !Cancelled() && !port_.Gone();
       ++number) {
    view_.ShowTryingNumber("Сетевой номер  " + NumberText(number, hexSelected));
    state_.settings.NetworkNumber = static_cast<std::uint8_t>(number);
    for (int baud = firstBaud; baud <= lastBaud; ++baud) {
      view_.ShowTryingRate(std::string("Скорость обмена ") + BaudItems()[baud + 1]);
      port_.Hooks().PollStop();
      if (Cancelled() || port_.Gone()) break;
      // A non-zero number under the traditional protocol is probed by address. Otherwise the port
      // is only set to the rate and `found` is provisional. In both cases the version read below
      // decides, and a failure there moves on to the next rate.
      if (number > 0 && state_.settings.protocol() == ExchangeProtocol::Traditional) {
        found = ProbeAddress(port_, baud);
        // Nothing in the traditional protocol reads it, but the rate found is
        // the rate that last worked.
        if (found) state_.settings.BaudIndex = static_cast<std::uint8_t>(baud);
      } else {
        port_.SetPortFormat(1, baud);
        state_.settings.BaudIndex = static_cast<std::uint8_t>(baud);
        found = true;
      }
      if (found && Request(ReadVersion(), kReadVersionData, reply_) != ExchangeStatus::Ok) found = false;
      if (found) break;
    }
  }

  if (found) {
    // The settings still hold the number that answered, because the loop ends before it writes
    // another.
    state_.selectedNetworkNumber = state_.settings.NetworkNumber;
    CheckDeviceStatus();
  } else {
    state_.selectedNetworkNumber = 255;
    view_.ShowTryingRate("Скорость обмена ");
    ShowLinkResult("не установлена");
  }
  if (Cancelled()) {
    // A cancel wins over a controller already found: no number stays selected. Number 0 gets no
    // release.
    if (state_.selectedNetworkNumber != 0) SendRelease(port_, state_);
    state_.selectedNetworkNumber = 255;
  }
  if (port_.Gone()) view_.ShowPortGone(PortGoneText(port_));
}

void LinkParameters::CheckDeviceStatus() {
  // OnTimer starts a check only on 2, so a tick that comes while the request or the key question
  // is open does not start a second one. A failed read leaves 3, and the timer does not retry it.
  state_.statusRetryPending = 3;
  ExchangeStatus status = Request(ReadStatus(), kReadStatusData, reply_);
  state_.transferResult = Code(status);
  if (status != ExchangeStatus::Ok) {
    view_.SetStatus("Cтатус:" + StatusText(status));  // Latin C
    return;
  }
  // Bit 0x80 of the first state byte is set while the key is missing; when it is clear, the
  // password step follows at once.
  if ((reply_[0] & 0x80) == 0) {
    SendPassword();
    return;
  }
  if (!view_.Ask(Question::Key)) {
    SendRelease(port_, state_);
    state_.selectedNetworkNumber = 255;
    state_.searchCancelled = true;
  } else {
    state_.statusRetryPending = 2;
  }
}

void LinkParameters::SendPassword() {
  if (!password.empty()) {
    // For "12AB" the high byte is 0x12 and the low byte 0xAB. The complement goes first, and the
    // password itself only if that exchange succeeded.
    std::int32_t value = ParseNumber(password, 16).value;
    auto lo = static_cast<std::uint8_t>(value & 0xFF);
    auto hi = static_cast<std::uint8_t>((value / 256) & 0xFF);
    state_.transferResult = Code(Request(WritePasswordComplement(hi, lo), 0, reply_));
    if (state_.transferResult == 0) state_.transferResult = Code(Request(WritePassword(hi, lo), 0, reply_));
  }
  // With an empty password nothing was sent, and this is still the 0 of the status read, so the
  // link counts as established.
  if (state_.transferResult == 0) {
    ShowLinkResult("OK");
    // Set before the version check, so the dialog closes at the next tick whatever that check
    // finds; its outcome is left in transferResult.
    established_ = true;
    CheckVersion();
  }
}

void LinkParameters::CheckVersion() {
  port_.Hooks().PollStop();
  // The version goes to version_ because the mark read below overwrites reply_, and ModelOfMark
  // needs both.
  ExchangeStatus status = Request(ReadVersion(), kReadVersionData, version_);
  state_.transferResult = Code(status);
  if (status == ExchangeStatus::NoStartAck) {
    view_.SetStatus("Нет связи с ЛОРИМ--Возможно не установлена перемычка разрешения программирования");
    return;
  }
  if (status != ExchangeStatus::Ok) {
    view_.SetStatus("Чтение версии программы " + StatusText(status));
    return;
  }
  status = Request(ReadModelMark(), kReadModelMarkData, reply_);
  state_.transferResult = Code(status);
  if (status != ExchangeStatus::Ok) return;

  const std::uint8_t m = state_.settings.Model;
  const std::optional<DeviceModel> actual = ModelOfMark(version_.data(), reply_.data());
  if (!actual || static_cast<std::uint8_t>(*actual) != m) {
    // The set the controller is, when its mark says, on a line of its own.
    view_.ShowConfirm(std::string("Несоответствие выбранного  ( ") + ModelNameForMismatch(m) + " )" +
                      "\r" + " и фактического комплекта ЛОРИМ" +
                      (actual ? "\rФактический комплект ЛОРИМ: " + SetName(*actual) : std::string()));
    state_.transferResult = Code(ExchangeStatus::ModelMismatch);
    state_.selectedNetworkNumber = 255;
  }
}

// A stop is latched into searchCancelled, so it lasts until FormActivate clears it, and Finished()
// sees it too.
bool LinkParameters::Cancelled() {
  if (port_.Hooks().WaitsStopped()) state_.searchCancelled = true;
  return state_.searchCancelled;
}

bool LinkParameters::OnTimer() {
  if (closed_) return true;
  if (state_.statusRetryPending == 2) {
    CheckDeviceStatus();
    // Cancelled while the controller was asked: no link, whatever it answered.
    if (Cancelled() && state_.selectedNetworkNumber != 255) {
      // The test for 255 above avoids a second release: declining the key question has already
      // sent one and cleared the number.
      if (state_.selectedNetworkNumber != 0) SendRelease(port_, state_);
      state_.selectedNetworkNumber = 255;
    }
  }
  if (Finished()) {
    Close();
    return true;
  }
  return false;
}

// Setting searchCancelled also ends a search still running, at its next Cancelled() test.
void LinkParameters::ExitClicked() {
  if (state_.selectedNetworkNumber != 0) SendRelease(port_, state_);
  state_.selectedNetworkNumber = 255;
  state_.searchCancelled = true;
  Close();
}

}  // namespace namelor
