// The CSV import on a fuzzed text: a refused import leaves the list as it
// was and names the lines it refused; an accepted one exports to a text that
// imports to the same list again.
//
// Input: byte 0 is the model (taken modulo 4), byte 1 seeds the list's
// contents before the import; the rest is the text.
#pragma once

#include <cstring>
#include <string_view>

#include "fuzz/targets/support.h"
#include "names/csv_list.h"

namespace namelor::fuzz {

inline void RunCsv(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const auto model = static_cast<DeviceModel>(in.Byte() % 4);
  const std::uint8_t seed = in.Byte();
  const auto rest = in.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  NameList before;
  for (std::size_t i = 0; i < sizeof(NameList); ++i)
    before.Bytes()[i] = static_cast<std::uint8_t>(i * (2u * seed + 1u) + seed);
  NameList list = before;
  const CsvImportResult result = ParseCsv(text, model, list);
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                         std::count(text.begin(), text.end(), '\r'));
  for (const auto& r : result.Refused) {
    report.Check(r.Line >= 1 && r.Line <= lines, "refused line " + std::to_string(r.Line) + " of " +
                                                     std::to_string(lines));
    report.Check(!r.Reason.empty(), "a refusal without a reason");
  }
  if (!result.Ok()) {
    report.Check(std::memcmp(list.Bytes(), before.Bytes(), sizeof(NameList)) == 0, "a refused import changed the list");
    report.Check(!RefusalText(result).empty() || !result.File.ok, "no text for the refusals");
    return;
  }
  const std::string exported = ExportCsv(list, model);
  NameList again = before;
  const CsvImportResult second = ParseCsv(exported, model, again);
  report.Check(second.Ok(), "the export of an imported list is refused: " + RefusalText(second));
  report.Check(ExportCsv(again, model) == exported, "the export does not import to the same list");
}

}  // namespace namelor::fuzz
