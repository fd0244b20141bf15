// The settings record kept in Name.Cfg, its enumerations, the per-model
// constants and the table of UART port addresses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace namelor {

enum class DeviceModel : std::uint8_t {
  Model10Base = 0,
  Model10Minimal = 1,
  Model10Extensible = 2,
  Model17 = 3,
};

enum class LinkType : std::uint8_t {
  Rs232 = 0,
  CurrentLoop = 1,
  CurrentLoopTwoWire = 2,
  Rs485 = 3,
  Rs485Plus = 8,
};

enum class ExchangeProtocol : std::uint8_t { Traditional = 0, Ft12 = 1 };

enum class CrcMode : std::uint8_t {
  CrcOff = 0,
  CrcInData = 1,
  CrcInsteadOfChecksum = 2,
};

// The CRC mode of a stored value: one other than 1 and 2 is taken as CrcOff.
constexpr CrcMode CrcModeOf(std::uint8_t stored) {
  return stored == 1 || stored == 2 ? static_cast<CrcMode>(stored) : CrcMode::CrcOff;
}

constexpr std::size_t kSettingsSize = 24;
// I/O base addresses of Com1..Com8, entry 0 for Com1. Separate from
// LinkSettings.PortAddress: only SaveSettings copies the record's addresses here.
using PortAddressTable = std::array<std::uint16_t, 8>;
constexpr PortAddressTable kDefaultPortAddresses{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0};

// The 24-byte record. Fields hold the stored bytes as they are, so that a
// value written elsewhere (a model 7, a link 5) survives a load and a save.
struct LinkSettings {
  std::int8_t PortIndex = -1;           // 0..3 = Com1..Com4, negative = none chosen
  std::uint8_t Link = 0;                // LinkType as stored
  std::uint8_t BaudIndex = 0;           // 0..6 into the baud table
  std::uint8_t NetworkNumber = 0;       // 0 = no network addressing
  std::uint8_t Model = 2;               // DeviceModel as stored
  std::uint8_t EvenOddParity = 0;       // 0 = mark/space, else even/odd
  std::uint8_t Protocol = 0;            // ExchangeProtocol as stored
  std::uint8_t Crc = 0;                 // CrcMode as stored
  std::array<std::uint16_t, 8> PortAddress = kDefaultPortAddresses;

  LinkType link() const { return static_cast<LinkType>(Link); }
  // Every stored value other than 0 means FT1.2.
  ExchangeProtocol protocol() const {
    return Protocol == 0 ? ExchangeProtocol::Traditional : ExchangeProtocol::Ft12;
  }
  // A stored value other than 1 and 2 is taken as CrcOff.
  CrcMode crc() const { return CrcModeOf(Crc); }

  std::array<std::uint8_t, kSettingsSize> ToBytes() const;
  static LinkSettings FromBytes(const std::array<std::uint8_t, kSettingsSize>& bytes);
  bool operator==(const LinkSettings&) const = default;
};

struct ModelLayout {
  std::uint16_t NameCount = 253;
  std::uint16_t NameBlockCount = 32;
  std::uint16_t ExtraBlockCount = 0;
  std::uint16_t ExtraRecordCount = 0;

  int TransferBlocks() const { return NameBlockCount + ExtraBlockCount; }
  // Records in a list file of this model.
  int ListFileRecords() const { return NameCount + ExtraRecordCount + 1; }
  bool operator==(const ModelLayout&) const = default;
};

// The constants of a model; nothing for a stored value outside 0..3.
std::optional<ModelLayout> ModelLayoutFor(std::uint8_t model);
// The extension of the model's list files ("lab", "lam", "lap", "l17").
std::string ListFileExtension(DeviceModel model);
// The model whose list files carry the extension of `path` (in any letter
// case; the path's folders, with either separator, are not looked at).
std::optional<DeviceModel> ModelOfListFile(const std::string& path);
// The set a controller is, from its version and its mark word (as the
// controller sends them, high byte first): a base set's mark repeats its
// version, the others send the model and its complement; nothing for any
// other mark.
std::optional<DeviceModel> ModelOfMark(const std::uint8_t version[2], const std::uint8_t mark[2]);
// The set's number and name as the windows and the command line show it:
// "0 базовый", "1 минимальный", "2 расширяемый", "3 ЛОРИМ-17".
std::string SetName(DeviceModel model);

constexpr int kBaudTable[7] = {300, 600, 1200, 2400, 4800, 9600, 19200};

// The result of a file operation: on failure, the system's own text for the error.
struct FileResult {
  bool ok = true;
  std::string error;  // UTF-8
  explicit operator bool() const { return ok; }
  static FileResult Failure(int err);
  static FileResult Failure(std::string text) { return FileResult{false, std::move(text)}; }
};

// Puts the defaults into the record and the port table. The caller sets
// CurrentModel to Model10Extensible and marks the port as not open.
void DefaultSettings(LinkSettings& settings, PortAddressTable& table);

// Loads the record from the file; a missing or unreadable file is created
// from the record in memory. A short file replaces only the leading bytes.
// Nothing is reported.
void ReadSettings(const std::string& path, LinkSettings& settings);

// Writes the record over the first 24 bytes of the existing file (neither
// created nor shortened), then refreshes the port table from the record.
FileResult SaveSettings(const std::string& path, const LinkSettings& settings,
                        PortAddressTable& table);

// Sets the table entry chosen by the fourth character of the port name
// ("Com1".."Com8"); false and no change for any other name.
bool SetPortAddress(PortAddressTable& table, const std::string& portName, std::uint16_t address);

}  // namespace namelor
