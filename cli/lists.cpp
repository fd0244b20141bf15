/*
 * Converts list files to CSV and back and compares two of them, working on files alone. Each
 * command settles the device model first, because the conversions and the comparison depend on it,
 * then loads its input whole before any output is written. Export and import answer kExitFailed
 * for file trouble; diff keeps that code for "differences found" and reports trouble as
 * kExitUsage.
 */
#include "cli/lists.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

#include "cli/session.h"
#include "names/csv_list.h"
#include "names/list_diff.h"
#include "names/list_files.h"

namespace namelor::cli {

namespace {

// --model, else the model whose list files carry the extension of `path`,
// else the configured one.
std::optional<DeviceModel> ModelFor(const Options& options, const std::string& path, Terminal& terminal) {
  if (options.model) return static_cast<DeviceModel>(*options.model);
  if (auto byExtension = ModelOfListFile(path)) return byExtension;
  std::string error;
  // The configuration is consulted last, so an error in it does not matter when --model or the
  // extension has settled the model.
  auto settings = ResolveSettings(options, error);
  if (!settings) {
    terminal.Line(error);
    return std::nullopt;
  }
  return static_cast<DeviceModel>(settings->settings.Model);
}

// The editor's load, with the reason told when the file cannot be read.
bool LoadList(const std::string& path, NameList& list, Terminal& terminal) {
  struct stat st {};
  // LoadListFile only says yes or no, so stat comes first to supply a reason; errno is read before
  // another call can change it.
  if (stat(path.c_str(), &st) != 0) {
    terminal.Line(path + ": " + FileResult::Failure(errno).error);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    terminal.Line(path + ": это каталог");
    return false;
  }
  if (!LoadListFile(path, list)) {
    terminal.Line(path + ": файл не прочитан");
    return false;
  }
  return true;
}

}  // namespace

int ExportListFile(const Options& options, Terminal& terminal) {
  auto model = ModelFor(options, options.file, terminal);
  if (!model) return kExitUsage;
  NameList list{};
  if (!LoadList(options.file, list, terminal)) return kExitFailed;
  FileResult saved = SaveCsvFile(options.file2, list, *model);
  if (!saved) {
    terminal.Line("Файл " + options.file2 + " не сохранен: " + saved.error);
    return kExitFailed;
  }
  return kExitDone;
}

int ImportCsvToList(const Options& options, Terminal& terminal) {
  // The list is the output here, so the model comes from the extension of file2, not from the CSV
  // file.
  auto model = ModelFor(options, options.file2, terminal);
  if (!model) return kExitUsage;
  NameList list{};
  CsvImportResult imported = ImportCsvFile(options.file, *model, list);
  if (!imported.File) {
    terminal.Line(options.file + ": " + imported.File.error);
    return kExitFailed;
  }
  // One refused row is enough to leave the list file unwritten; all refusals are shown so they can
  // be corrected in one go.
  if (!imported.Ok()) {
    for (const CsvRefusal& r : imported.Refused)
      terminal.Line(options.file + ": строка " + std::to_string(r.Line) + ": " + r.Reason);
    terminal.Line("Файл " + options.file2 + " не записан: строк с ошибками - " +
                  std::to_string(imported.Refused.size()));
    return kExitFailed;
  }
  FileResult saved = SaveListFile(options.file2, *model, list);
  if (!saved) {
    terminal.Line("Файл " + options.file2 + " не сохранен: " + saved.error);
    return kExitFailed;
  }
  return kExitDone;
}

int DiffListFiles(const Options& options, Terminal& terminal) {
  auto model = ModelFor(options, options.file, terminal);
  if (!model) return kExitUsage;
  NameList a{}, b{};
  // The second file is not loaded if the first one fails.
  if (!LoadList(options.file, a, terminal) || !LoadList(options.file2, b, terminal)) return kExitUsage;
  const auto differences = DiffLists(a, b, *model);
  std::string out;
  for (const NameDifference& d : differences) out += FormatDifference(d) + '\n';
  std::cout << out << std::flush;
  // The flush above brings a write error to light here; returning 0 or 1 would pass for a result
  // of the comparison.
  if (!std::cout) return kExitUsage;
  return differences.empty() ? kExitDone : kExitFailed;
}

}  // namespace namelor::cli
