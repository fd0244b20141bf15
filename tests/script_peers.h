// Scripted peers at the far end of the simulated line: one that hears every
// host character and answers through a callback, and the controller's side of
// the traditional and the FT1.2 exchange, answering each request frame; and
// the frame of a controller's FT1.2 answer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "link/crc16.h"
#include "link/sim_line.h"

namespace namelor::testing {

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

// A controller's FT1.2 answer: C 0x00, A, data; fixed (exactly four data
// bytes) or variable; trailer by CRC mode.
inline std::vector<std::uint8_t> Ft12Answer(std::uint8_t network, const std::vector<std::uint8_t>& data, int crcMode,
                                            bool fixed = false, std::uint8_t control = 0x00) {
  std::vector<std::uint8_t> body = {control, network};
  body.insert(body.end(), data.begin(), data.end());
  if (crcMode == 1) {
    auto crc = Crc16(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  std::vector<std::uint8_t> frame;
  if (fixed) {
    frame = {0x10};
  } else {
    auto l = static_cast<std::uint8_t>(body.size());
    frame = {0x68, l, l, 0x68};
  }
  frame.insert(frame.end(), body.begin(), body.end());
  if (crcMode == 2) {
    auto crc = Crc16(body.data(), body.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  } else {
    std::uint8_t sum = 0;
    for (auto b : body) sum = static_cast<std::uint8_t>(sum + b);
    frame.push_back(sum);
    frame.push_back(0x16);
  }
  return frame;
}

}  // namespace namelor::testing
