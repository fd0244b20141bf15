// The settings reader on a fuzzed Name.Cfg: ReadSettings over a record of
// other contents, the record's byte round trip, SaveSettings over the file,
// and the values the link layer derives from whatever the file held.
//
// Input: bytes 0..23 are the record in memory before the read; the rest is
// the file (it may be shorter or longer than 24 bytes).
#pragma once

#include <array>

#include "fuzz/targets/support.h"
#include "link/serial_port.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "settings/link_settings.h"

namespace namelor::fuzz {

inline void RunSettings(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  std::array<std::uint8_t, kSettingsSize> memory{};
  const auto head = in.Take(kSettingsSize);
  std::copy(head.begin(), head.end(), memory.begin());
  const auto file = in.Rest();

  const LinkSettings before = LinkSettings::FromBytes(memory);
  report.Check(before.ToBytes() == memory, "a record does not survive FromBytes and ToBytes");

  const std::string path = ScratchDir::Get().File("Name.Cfg");
  if (!WriteFileBytes(path, file)) {
    report.Check(false, "the scratch file could not be written");
    return;
  }
  LinkSettings settings = before;
  ReadSettings(path, settings);
  // The file's bytes replace the leading bytes of the record; a short file
  // leaves the rest as it was.
  std::array<std::uint8_t, kSettingsSize> want = memory;
  std::copy_n(file.begin(), std::min(file.size(), kSettingsSize), want.begin());
  report.Check(settings.ToBytes() == want,
               "read " + HexOf(settings.ToBytes()) + ", expected " + HexOf(want));
  report.Check(ReadFileBytes(path) == std::vector<std::uint8_t>(file.begin(), file.end()),
               "reading the settings changed an existing file");

  // Saving writes the record over the first 24 bytes and keeps the rest.
  LinkSettings saved = before;
  saved.Model = static_cast<std::uint8_t>(settings.Model ^ 0x5A);
  PortAddressTable table{};
  const FileResult result = SaveSettings(path, saved, table);
  report.Check(result.ok, "SaveSettings failed on an existing file: " + result.error);
  std::vector<std::uint8_t> after(file.begin(), file.end());
  const auto bytes = saved.ToBytes();
  if (after.size() < bytes.size()) after.resize(bytes.size());
  std::copy(bytes.begin(), bytes.end(), after.begin());
  report.Check(ReadFileBytes(path) == after, "SaveSettings left other file contents");
  for (std::size_t i = 0; i < table.size(); ++i)
    report.Check(table[i] == saved.PortAddress[i], "port table entry " + std::to_string(i) + " not refreshed");

  // What the rest of the program derives from any stored values.
  const int baud = BaudRateFor(settings.BaudIndex);
  report.Check(std::find(std::begin(kBaudTable), std::end(kBaudTable), baud) != std::end(kBaudTable),
               "baud rate " + std::to_string(baud) + " outside the table");
  for (int bit = 0; bit <= 1; ++bit) {
    const CharFormat f = PortFormatFor(settings, bit, settings.BaudIndex);
    report.Check(f.baud == baud, "port format at another rate");
    report.Check(f.stopBits == (settings.NetworkNumber == 0 ? 2 : 1), "stop bits");
    report.Check((f.parity == Parity::None) == (settings.NetworkNumber == 0), "parity");
  }
  const auto layout = ModelLayoutFor(settings.Model);
  report.Check(layout.has_value() == (settings.Model <= 3), "model layout for model " + std::to_string(settings.Model));
  if (layout) {
    report.Check(layout->TransferBlocks() <= kImageBlocks, "layout beyond the image");
    report.Check(layout->ListFileRecords() <= kNameRecordCount, "list file beyond the list");
    report.Check(ListFileRecordCount(static_cast<DeviceModel>(settings.Model)) == layout->ListFileRecords(),
                 "list-file record count");
  } else {
    report.Check(ListFileRecordCount(static_cast<DeviceModel>(settings.Model)) == kNameRecordCount,
                 "list-file record count of an unknown model");
  }
  const std::string ext = ListFileExtension(static_cast<DeviceModel>(settings.Model));
  report.Check(ext.size() == 3, "list-file extension \"" + ext + "\"");
}

}  // namespace namelor::fuzz
