// namelor-cli export, import and diff: list files as CSV text and the
// comparison of two list files.
#pragma once

#include "cli/options.h"
#include "cli/terminal.h"

namespace namelor::cli {

int ExportListFile(const Options& options, Terminal& terminal);
int ImportCsvToList(const Options& options, Terminal& terminal);
int DiffListFiles(const Options& options, Terminal& terminal);

}  // namespace namelor::cli
