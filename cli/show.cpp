// namelor-cli show: a list file by category, one line per entry as the list
// editor shows it, in UTF-8.
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "cli/session.h"
#include "names/cp1251.h"
#include "names/editor.h"
#include "names/list_files.h"
#include "names/name_list.h"
#include "platform/file_io.h"

namespace namelor::cli {

int ShowListFile(const Options& options, Terminal& terminal) {
  int model = 0;
  if (options.model) {
    model = *options.model;
  } else if (auto byExtension = ModelOfListFile(options.file)) {
    model = static_cast<int>(*byExtension);
  } else {
    std::string error;
    auto settings = ResolveSettings(options, error);
    if (!settings) {
      terminal.Line(error);
      return kExitUsage;
    }
    model = settings->settings.Model;
  }
  const auto deviceModel = static_cast<DeviceModel>(model);

  // The editor's load is silent about a file it cannot open; here the reason is told.
  int fd = open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    terminal.Line(options.file + ": " + FileResult::Failure(errno).error);
    return kExitFailed;
  }
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0;
  close(fd);
  if (sized && S_ISDIR(st.st_mode)) {
    terminal.Line(options.file + ": это каталог");
    return kExitFailed;
  }
  NameList list{};
  if (!LoadListFile(options.file, list)) {
    terminal.Line(options.file + ": файл не прочитан");
    return kExitFailed;
  }
  const long long expected = static_cast<long long>(ListFileRecordCount(deviceModel)) * kNameRecordSize;
  if (sized && st.st_size != expected)
    terminal.Line("Примечание: файл " + options.file + " - " + std::to_string(st.st_size) +
                  " байт, список модели " + std::to_string(model) + " - " + std::to_string(expected) + " байт (." +
                  ListFileExtension(deviceModel) + ")");

  // The desktop's lines need no reference file, so model 17 shows it always.
  std::string out;
  bool first = true;
  for (const CategoryLayout& layout : LayoutFor(deviceModel, /*referenceLoaded=*/true)) {
    if (!first) out += '\n';
    first = false;
    out += std::string("[") + TabCaption(layout.Category) + "]\n";
    const int entries = layout.EntryCount();
    for (int i = 0; i < entries; ++i) out += Cp1251ToUtf8(ListLine(layout, list, i)) + '\n';
  }
  std::cout << out << std::flush;
  return std::cout ? kExitDone : kExitFailed;
}

}  // namespace namelor::cli
