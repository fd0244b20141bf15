/*
 * Reads the names area from the controller and compares it with the image that was to be written.
 * The model decides the path: the base model is read in 128-byte blocks between buffer requests,
 * the others in 64-byte halves. A read that fails after its retries ends the check, while a
 * difference is noted and reading goes on.
 */
#include "transfer/read_back.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "link/exchange.h"
#include "platform/hex.h"

namespace namelor {

namespace {
std::uint8_t Hi(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
std::uint8_t Lo(std::uint16_t a) { return static_cast<std::uint8_t>(a & 0xFF); }

// Stops at the first success, otherwise returns the status of the last try. Each try sends a fresh
// copy of the request.
ExchangeStatus Ask(SerialPort& port, const RequestDescriptor& request, std::span<std::uint8_t> reply,
                   std::size_t expected, int tries) {
  ExchangeStatus status = ExchangeStatus::Ok;
  for (int attempt = 0; attempt < tries; ++attempt) {
    RequestDescriptor buffer = request;
    status = ExchangeRequest(port, buffer, reply, expected);
    if (status == ExchangeStatus::Ok) break;
  }
  return status;
}
}  // namespace

ReadBackResult ReadBackNamesArea(SerialPort& port, const AppState& state) {
  ReadBackResult r;
  std::array<std::uint8_t, kRequestBufferSize> reply{};
  const int blocks = state.layout.TransferBlocks();
  const DeviceModel model = state.model();
  constexpr int kTries = 6;
  if (model == DeviceModel::Model10Base) {
    // The base model shows its names area after the buffer is copied and released.
    if (ExchangeStatus s = Ask(port, CopyToBuffer(0x22), reply, 0, kTries); s != ExchangeStatus::Ok) {
      r.status = Code(s);
      return r;
    }
    // Neither buffer request returns data; a fixed second on the port's clock separates them.
    port.GetClock().SleepFor(std::chrono::seconds(1));
    if (ExchangeStatus s = Ask(port, CopyToBuffer(0x00), reply, 0, kTries); s != ExchangeStatus::Ok) {
      r.status = Code(s);
      return r;
    }
    std::uint16_t address = 0xC000;
    // Blocks count from 1, so block 3 is read at 0xC000 + 2 * 0x80 = 0xC100.
    for (int block = 1; block <= blocks; ++block, address = static_cast<std::uint16_t>(address + 0x80)) {
      ExchangeStatus s = Ask(port, ReadBlock128(Hi(address), Lo(address)), reply, kReadBlock128Data, kTries);
      if (s != ExchangeStatus::Ok) {
        r.status = Code(s);
        return r;
      }
      auto want = state.writeImage.Block(block);
      // Only the first difference is kept. Later blocks are still read, so a failed read can set
      // `status` after a difference was found.
      if (r.firstDifferent == 0 && !std::equal(want.begin(), want.end(), reply.begin())) {
        r.firstDifferent = block;
        r.address = address;
      }
    }
    return r;
  }
  const bool minimal = model == DeviceModel::Model10Minimal;
  const std::uint8_t x =
      minimal ? (state.settings.protocol() == ExchangeProtocol::Traditional ? 0x0F : 0xFF) : 0xF8;
  std::uint16_t address = minimal ? 0x9000 : 0x8000;
  for (int block = 1; block <= blocks; ++block) {
    auto want = state.writeImage.Block(block);
    // The address runs on across blocks: from 0x8000, the second half of block 2 is at 0x80C0.
    for (int half = 0; half < 2; ++half, address = static_cast<std::uint16_t>(address + 0x40)) {
      ExchangeStatus s = Ask(port, ReadBlock64(Hi(address), Lo(address), x), reply, kReadBlock64Data, kTries);
      if (s != ExchangeStatus::Ok) {
        r.status = Code(s);
        return r;
      }
      if (r.firstDifferent == 0 &&
          !std::equal(want.begin() + 64 * half, want.begin() + 64 * (half + 1), reply.begin())) {
        r.firstDifferent = block;
        // Steps back to the start of the block, as the base model reports it: 0x80C0 - 0x40 =
        // 0x8080.
        r.address = static_cast<std::uint16_t>(address - 0x40 * half);
      }
    }
  }
  return r;
}

std::string ReadBackFailureText(const ReadBackResult& r) {
  // A failed read is reported ahead of a difference, since both can be set. The caller must pass a
  // result that does not match, or the text names block 0.
  if (r.status != 0)
    return "Проверка после записи: список не прочитан из ЛОРИМ (" + StatusText(r.status) + ")";
  return "Проверка после записи: блок " + std::to_string(r.firstDifferent) + " (адрес " + Hex4(r.address) +
         ") в ЛОРИМ отличается от записанного";
}

}  // namespace namelor
