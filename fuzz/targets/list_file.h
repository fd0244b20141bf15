// List-file loaders on a fuzzed file: the editor's load (trailing blanks
// dropped) and the write command's load (records kept byte for byte), then
// the write image built from the loaded list.
//
// Input: byte 0 seeds the list's contents before the load, byte 1 is the
// model of the image build (any value); the rest is the file.
#pragma once

#include <array>
#include <cstring>

#include "fuzz/targets/support.h"
#include "names/image_codec.h"
#include "names/list_files.h"

namespace namelor::fuzz {

inline NameList SeededList(std::uint8_t seed) {
  NameList list;
  for (std::size_t i = 0; i < sizeof(NameList); ++i)
    list.Bytes()[i] = static_cast<std::uint8_t>(i * (2u * seed + 1u) + seed);
  return list;
}

inline void RunListFile(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const std::uint8_t seed = in.Byte();
  const std::uint8_t model = in.Byte();
  const auto file = in.Rest();
  const std::string path = ScratchDir::Get().File("list.lap");
  if (!WriteFileBytes(path, file)) {
    report.Check(false, "the scratch file could not be written");
    return;
  }
  const std::size_t whole = std::min<std::size_t>(file.size() / kNameRecordSize, kNameRecordCount);
  const NameList before = SeededList(seed);

  // The editor's load.
  NameList list = before;
  report.Check(LoadListFile(path, list), "LoadListFile could not open an existing file");
  for (std::size_t i = 0; i < kNameRecordCount; ++i) {
    const NameRecord& r = list[i];
    const std::string at = "editor load, record " + std::to_string(i) + ": ";
    if (i >= whole) {
      report.Check(std::memcmp(&r, &before[i], sizeof r) == 0, at + "changed behind the records read");
      continue;
    }
    const std::uint8_t* rec = file.data() + i * kNameRecordSize;
    report.Check(std::memcmp(r.Text.data(), rec + 1, kNameTextSize) == 0, at + "text bytes differ from the file");
    int expect = std::min<int>(rec[0], kNameTextSize);
    while (expect > 0 && rec[expect] == kBlank) --expect;
    report.Check(r.Length == expect, at + "length " + std::to_string(r.Length) + ", expected " +
                                         std::to_string(expect));
    report.Check(r.Length <= kNameTextSize, at + "length above 17");
    report.Check(r.Empty() || r.Text[static_cast<std::size_t>(r.Size() - 1)] != kBlank,
                 at + "trailing blank kept");
  }

  // The write command's load.
  NameList exact = before;
  const FileResult loaded = LoadListFileForWrite(path, exact);
  report.Check(loaded.ok, "LoadListFileForWrite failed on a readable file: " + loaded.error);
  for (std::size_t i = 0; i < kNameRecordCount; ++i) {
    const std::uint8_t* want = i < whole ? file.data() + i * kNameRecordSize
                                         : reinterpret_cast<const std::uint8_t*>(&before[i]);
    report.Check(std::memcmp(&exact[i], want, kNameRecordSize) == 0,
                 "write load, record " + std::to_string(i) + ": differs from " +
                     (i < whole ? "the file" : "the list before"));
  }

  // The write command's image build from the same file.
  NameList again = before;
  DeviceImage image;
  ImageChecksum checksum;
  const ModelLayout layout = ModelLayoutFor(model).value_or(ModelLayout{});
  const FileResult built = LoadListAndBuildImage(path, static_cast<DeviceModel>(model), layout, again,
                                                 image, &checksum);
  report.Check(built.ok, "LoadListAndBuildImage failed on a readable file: " + built.error);
  report.Check(std::memcmp(&again, &exact, sizeof again) == 0, "the image build loaded another list");
  unsigned sum = 0;
  for (int b = 1; b <= layout.NameBlockCount; ++b)
    for (auto v : image.Block(b)) sum += v;
  report.Check((sum & 0xFF) == 0xFF, "names part of the image does not sum to 0xFF");
  report.Check(checksum.Checksum == static_cast<std::uint8_t>(~checksum.Sum), "checksum is not ~sum");
}

}  // namespace namelor::fuzz
