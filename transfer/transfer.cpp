/*
 * Reads the list of names from a ЛОРИМ controller over a serial port, or writes one into it,
 * reporting progress, questions and failures through a TransferView. RunTransfer picks the path by
 * device model and by whether the list came from a file. A write stops the controller unless it is
 * in its loader, sends the 0x22 and 0x55 buffer requests outside the loader, then data frames and
 * a finishing command. Steps return 0 to go on; anything else ends the path. Replies land in the
 * shared reply_, and the mode last polled stays in state_.controllerMode.
 */
#include "transfer/transfer.h"

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "names/image_codec.h"
#include "platform/hex.h"
#include "transfer/read_back.h"
#include "transfer/reprog.h"

namespace namelor {

namespace {
const char* const kBufferCopy2 = "Копирование в буфер репрогрммации  ";
const char* const kBufferCopy1 = "Копирование в буфер репрогрммации ";
const char* const kWaitFailed = "Ничего мне Блок не отвечает ... Попробуйте перевключить ЛОРИМ ";
// Limit of WaitForMode, counted in kLinkTimeUnit; it equals the top of the 0..17 range that
// SetProgress takes.
constexpr int kWaitUnits = 17;

std::uint8_t Hi(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
std::uint8_t Lo(std::uint16_t a) { return static_cast<std::uint8_t>(a & 0xFF); }

// Makes the byte sum of the whole frame 0 modulo 256 with its last byte.
void SealFrame(std::span<std::uint8_t> frame) {
  // The last byte stays out of the sum, so a leftover checksum in a reused frame does no harm. A
  // sum of 0x1F0 gives 256 - 0xF0 = 0x10; a low byte of 0 gives 256, which the outer mask turns
  // into 0. The frame must not be empty, or size() - 1 wraps.
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
  frame[frame.size() - 1] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}
}  // namespace

const char* ControllerModeText(ControllerMode mode) {
  switch (mode) {
    case ControllerMode::Running: return "РАБОТА";
    case ControllerMode::Stopped: return "ОСТАНОВ";
    case ControllerMode::Restarting: return "ПЕРЕЗАПУСК";
  }
  return "";
}

namespace {
// How much of the list reached the controller.
std::string WrittenText(int code, bool started, int written, int blocks) {
  // The mismatch test must come first: it arises once written equals blocks and would otherwise
  // read as a missing confirmation. A failure with 3 of 16 blocks acknowledged gives "3 из 16";
  // with 16 of 16 it is the finishing command that failed.
  std::string text;
  if (code == kVerifyMismatch)
    text = "Список в ЛОРИМ отличается от записанного";
  else if (!started)
    text = "Список в ЛОРИМ не записан";
  else if (written < blocks)
    text = "Список записан не полностью: " + std::to_string(written) + " из " + std::to_string(blocks) + " блоков";
  else
    text = "Список записан не полностью: нет подтв. окончания";
  return text;
}
}  // namespace

std::string WriteStoppedText(int code, bool started, int written, int blocks, const AppState& state, bool portGone) {
  const std::string text = WrittenText(code, started, written, blocks);
  // A vanished port outranks both mode fields, since they hold only what was last polled.
  if (portGone) return text + "; режим ЛОРИМ неизвестен";
  if (state.loaderMode) return text + "; ЛОРИМ в режиме загрузчика";
  return text + "; режим ЛОРИМ: " + ControllerModeText(state.controllerMode);
}

std::string WriteStoppedMessage(int code, bool started, int written, int blocks, const AppState& state,
                                const std::string& portGone) {
  std::string text = WrittenText(code, started, written, blocks) + ".\r";
  // Restarting counts as stopped too, so the closing advice on restarting is added for each mode
  // but Running.
  const bool stopped = state.loaderMode || state.controllerMode != ControllerMode::Running;
  if (state.loaderMode)
    text += "ЛОРИМ в режиме загрузчика.\r";
  else
    text += std::string("Режим ЛОРИМ при последнем опросе: ") + ControllerModeText(state.controllerMode) + ".\r";
  // A lost port is named as the cause even when code holds the status of the exchange it broke. An
  // empty portGone means the port is still there, and then the code decides.
  std::string cause = portGone;
  if (cause.empty())
    cause = code == kVerifyMismatch ? "список, прочитанный после записи, не совпал с записанным"
                                    : "обмен с ЛОРИМ прерван (" + StatusText(code) + ")";
  text += "Причина: " + cause + ".\r";
  text += portGone.empty() ? "Повторите запись." : "Проверьте подключение порта и повторите запись.";
  if (stopped)
    text += " ЛОРИМ не работает, пока его не перезапустят: после полной записи программа предложит "
            "перезапуск, а если записать список не удается, перезапустите ЛОРИМ, выключив и снова "
            "включив его питание.";
  return text;
}

void SendRelease(SerialPort& port, const AppState& state) {
  if (state.settings.protocol() != ExchangeProtocol::Traditional) return;
  if (state.selectedNetworkNumber < 1 || state.selectedNetworkNumber > 127) return;
  RequestDescriptor request = ReleaseController();
  // The reply goes into a local buffer, so a release leaves Transfer::reply_ untouched.
  std::array<std::uint8_t, kRequestBufferSize> reply{};
  ExchangeRequest(port, request, reply, 0);
}

// Each call may overwrite reply_, so a caller has to use or copy the data before its next request,
// including one made indirectly through TestState or BufferRequest.
ExchangeStatus Transfer::Request(const RequestDescriptor& request, std::size_t expected) {
  RequestDescriptor buffer = request;  // the traditional exchange writes its checksum into it
  return ExchangeRequest(port_, buffer, reply_, expected);
}

// Pauses run on the port's clock, the same one WaitForMode measures with, so both agree on the
// time passed.
void Transfer::Sleep(int ms) { port_.GetClock().SleepFor(std::chrono::milliseconds(ms)); }

void Transfer::RunTransfer() {
  if (running_) return;
  running_ = true;
  // Set by ShowWriteStopped, whose message already names a lost port as the cause; while it is
  // set, the end of the run does not show the separate port box.
  writeStopShown_ = false;
  view_.EnableExit(false);
  view_.ShowProgress(false);
  view_.SetProgress(0);
  view_.ShowModeLine("");
  state_.transferResult = 0;  // a run in progress has no outcome yet
  view_.StartTimer();
  view_.ShowWriteGauge(false);
  view_.ShowReadProgress(0);
  view_.ShowWriteProgress(0);
  view_.SetStatus("");
  port_.Hooks().PollStop();

  int result;
  if (state_.model() == DeviceModel::Model10Base) {
    // The base model reads the area even when it is going to write, to find out whether names are
    // already there. In read mode, or when overwriting is declined, ReadNamesBase returns
    // kListRead, which is not 0 and so skips the write.
    result = EnsureStopped();
    if (result == 0) result = ReadNamesBase();
    if (result == 0) result = WriteNamesBase();
  } else if (WriteMode()) {
    // WriteNamesPaged reports its progress on Gauge1; after a failure the
    // caption stays, with the gauge where the write stopped.
    view_.SetReadHeading("Записано в ЛОРИМ");
    result = WriteNamesPaged();
    if (result == kListWritten) view_.SetReadHeading("Прочитано из ЛОРИМ");
  } else {
    view_.SetReadHeading("Прочитано из ЛОРИМ");
    result = ReadNamesPaged();
  }
  // The outcome is stored before running_ is cleared, because OnTimer takes the two together as
  // the sign that the window may close.
  state_.transferResult = result;
  // A port that went away is the cause whatever the step it stopped.
  if (port_.Gone() && !writeStopShown_) view_.ShowPortGone(PortGoneText(port_));
  view_.EnableExit(true);
  running_ = false;
}

void Transfer::RepeatClicked() {
  if (state_.serviceMode && !running_) RunTransfer();
}

void Transfer::ExitClicked() { SendRelease(); }

void Transfer::FormClose() {
  view_.ShowWriteGauge(false);
  view_.ShowReadProgress(0);
  view_.ShowWriteProgress(0);
  view_.SetStatus("");
}

// A failed run keeps the window open, as its result is neither kListRead nor kListWritten; service
// mode keeps it open after success as well.
bool Transfer::OnTimer() const {
  if (state_.serviceMode) return false;
  return !running_ && (state_.transferResult == kListRead || state_.transferResult == kListWritten);
}

// Returns 0 when the masked status byte equals expected, -1 when it differs, and the exchange's
// code when no status came. As a side effect a good reply refreshes state_.controllerMode,
// whichever byte was asked about; a failed one leaves the old mode standing.
int Transfer::TestState(std::uint8_t mask, std::uint8_t expected, int index) {
  ExchangeStatus status = Request(ReadStatus(), kReadStatusData);
  if (status != ExchangeStatus::Ok) return Code(status);
  // The low bit of index picks one of the two status bytes. With mask 0x18, expected 0x08 and
  // index 1, a second byte of 0x48 gives 0x08, so the result is 0 and the mode becomes Stopped.
  int result = (reply_[index & 1] & mask) == expected ? 0 : -1;
  switch (reply_[1] & 0x18) {
    case 0x00: state_.controllerMode = ControllerMode::Running; break;
    case 0x08: state_.controllerMode = ControllerMode::Stopped; break;
    case 0x10: state_.controllerMode = ControllerMode::Restarting; break;
    default: break;  // 0x18 keeps the mode read before
  }
  view_.ShowModeLine(std::string("Режим: ") + ControllerModeText(state_.controllerMode));
  port_.Hooks().PollStop();
  return result;
}

// Polls the state until the mode bits equal expected, the port goes away or the time runs out. It
// returns nothing: callers look at state_.controllerMode, which TestState updates on the way.
void Transfer::WaitForMode(std::uint8_t expected) {
  Clock& clock = port_.GetClock();
  view_.SetProgress(0);
  const Nanos start = clock.Now();
  int elapsed = 0;
  int nextStep = 1;
  int position = 0;
  view_.SetBusyCursor(true);
  while (elapsed < kWaitUnits) {
    port_.Hooks().PollStop();
    // Failed exchanges do not end the wait, since TestState then returns a nonzero code and the
    // next poll tries again.
    if (TestState(0x18, expected, 1) == 0 || port_.Gone()) break;
    elapsed = static_cast<int>((clock.Now() - start) / kLinkTimeUnit);
    if (elapsed == nextStep) {
      if (nextStep == 1) view_.ShowProgress(true);
      view_.SetProgress(++position);
      ++nextStep;
    }
    Sleep(100);
  }
  // Both early exits leave elapsed below the limit, so this note appears after a timeout alone.
  if (elapsed >= kWaitUnits) view_.ShowModeLine(kWaitFailed);
  view_.SetBusyCursor(false);
  view_.ShowProgress(false);
}

// Checks bit 7 of the first status byte, asks about the key if it is set, then stops a running
// controller. The returned value is the code of the stop request alone; a failed status read is
// shown in the status bar and leaves it 0.
int Transfer::EnsureStopped() {
  int result = 0;
  int a = TestState(0x80, 0x00, 0);
  if (a > 0) {
    view_.SetStatus("Cтатус: " + StatusText(a));  // Latin C, as the controller's tools show it
  } else {
    // A "yes" turns the mismatch into 0 and lets the stop go ahead without reading the bit again;
    // a "no" leaves -1 and skips it.
    if (a < 0 && view_.Ask(Question::Key)) a = 0;
    if (a == 0) {
      if (state_.controllerMode == ControllerMode::Running) {
        result = Code(Request(StopController(), 0));
        // The request's status does not tell whether the mode changed, so the polled mode decides
        // below whether the stop took effect.
        WaitForMode(0x08);
      }
      // A port that went away is told by the run, not as a refused stop.
      if (state_.controllerMode == ControllerMode::Running && !port_.Gone())
        view_.ShowMessage(
            "Невозможно перевести ЛОРИМ в состояние СТОП\rпроверьте достоверность введенного пароля ЛОРИМ");
      else if (state_.controllerMode == ControllerMode::Restarting)
        state_.controllerMode = ControllerMode::Stopped;
    }
  }
  port_.Hooks().PollStop();
  return result;
}

// Must come after the reprogramming buffer is released with 0x00 or the write is finished. It
// returns nothing, so the caller's outcome stands whether or not the restart succeeds.
void Transfer::OfferRestart() {
  if (port_.Gone()) return;  // nothing can reach the controller
  if (view_.Ask(Question::Restart)) {
    view_.ShowModeLine("минуточку ...");
    view_.SetBusyCursor(true);
    view_.SetProgress(0);
    view_.ShowProgress(true);
    port_.Hooks().PollStop();
    // Up to three tries, with a second's pause before each one; the first acknowledged request
    // ends them.
    for (int i = 0; i < 3 && !port_.Gone(); ++i) {
      Sleep(1000);
      if (Request(RestartController(), 0) == ExchangeStatus::Ok) break;
    }
    // Runs even when no try was acknowledged, so the mode is polled afresh. WaitForMode also hides
    // the progress display and restores the cursor set above.
    WaitForMode(0x00);
  }
  port_.Hooks().PollStop();
}

// A completed transfer of the base model releases the controller as the paged
// transfers do: the window then closes by itself and never reaches "Выход",
// and a controller left selected answers the next search's ENQ in place of a
// free line. In service mode the window stays open for "Повтор", and "Выход"
// releases it.
void Transfer::ReleaseAfterCompleted() {
  if (!state_.serviceMode) SendRelease();
}

int Transfer::BufferRequest(std::uint8_t x) { return Code(Request(CopyToBuffer(x), 0)); }

// Returns 0 only in write mode, as the signal to go on to WriteNamesBase. The buffer request must
// succeed before the area at 0xC000 is read.
int Transfer::ReadNamesBase() {
  int result = BufferRequest(0x22);
  view_.SetStatus(kBufferCopy2 + StatusText(result));
  port_.Hooks().PollStop();
  if (result != 0) return result;
  Sleep(1000);
  // A pure read gives the buffer back at once. Ahead of a write it is kept, and released later by
  // WriteNamesBase or by the declined overwrite below.
  if (!WriteMode()) result = BufferRequest(0x00);

  std::uint16_t address = 0xC000;
  int index = 0;
  int block = 1;
  bool writtenBefore = false;
  const int blocks = Blocks();
  while (index / 8 < blocks) {
    result = Code(Request(ReadBlock128(Hi(address), Lo(address)), kReadBlock128Data));
    view_.ShowBlock({BlockEvent::Op::Read, address, result});
    if (result > 0) return result;
    address = static_cast<std::uint16_t>(address + 0x80);
    auto target = state_.readImage.Block(block);
    std::copy(reply_.begin(), reply_.begin() + 128, target.begin());
    ++block;
    // Slots past NameCount are padding of the last block and must not trigger the overwrite
    // question: with NameCount 100, the block starting at index 96 counts slots 96 to 99 and
    // ignores 100 to 103.
    for (int s = 0; s < 8; ++s)
      if (index + s < state_.layout.NameCount &&
          SlotHoldsName(std::span<const std::uint8_t, 16>(reply_.data() + 16 * s, 16)))
        writtenBefore = true;
    DecodeSlotsIntoList(std::span<const std::uint8_t>(reply_.data(), 128), index,
                        DeviceModel::Model10Base, state_.names);
    index += 8;
    view_.ShowReadProgress((index / 8) * 100 / state_.layout.NameBlockCount);
  }

  if (!WriteMode()) {
    OfferRestart();
    ReleaseAfterCompleted();
    return kListRead;
  }
  if (writtenBefore && !view_.Ask(Question::Overwrite)) {
    BufferRequest(0x00);
    OfferRestart();
    ReleaseAfterCompleted();
    return kListRead;
  }
  return result;
}

// Sends each 128-byte block as two 64-byte frames between the opening command 0x44 and the
// finishing command 0x7C. The frame holds 3 header bytes, 64 data bytes and the checksum, 68 in
// total.
int Transfer::WriteNamesBase() {
  bool started = false;
  int written = 0;  // data blocks acknowledged
  int result = BufferRequest(0x55);
  view_.SetStatus(kBufferCopy1 + StatusText(result));
  if (result == 0) {
    Sleep(1000);
    result = ReprogExchange(port_, state_, view_, 0x44, nullptr, true);
    if (result == 0) {
      // Set once the opening command is accepted; before that the failure text says that nothing
      // was written.
      started = true;
      view_.ShowWriteGauge(true);
      std::uint16_t address = 0x0000;
      const int blocks = Blocks();
      std::array<std::uint8_t, 68> frame{};
      for (int block = 1; block <= blocks && result == 0;) {
        // firstSlot is 1-based: 1 takes bytes 0 to 63 of the block and 5 takes bytes 64 to 127.
        for (int firstSlot = 1; firstSlot <= 5; firstSlot += 4) {
          frame[0] = 0x44;
          frame[1] = Hi(address);
          frame[2] = Lo(address);
          auto bytes = state_.writeImage.Block(block);
          std::copy(bytes.begin() + 16 * (firstSlot - 1), bytes.begin() + 16 * (firstSlot + 3),
                    frame.begin() + 3);
          SealFrame(frame);
          view_.ShowBlock({BlockEvent::Op::Write, address, 0});
          DataFrame data{frame, Hi(address), Lo(address)};
          result = ReprogExchange(port_, state_, view_, 0x70, &data, true);
          if (result != 0) break;
          address = static_cast<std::uint16_t>(address + 0x40);
          // Counts half blocks: for block 3 of 10 the first frame shows 5 * 100 / 20 = 25 percent
          // and the second 30.
          int halves = firstSlot == 1 ? 2 * block - 1 : 2 * block;
          view_.ShowWriteProgress(halves * 100 / (2 * blocks));
        }
        // A block counts when both halves were acknowledged; a failure in the second half leaves
        // written at the block before.
        if (result == 0) written = block;
        ++block;
      }
      if (result == 0) result = FinishWrite(0x7C);
    }
  }
  // Closing steps, after a completed write and after any failure.
  view_.SetStatus("");
  // The status is dropped on purpose here, so that result still holds the outcome of the write.
  Request(CopyToBuffer(0x00), 0);
  // Comes before the failure report, because a restart can change the mode which that report
  // names.
  OfferRestart();
  if (result != 0) {
    ShowWriteStopped(result, started, written);
    return result;
  }
  ReleaseAfterCompleted();
  return kListWritten;
}

void Transfer::ShowWriteStopped(int code, bool started, int written) {
  // Read once, so that the status line and the message agree on whether the port is there.
  const bool gone = port_.Gone();
  view_.SetStatus(WriteStoppedText(code, started, written, Blocks(), state_, gone));
  view_.ShowWriteStopped(
      WriteStoppedMessage(code, started, written, Blocks(), state_, gone ? PortGoneText(port_, false) : std::string()));
  writeStopShown_ = true;
}

namespace {
// Holds back the error boxes of a step whose failure may yet turn out harmless.
class HeldErrors final : public MessageView {
 public:
  explicit HeldErrors(MessageView& view) : view_(view) {}
  // Errors are queued in order. If Release is not called they vanish with the object, which is how
  // a failure that the read-back disproves stays silent.
  void ShowError(const std::string& text) override { held_.push_back(text); }
  void Release() {
    for (const std::string& t : held_) view_.ShowError(t);
    held_.clear();
  }

 private:
  MessageView& view_;
  std::vector<std::string> held_;
};
}  // namespace

// Success without verifyAfterWrite returns at once. With it, a differing read-back turns success
// into kVerifyMismatch. After a failed command, a matching read-back turns the failure into
// ReprogOk; otherwise the original code is returned and the held errors are shown.
int Transfer::FinishWrite(std::uint8_t k) {
  HeldErrors held(view_);
  const int code = ReprogExchange(port_, state_, held, k, nullptr, false);
  if (code == ReprogOk && !state_.verifyAfterWrite) return ReprogOk;
  // The finishing command is answered by one byte only. When that byte is
  // lost or garbled the controller has most likely finished all the same and
  // left its loader, so the retries go unanswered. One state request tells
  // whether it speaks the request protocol again (a controller still in its
  // loader hears only a byte or two of it); if it does, the names area read
  // back tells whether the list is in place. Without that evidence the write
  // is not reported as done.
  if (code != ReprogOk && Request(ReadStatus(), kReadStatusData) != ExchangeStatus::Ok) {
    held.Release();
    return code;
  }
  view_.SetStatus("Проверка записанного списка");
  port_.Hooks().PollStop();
  const ReadBackResult back = ReadBackNamesArea(port_, state_);
  if (code != ReprogOk) {
    if (!back.Matches()) {
      held.Release();
      return code;
    }
    view_.ShowMessage(kFinishUnconfirmedText);
    return ReprogOk;
  }
  if (!back.Matches()) {
    view_.ShowError(ReadBackFailureText(back));
    return kVerifyMismatch;
  }
  view_.ShowMessage(kVerifiedText);
  return ReprogOk;
}

// Reads 64 bytes, four slots, at a time, so two requests make up one block of TransferBlocks. The
// controller is neither stopped nor restarted on this path.
int Transfer::ReadNamesPaged() {
  const bool minimal = state_.model() == DeviceModel::Model10Minimal;
  const std::uint8_t x = minimal ? (state_.settings.protocol() == ExchangeProtocol::Traditional ? 0x0F : 0xFF)
                                 : 0xF8;
  std::uint16_t address = minimal ? 0x9000 : 0x8000;
  int index = 0;
  const int blocks = Blocks();
  while (index / 8 < blocks) {
    ExchangeStatus status = ExchangeStatus::Ok;
    // Six tries in all for one address; a lost device ends them early, as repeating cannot help.
    for (int attempt = 0; attempt < 6; ++attempt) {
      status = Request(ReadBlock64(Hi(address), Lo(address), x), kReadBlock64Data);
      if (status == ExchangeStatus::Ok || status == ExchangeStatus::DeviceGone) break;
    }
    if (status == ExchangeStatus::IncompleteData)
      view_.ShowMessage("Ошибки приема данных \rпроверьте достоверность введенного пароля ЛОРИМ");
    // Shows the status of the last try, so failures that a retry overcame are not reported.
    view_.ShowBlock({BlockEvent::Op::Read, address, Code(status)});
    port_.Hooks().PollStop();
    if (status != ExchangeStatus::Ok) return Code(status);
    address = static_cast<std::uint16_t>(address + 0x40);
    // The raw bytes are kept in service mode alone; the decoded names go into the list in either
    // mode.
    if (state_.serviceMode)
      for (int s = 0; s < 4; ++s) {
        auto slot = state_.readImage.RecordSlot(index + s);
        std::copy(reply_.begin() + 16 * s, reply_.begin() + 16 * (s + 1), slot.begin());
      }
    DecodeSlotsIntoList(std::span<const std::uint8_t>(reply_.data(), 64), index, state_.model(),
                        state_.names);
    index += 4;
    // The division drops half blocks, so the gauge moves on every second read: with 10 blocks,
    // index 20 still gives 2 * 100 / 10 = 20 percent.
    view_.ShowReadProgress((index / 8) * 100 / blocks);
  }
  SendRelease();
  return kListRead;
}

// Sends whole 128-byte blocks in frames of 131 bytes: 2 header bytes, the data and the checksum. A
// controller already in its loader skips the stop and both buffer requests and goes straight to
// the frames.
int Transfer::WriteNamesPaged() {
  const bool minimal = state_.model() == DeviceModel::Model10Minimal;
  const std::uint8_t page0 = minimal ? 0x0F : 0x08;
  const std::uint8_t page1 = minimal ? 0x1F : 0x18;
  std::uint16_t address = minimal ? 0x9000 : 0x8000;

  bool started = false;
  int written = 0;  // data blocks acknowledged
  int result = state_.loaderMode ? 0 : EnsureStopped();
  if (result == 0) {
    if (!state_.loaderMode) {
      result = BufferRequest(0x22);
      view_.SetStatus(kBufferCopy2 + StatusText(result));
    }
    port_.Hooks().PollStop();
    // A refused buffer request is released with 0x00; the refusal stays the outcome.
    if (result > 0) {
      BufferRequest(0x00);
      ShowWriteStopped(result, started, written);
      return result;
    }
    Sleep(1000);
    if (!state_.loaderMode) result = BufferRequest(0x55);
    if (result > 0) {
      BufferRequest(0x00);
      ShowWriteStopped(result, started, written);
      return result;
    }
    if (state_.model() == DeviceModel::Model17 &&
        state_.settings.link() == LinkType::CurrentLoopTwoWire) {
      // This model and link get command 0x00 before the data, with one repeat if the first fails.
      // No frame has been sent by then, so started is still false in the report.
      result = ReprogExchange(port_, state_, view_, 0x00, nullptr, false);
      if (result != 0) result = ReprogExchange(port_, state_, view_, 0x00, nullptr, false);
      if (result != 0) {
        ShowWriteStopped(result, started, written);
        return result;
      }
    }
    const int blocks = Blocks();
    std::array<std::uint8_t, 131> frame{};
    for (int block = 1; block <= blocks; ++block) {
      frame[0] = Hi(address);
      // The address moves in steps of 0x80, so its low byte is 0x00 or 0x80 and the page byte
      // tells them apart. For the minimal model 0x9000 is sent as 90 0F, 0x9080 as 90 1F and
      // 0x9100 as 91 0F.
      frame[1] = Lo(address) == 0x00 ? page0 : page1;
      auto bytes = state_.writeImage.Block(block);
      std::copy(bytes.begin(), bytes.end(), frame.begin() + 2);
      SealFrame(frame);
      view_.ShowBlock({BlockEvent::Op::Write, address, 0});
      DataFrame data{frame, Hi(address), Lo(address)};
      // Set before the exchange, since a frame without an acknowledgement may still have reached
      // the controller; the report then says 0 blocks of the total, not that nothing was written.
      started = true;
      result = ReprogExchange(port_, state_, view_, 0x70, &data, true);
      if (result > 0) break;
      written = block;
      address = static_cast<std::uint16_t>(address + 0x80);
      view_.ShowReadProgress(block * 100 / blocks);
    }
    if (result == 0) {
      result = FinishWrite(0xCC);
      if (result == 0) {
        OfferRestart();
        SendRelease();
        result = kListWritten;
      }
    }
  }
  // Catches a refused stop, a failed frame and a failed finish. The earlier returns above have
  // already reported their failure, so it is told once.
  if (result > 0 && result != kListWritten) ShowWriteStopped(result, started, written);
  return result;
}

}  // namespace namelor
