// namelor-cli: the read and write commands of the main window, and the
// viewing of a list file, on the command line. The same engine as the
// windows runs underneath, with the terminal as its view.
#include <iostream>
#include <string>
#include <vector>

#include "cli/line_commands.h"
#include "cli/lists.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "names/list_files.h"
#include "platform/console.h"
#include "platform/serial_ports.h"

using namespace namelor;
using namespace namelor::cli;

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = ParseOptions(args, error);
  if (!options) {
    std::cerr << "namelor-cli: " << error << "\n(namelor-cli --help - справка)\n";
    return kExitUsage;
  }
  switch (options->command) {
    case Command::Help:
      std::cout << UsageText();
      return kExitDone;
    case Command::Version:
      std::cout << "namelor-cli 3.4\n";
      return kExitDone;
    default:
      break;
  }

  if (options->command == Command::Ports) {
    // One line per device found; none found is an answer too.
    const auto ports = FindSerialPorts();
    if (ports.empty()) std::cout << "Последовательные порты не найдены\n";
    for (const FoundPort& port : ports) std::cout << PortLine(port) << '\n';
    return kExitDone;
  }

  Terminal terminal(options->answer, options->quiet);
  if (options->command == Command::Show) return ShowListFile(*options, terminal);
  if (options->command == Command::Export) return ExportListFile(*options, terminal);
  if (options->command == Command::Import) return ImportCsvToList(*options, terminal);
  if (options->command == Command::Diff) return DiffListFiles(*options, terminal);

  auto settings = ResolveSettings(*options, error);
  if (!settings) {
    std::cerr << "namelor-cli: " << error << '\n';
    return kExitUsage;
  }
  // A file that cannot be a list of the model is not written unless asked
  // for: nothing is sent before this.
  if (options->command == Command::Write && !options->force) {
    const ListFileCheck check =
        CheckListFile(options->file, static_cast<DeviceModel>(settings->settings.Model));
    if (!check.Ok()) {
      std::cerr << "namelor-cli: " << options->file << ": " << ListFileCheckText(check)
                << "\n(--force - записать все равно)\n";
      return kExitUsage;
    }
  }
  if (settings->settings.PortIndex < 0) {
    std::cerr << "namelor-cli: последовательный порт не выбран: укажите --port УСТРОЙСТВО (или Com1..Com4)\n";
    return kExitUsage;
  }

  InstallInterruptHandler();
  if (options->command == Command::Scan) return RunScan(*options, *settings, terminal, std::cout);
  bool usage = false;
  auto password = ObtainPassword(*options, terminal, error, usage);
  if (!password) {
    std::cerr << "namelor-cli: " << error << '\n';
    return usage ? kExitUsage : kExitFailed;
  }

  // Several network numbers: the command for each in turn, then the table.
  if (options->nets.size() > 1) return RunEachNetwork(*options, *settings, *password, terminal, std::cout);
  if (options->net) {
    options->file = ExpandNetPattern(options->file, *options->net);
    if (options->trace) options->trace = ExpandNetPattern(*options->trace, *options->net);
  }
  Session session(*options, *settings, std::move(*password), terminal);
  return session.Run();
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipe();
  int code = Run(argc, argv);
  // What went to standard output is in its file or pipe before the program
  // ends, whatever the runtime does at exit; output that could not be
  // written is a failure (a full disk, a closed pipe).
  std::cout.flush();
  if (!std::cout && code == kExitDone) {
    std::cerr << "namelor-cli: стандартный вывод не записан\n";
    code = kExitFailed;
  }
  return code;
}
