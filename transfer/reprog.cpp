#include "transfer/reprog.h"

#include <chrono>
#include <span>

#include "link/exchange.h"
#include "platform/hex.h"

namespace namelor {

namespace {
const char* const kSwitchOver = "\rПеревключите, пожалуйста, ЛОРИМ";
const char* const kCallDeveloper = "\rОбратитесь к разработчику";
}  // namespace

std::string ExecutionErrorText(std::uint8_t b) {
  std::string text;
  if (b == 0x62)
    text = std::string("Не установлена перемычка программирования") + kSwitchOver;
  else if (b & 0x08)
    text = std::string("Напряжение программирования вне допуска") + kCallDeveloper;
  else if (b & 0x20)
    text = std::string("Ошибка стирания микросхемы") + kCallDeveloper;
  else if (b & 0x40)
    text = std::string("Cтирание микросхемы приостановлено") + kCallDeveloper;  // Latin C
  else
    text = "Ошибка программирования " + Hex2(b) + kCallDeveloper;
  return text + "  (" + Hex2(b) + ")";
}

void SkipEcho(SerialPort& port, std::size_t n) {
  std::uint8_t b;
  for (std::size_t i = 0; i < n; ++i)
    if (port.PortRead(&b, 1) == 0) break;
}

namespace {

// A frame whose acknowledgement came garbled may have been taken all the
// same, and its execution byte (or a late acknowledgement) may still be on its
// way. The next attempt waits until the line has been quiet for a while, so
// that such a byte is not taken for an answer to the repeated command.
void AwaitQuiet(SerialPort& port) {
  port.SetReadTimeout(kReprogQuiet);
  std::uint8_t b;
  for (int i = 0; i < 256 && port.PortRead(&b, 1) == 1; ++i) {
  }
}

// What one attempt came to: the result, and for the failure's message which
// frame went wrong and the execution byte the controller sent.
struct Attempt {
  int code = ReprogOk;
  bool dataFrameFailed = false;
  std::uint8_t executionByte = 0;
};

// Sends one frame (on a two-wire loop dropping its echo) and reads its
// acknowledgement: 0x00 is ReprogOk, any other byte ReprogChecksum, none ReprogNoAck.
int SendFrame(SerialPort& port, bool twoWire, std::span<const std::uint8_t> bytes) {
  port.LineToTransmit();
  const bool sent = port.PortWrite(bytes);
  if (twoWire && sent) SkipEcho(port, bytes.size());
  port.LineToReceive();
  std::uint8_t ack = 0;
  if (!sent || port.PortRead(&ack, 1) == 0) return ReprogNoAck;
  return ack == 0x00 ? ReprogOk : ReprogChecksum;
}

// Waits for the execution byte: 0x00 when the command was carried out.
void AwaitExecution(SerialPort& port, Attempt& attempt) {
  port.LineToReceive();
  std::uint8_t b = 0;
  if (port.PortRead(&b, 1) == 0) {
    attempt.code = ReprogNoExecution;
  } else if (b != 0x00) {
    attempt.code = ReprogExecutionError;
    attempt.executionByte = b;
  }
}

// The command frame K, (256 - K), the data frame if there is one, and the
// execution byte if asked for; each step only after the one before succeeded.
Attempt AttemptCommand(SerialPort& port, bool twoWire, std::uint8_t k, const DataFrame* frame, bool confirm) {
  port.PurgeInput();
  port.SetReadTimeout(std::chrono::seconds(2));
  Attempt attempt;
  const std::uint8_t command[2] = {k, static_cast<std::uint8_t>(256 - k)};
  attempt.code = SendFrame(port, twoWire, command);
  if (frame && attempt.code == ReprogOk) {
    attempt.code = SendFrame(port, twoWire, frame->bytes);
    attempt.dataFrameFailed = attempt.code == ReprogChecksum;
  }
  if (confirm && attempt.code == ReprogOk) AwaitExecution(port, attempt);
  return attempt;
}

// The message shown when the last attempt failed.
std::string FailureText(const AppState& state, std::uint8_t k, const DataFrame* frame, const Attempt& attempt) {
  switch (attempt.code) {
    case ReprogNoAck:
      return "Нет подтверждения о приеме команды  " + Hex2(k) + kSwitchOver;
    case ReprogChecksum:
      return attempt.dataFrameFailed
                 ? "Несовпадение контрольной суммы при передаче данных по адресу  " + Hex2(frame->addressHigh) +
                       Hex2(frame->addressLow) + kSwitchOver
                 : "Несовпадение контрольной суммы при передаче команды " + Hex2(k) + kSwitchOver;
    case ReprogNoExecution: {
      std::string fourWire;
      if (state.currentModel == static_cast<std::uint8_t>(DeviceModel::Model10Extensible) &&
          state.settings.link() == LinkType::CurrentLoop)
        fourWire = "\rСоединение по токовой петле должно осуществляться по четырехпроводной схеме";
      return "Нет подтверждения о выполнении команды репрограммации " + Hex2(k) + fourWire + kSwitchOver;
    }
    default:
      return ExecutionErrorText(attempt.executionByte);
  }
}

}  // namespace

int ReprogExchange(SerialPort& port, const AppState& state, MessageView& view, std::uint8_t k,
                   const DataFrame* frame, bool confirm) {
  constexpr int kAttempts = 5;
  const bool twoWire = state.settings.link() == LinkType::CurrentLoopTwoWire;
  int code = ReprogOk;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (port.Gone()) return Code(ExchangeStatus::DeviceGone);
    const Attempt outcome = AttemptCommand(port, twoWire, k, frame, confirm);
    code = outcome.code;
    if (code != ReprogOk && port.Gone()) return Code(ExchangeStatus::DeviceGone);
    if (attempt == kAttempts && code != ReprogOk) view.ShowError(FailureText(state, k, frame, outcome));
    port.Hooks().PollStop();
    if (code == ReprogOk) return ReprogOk;
    if (attempt < kAttempts) {
      AwaitQuiet(port);
      port.GetClock().SleepFor(std::chrono::milliseconds(15));
    }
  }
  return code;
}

}  // namespace namelor
