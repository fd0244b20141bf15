#include "transfer/reprog.h"

#include <chrono>

#include "link/exchange.h"
#include "platform/hex.h"

namespace namelor {

namespace {
const char* const kSwitchOver = "\rПеревключите, пожалуйста, ЛОРИМ";
const char* const kCallDeveloper = "\rОбратитесь к разработчику";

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

int ReprogExchange(SerialPort& port, const AppState& state, MessageView& view, std::uint8_t k,
                   const DataFrame* frame, bool confirm) {
  const bool twoWire = state.settings.link() == LinkType::CurrentLoopTwoWire;
  int code = ReprogOk;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    if (port.Gone()) return Code(ExchangeStatus::DeviceGone);
    port.PurgeInput();
    port.SetReadTimeout(std::chrono::seconds(2));
    code = ReprogOk;
    bool dataFrameFailed = false;
    std::uint8_t executionByte = 0;
    std::uint8_t b = 0;

    const std::uint8_t command[2] = {k, static_cast<std::uint8_t>(256 - k)};
    port.LineToTransmit();
    const bool commandSent = port.PortWrite(command, 2);
    if (twoWire && commandSent) SkipEcho(port, 2);
    port.LineToReceive();
    if (!commandSent || port.PortRead(&b, 1) == 0)
      code = ReprogNoAck;
    else if (b != 0x00)
      code = ReprogChecksum;

    if (frame && code == ReprogOk) {
      port.LineToTransmit();
      const bool dataSent = port.PortWrite(frame->bytes);
      if (twoWire && dataSent) SkipEcho(port, frame->bytes.size());
      port.LineToReceive();
      if (!dataSent || port.PortRead(&b, 1) == 0) {
        code = ReprogNoAck;
      } else if (b != 0x00) {
        code = ReprogChecksum;
        dataFrameFailed = true;
      }
    }

    if (confirm && code == ReprogOk) {
      port.LineToReceive();
      if (port.PortRead(&b, 1) == 0) {
        code = ReprogNoExecution;
      } else if (b != 0x00) {
        code = ReprogExecutionError;
        executionByte = b;
      }
    }

    if (code != ReprogOk && port.Gone()) return Code(ExchangeStatus::DeviceGone);
    if (attempt == 5 && code != ReprogOk) {
      std::string text;
      switch (code) {
        case ReprogNoAck:
          text = "Нет подтверждения о приеме команды  " + Hex2(k) + kSwitchOver;
          break;
        case ReprogChecksum:
          text = dataFrameFailed
                     ? "Несовпадение контрольной суммы при передаче данных по адресу  " +
                           Hex2(frame->addressHigh) + Hex2(frame->addressLow) + kSwitchOver
                     : "Несовпадение контрольной суммы при передаче команды " + Hex2(k) + kSwitchOver;
          break;
        case ReprogNoExecution: {
          std::string fourWire;
          if (state.currentModel == static_cast<std::uint8_t>(DeviceModel::Model10Extensible) &&
              state.settings.link() == LinkType::CurrentLoop)
            fourWire = "\rСоединение по токовой петле должно осуществляться по четырехпроводной схеме";
          text = "Нет подтверждения о выполнении команды репрограммации " + Hex2(k) + fourWire +
                 kSwitchOver;
          break;
        }
        default:
          text = ExecutionErrorText(executionByte);
          break;
      }
      view.ShowError(text);
    }

    view.ProcessMessages();
    if (code == ReprogOk) return ReprogOk;
    if (attempt < 5) {
      AwaitQuiet(port);
      port.GetClock().SleepFor(std::chrono::milliseconds(15));
    }
  }
  return code;
}

}  // namespace namelor
