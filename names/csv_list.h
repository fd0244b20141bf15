// A list as a CSV text, for preparing it in a spreadsheet: UTF-8 with a byte
// order mark, ";" between the fields, "\r\n" line ends, a header row
//   категория;номер;запись;имя;код
// and one row per place of the model's list file (PlacesOf): the editor's
// tab caption, the entry number the editor shows, the record index, the name
// (always in quotes, so that blanks at its ends survive a spreadsheet) and on
// the desktop the bytes of the entry's code record in hexadecimal ("0A 1B").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "names/name_list.h"
#include "settings/link_settings.h"

namespace namelor {

inline constexpr std::string_view kCsvFilter = "Текст CSV (*.csv)";
inline constexpr std::string_view kCsvSuffix = "csv";

// The CSV text of the list for the model.
std::string ExportCsv(const NameList& list, DeviceModel model);
// Writes it to `path` through a flushed temporary file, as list files are.
FileResult SaveCsvFile(const std::string& path, const NameList& list, DeviceModel model);

// A row that was refused: its line number (1 is the header) and why (UTF-8).
struct CsvRefusal {
  int Line = 0;
  std::string Reason;
  bool operator==(const CsvRefusal&) const = default;
};

struct CsvImportResult {
  FileResult File;                   // the file could not be read
  std::vector<CsvRefusal> Refused;   // every refused row
  bool Ok() const { return File.ok && Refused.empty(); }
};

// "строка 7: недопустимый символ «Ж»" for the refusals, one a line.
std::string RefusalText(const CsvImportResult& result);

// Reads a CSV text into `list`: the list starts empty (all bytes zero) and
// takes the name (and on the desktop the code) of every row. A row is
// refused when its record is not one of the model's list file or does not
// match its category and number, when the record was given by an earlier
// row, when the name is not UTF-8 of characters a name may hold
// (IsNameChar), or when it is wider than the display (TooLong). The header
// may use "," instead of ";" (the separator of the file is the header's).
// With a refused row `list` is left as it was.
CsvImportResult ParseCsv(std::string_view text, DeviceModel model, NameList& list);
// The same from a file.
CsvImportResult ImportCsvFile(const std::string& path, DeviceModel model, NameList& list);

// Whether a path names a CSV file (ends in ".csv", any case).
bool IsCsvPath(std::string_view path);

}  // namespace namelor
