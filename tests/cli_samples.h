// Sample name lists for the command-line tests and the demo: natural names
// for every category of a model, and the "canonical" form of a list, the one
// that a controller gives back when the list is written into it and read out
// (names go through the display character table, in which many Cyrillic
// letters share a code with a Latin one and come back as that letter).
#pragma once

#include <cstdint>
#include <string>

#include "names/cp1251.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "names/name_list.h"
#include "settings/link_settings.h"

namespace namelor::clitest {

inline void Put(NameList& list, int record, const std::string& utf8) {
  StoreName(list, record, Utf8ToCp1251(utf8));
}

// A list with a name in every entry of every category of the model. `variant`
// changes every name, so that two variants differ everywhere.
inline NameList SampleList(DeviceModel model, int variant = 0) {
  static const char* const kSensors[] = {"Т подачи",   "Т обратки", "Р подачи", "Р обратки", "Т наружная",
                                         "Т холодной", "расход",    "объем",    "Т внутр.",  "Р холодной"};
  static const char* const kPipelines[] = {"отопление", "вентиляция", "горячая вода", "подпитка"};
  static const char* const kArchives[] = {"часовой", "суточный", "месячный"};
  const std::string mark = variant == 0 ? "" : std::string(1, static_cast<char>('a' + variant % 26));
  NameList list{};
  for (const CategoryLayout& layout : LayoutFor(model, /*referenceLoaded=*/true)) {
    const int entries = layout.EntryCount();
    for (int i = 0; i < entries; ++i) {
      switch (layout.Category) {
        case NameCategory::Sensors:
          Put(list, RecordOf(layout, 0, i), std::string(kSensors[i % 10]) + " " + std::to_string(i / 10 + 1) + mark);
          break;
        case NameCategory::Pipelines:
          Put(list, RecordOf(layout, 0, i), std::string(kPipelines[i % 4]) + " " + std::to_string(i / 4 + 1) + mark);
          break;
        case NameCategory::AllArchives:
          for (int r = 0; r < 3; ++r)
            if (int rec = RecordOf(layout, r, i); rec >= 0)
              Put(list, rec, std::string(kArchives[r]) + " " + std::to_string(i) + mark);
          break;
        case NameCategory::IntervalArchives:
          Put(list, RecordOf(layout, 0, i), "интервал " + std::to_string(i) + mark);
          break;
        case NameCategory::Desktop:
          if (i < 6) {
            Put(list, DesktopNameRecord(i), std::string(kSensors[i]) + (i == 5 ? " ы" : "") + mark);
            const char code[2] = {static_cast<char>(0x20 + i), static_cast<char>(0x0A + variant)};
            StoreName(list, DesktopCodeRecord(i), std::string(code, 2));
          }
          break;
        default:
          break;
      }
    }
  }
  return list;
}

inline int TransferBytes(DeviceModel model) {
  return 128 * ModelLayoutFor(static_cast<std::uint8_t>(model))->TransferBlocks();
}

// The names area of a controller that holds the list.
inline std::string ImageOf(const NameList& list, DeviceModel model) {
  DeviceImage image;
  BuildImageFromList(list, model, *ModelLayoutFor(static_cast<std::uint8_t>(model)), image);
  return std::string(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::size_t>(TransferBytes(model)));
}

// What a read gives for a controller whose names area is `area`: the slots
// decoded into a fresh list.
inline NameList DecodeArea(const std::string& area, DeviceModel model) {
  NameList list{};
  DecodeSlotsIntoList(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(area.data()), area.size()), 0,
                      model, list);
  return list;
}

inline NameList Canonical(const NameList& list, DeviceModel model) { return DecodeArea(ImageOf(list, model), model); }

// The bytes of the model's list file of the list.
inline std::string ListFileBytes(const NameList& list, DeviceModel model) {
  return std::string(reinterpret_cast<const char*>(list.Bytes()),
                     static_cast<std::size_t>(ListFileRecordCount(model)) * kNameRecordSize);
}

}  // namespace namelor::clitest
