/*
 * Converts the settings record to and from its fixed 24-byte file image, moves that image between
 * disk and memory, and maps models to their constants, file extensions and names. ToBytes and
 * FromBytes mirror each other, so a field moved in one has to move in the other. ReadSettings
 * leaves the port table alone, while SaveSettings refreshes it after both the write and the close
 * have succeeded.
 */
#include "settings/link_settings.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "platform/system_error_text.h"

namespace namelor {

std::array<std::uint8_t, kSettingsSize> LinkSettings::ToBytes() const {
  std::array<std::uint8_t, kSettingsSize> b{};
  b[0] = static_cast<std::uint8_t>(PortIndex);
  b[1] = Link;
  b[2] = BaudIndex;
  b[3] = NetworkNumber;
  b[4] = Model;
  b[5] = EvenOddParity;
  b[6] = Protocol;
  b[7] = Crc;
  for (int i = 0; i < 8; ++i) {
    // Low byte first, whatever the machine's own order: 0x3F8 for Com1 is stored as b[8] = 0xF8
    // and b[9] = 0x03.
    b[8 + 2 * i] = static_cast<std::uint8_t>(PortAddress[i] & 0xFF);
    b[9 + 2 * i] = static_cast<std::uint8_t>(PortAddress[i] >> 8);
  }
  return b;
}

LinkSettings LinkSettings::FromBytes(const std::array<std::uint8_t, kSettingsSize>& b) {
  LinkSettings s;
  s.PortIndex = static_cast<std::int8_t>(b[0]);
  s.Link = b[1];
  s.BaudIndex = b[2];
  s.NetworkNumber = b[3];
  s.Model = b[4];
  s.EvenOddParity = b[5];
  s.Protocol = b[6];
  s.Crc = b[7];
  for (int i = 0; i < 8; ++i)
    s.PortAddress[i] = static_cast<std::uint16_t>(b[8 + 2 * i] | (b[9 + 2 * i] << 8));
  return s;
}

std::optional<ModelLayout> ModelLayoutFor(std::uint8_t model) {
  switch (model) {
    case 0: return ModelLayout{240, 32, 0, 0};
    case 1: return ModelLayout{116, 16, 4, 0};
    case 2: return ModelLayout{253, 32, 0, 0};
    case 3: return ModelLayout{252, 32, 4, 36};
    default: return std::nullopt;
  }
}

std::string ListFileExtension(DeviceModel model) {
  switch (model) {
    case DeviceModel::Model10Base: return "lab";
    case DeviceModel::Model10Minimal: return "lam";
    case DeviceModel::Model10Extensible: return "lap";
    case DeviceModel::Model17: return "l17";
  }
  return "lap";
}

std::optional<DeviceModel> ModelOfListFile(const std::string& path) {
  const auto dot = path.rfind('.');
  // A separator after the last dot means the dot belongs to a folder, as in "old.lab/names", and
  // the file itself has no extension.
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (int m = 0; m <= 3; ++m)
    if (ext == ListFileExtension(static_cast<DeviceModel>(m))) return static_cast<DeviceModel>(m);
  return std::nullopt;
}

std::optional<DeviceModel> ModelOfMark(const std::uint8_t version[2], const std::uint8_t mark[2]) {
  if (mark[0] == version[0] && mark[1] == version[1]) return DeviceModel::Model10Base;
  // Model 3 sends 03 FC. The cast back to eight bits is needed because ~ works on an int, whose
  // negative result would not equal the mark byte.
  if (mark[0] >= 1 && mark[0] <= 3 && mark[1] == static_cast<std::uint8_t>(~mark[0]))
    return static_cast<DeviceModel>(mark[0]);
  return std::nullopt;
}

std::string SetName(DeviceModel model) {
  switch (model) {
    case DeviceModel::Model10Base: return "0 базовый";
    case DeviceModel::Model10Minimal: return "1 минимальный";
    case DeviceModel::Model10Extensible: return "2 расширяемый";
    case DeviceModel::Model17: return "3 ЛОРИМ-17";
  }
  return {};
}

FileResult FileResult::Failure(int err) {
  return FileResult{false, SystemErrorText(err)};
}

void DefaultSettings(LinkSettings& settings, PortAddressTable& table) {
  settings = LinkSettings{};
  table = kDefaultPortAddresses;
}

namespace {
bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  // A write may take fewer bytes than asked or be interrupted by a signal, so it is repeated from
  // where it stopped until nothing is left. On failure errno still holds the reason for the
  // caller.
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
}  // namespace

void ReadSettings(const std::string& path, LinkSettings& settings) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Starting from the record's own bytes is what lets a short file keep the rest: after a
    // 10-byte file, b[10] onward still hold the addresses of Com2 to Com8 from memory.
    auto bytes = settings.ToBytes();
    std::size_t got = 0;
    while (got < kSettingsSize) {
      ssize_t r = ::read(fd, bytes.data() + got, kSettingsSize - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    settings = LinkSettings::FromBytes(bytes);
    return;
  }
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  auto bytes = settings.ToBytes();
  WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
}

FileResult SaveSettings(const std::string& path, const LinkSettings& settings,
                        PortAddressTable& table) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return FileResult::Failure(errno);
  auto bytes = settings.ToBytes();
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return FileResult::Failure(err);
  }
  // A delayed write error can surface at close, so the port table is not touched before this
  // check.
  if (::close(fd) != 0) return FileResult::Failure(errno);
  for (int n = 1; n <= 8; ++n)
    SetPortAddress(table, "Com" + std::to_string(n), settings.PortAddress[n - 1]);
  return {};
}

bool SetPortAddress(PortAddressTable& table, const std::string& portName, std::uint16_t address) {
  if (portName.size() < 4) return false;
  char c = portName[3];
  if (c < '1' || c > '8') return false;
  table[c - '1'] = address;
  return true;
}

}  // namespace namelor
