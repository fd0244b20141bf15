// Test rig of the link layer: a SerialPort on a simulated line with a virtual
// clock, a device wrapper that records what the port asked of it, and small
// scripted peers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/sim_line.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "settings/link_settings.h"

namespace namelor::testing {

struct RecordingHooks : UiHooks {
  std::vector<std::string> errors;
  int messageRuns = 0;
  void ProcessMessages() override { ++messageRuns; }
  void ShowError(const std::string& utf8) override { errors.push_back(utf8); }
};

// Passes everything to the simulated line and notes each call by name.
class RecordingDevice final : public SerialDevice {
 public:
  explicit RecordingDevice(SimLine& line) : line_(line) {}
  std::vector<std::string> calls;
  std::vector<std::string> openedPaths;

  bool Open(const std::string& path, OpenFailure* failure) override {
    calls.push_back("Open");
    openedPaths.push_back(path);
    return line_.Open(path, failure);
  }
  bool Gone() const override { return line_.Gone(); }
  void Close() override {
    calls.push_back("Close");
    line_.Close();
  }
  bool IsOpen() const override { return line_.IsOpen(); }
  void SetFormat(const CharFormat& f, bool drainFirst) override {
    calls.push_back(drainFirst ? "SetFormat(drain)" : "SetFormat");
    line_.SetFormat(f, drainFirst);
  }
  void SetReadTimeout(std::chrono::milliseconds t) override {
    calls.push_back("Timeout " + std::to_string(t.count()));
    line_.SetReadTimeout(t);
  }
  void SetDtr(bool on) override { line_.SetDtr(on); }
  void SetRts(bool on) override { line_.SetRts(on); }
  void SetBreak(bool on) override { line_.SetBreak(on); }
  bool WaitTransmitterEmpty(Nanos bound) override {
    calls.push_back("WaitTransmitterEmpty");
    return line_.WaitTransmitterEmpty(bound);
  }
  bool Write(const std::uint8_t* d, std::size_t n) override {
    calls.push_back("Write " + std::to_string(n));
    return line_.Write(d, n);
  }
  std::size_t Read(std::uint8_t* b, std::size_t n) override { return line_.Read(b, n); }
  void PurgeInput() override {
    calls.push_back("Purge");
    line_.PurgeInput();
  }

 private:
  SimLine& line_;
};

inline std::optional<std::string> NoEnv(const std::string&) { return std::nullopt; }

struct LinkRig {
  VirtualClock clock;
  SimLine line{clock};
  RecordingDevice device{line};
  LinkSettings settings;
  PortAddressTable table = kDefaultPortAddresses;
  RecordingHooks hooks;
  SerialPort port{device, clock, settings, table, hooks, NoEnv};

  explicit LinkRig(LinkType link = LinkType::Rs232) { settings.Link = static_cast<std::uint8_t>(link); }
  bool Open(int baudIndex = 5, int addressBit = 1) { return port.OpenPort("Com1", baudIndex, addressBit); }
  double Seconds() const { return std::chrono::duration<double>(clock.Now()).count(); }
};

// Hears every host character and answers through a callback.
class ScriptPeer : public SimPeer {
 public:
  std::vector<WireChar> heard;
  std::function<void(SimLine&, const WireChar&)> onChar;
  void OnChar(SimLine& line, const WireChar& c, Nanos) override {
    heard.push_back(c);
    if (onChar) onChar(line, c);
  }
  std::vector<std::uint8_t> Values() const {
    std::vector<std::uint8_t> v;
    for (const auto& c : heard) v.push_back(c.value);
    return v;
  }
};

// The controller's side of the traditional protocol: ENQ, then a frame of a
// count byte, that many command bytes and the checksum.
class TraditionalPeer : public SimPeer {
 public:
  std::vector<std::uint8_t> enqAnswer{0x04};
  std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& frame)> onFrame;
  std::vector<std::vector<std::uint8_t>> frames;
  int enqs = 0;

  void OnChar(SimLine& line, const WireChar& c, Nanos) override {
    if (frame_.empty() && c.value == 0x05 && !inFrame_) {
      ++enqs;
      inFrame_ = true;
      if (!enqAnswer.empty()) line.PeerSend(enqAnswer);
      return;
    }
    if (!inFrame_) return;
    frame_.push_back(c.value);
    if (frame_.size() == static_cast<std::size_t>(frame_[0]) + 2) {
      frames.push_back(frame_);
      auto answer = onFrame ? onFrame(frame_) : std::vector<std::uint8_t>{0x06};
      frame_.clear();
      inFrame_ = false;
      if (!answer.empty()) line.PeerSend(answer);
    }
  }

 private:
  bool inFrame_ = false;
  std::vector<std::uint8_t> frame_;
};

// The controller's side of FT1.2: collects a request frame (fixed or
// variable) and answers it.
class Ft12Peer : public SimPeer {
 public:
  // A fixed request frame has a body of 8 bytes when the CRC is in the data.
  explicit Ft12Peer(bool crcInData = false) : crcInData_(crcInData) {}
  std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& frame)> onFrame;
  std::vector<std::vector<std::uint8_t>> frames;

  void OnChar(SimLine& line, const WireChar& c, Nanos) override {
    if (frame_.empty() && c.value != 0x10 && c.value != 0x68) return;
    frame_.push_back(c.value);
    std::size_t trailer = 2;
    std::size_t need = 0;
    if (frame_[0] == 0x10) {
      need = 1 + (crcInData_ ? 8 : 6) + trailer;
    } else if (frame_.size() >= 2) {
      need = 4 + frame_[1] + trailer;
    }
    if (need != 0 && frame_.size() == need) {
      frames.push_back(frame_);
      auto answer = onFrame ? onFrame(frame_) : std::vector<std::uint8_t>{};
      frame_.clear();
      if (!answer.empty()) line.PeerSend(answer);
    }
  }

 private:
  bool crcInData_;
  std::vector<std::uint8_t> frame_;
};

}  // namespace namelor::testing
