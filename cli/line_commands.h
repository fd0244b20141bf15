// namelor-cli's commands for a line with several controllers: scan lists
// the controllers that answer; read and write with a list of network numbers
// run the one-controller command for each number in turn and end with a table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "link/serial_device.h"
#include "platform/clock.h"
#include "transfer/line_scan.h"

namespace namelor::cli {

// The numbers and rates scan tries: --net (default 1..127), --baud (default all seven).
ScanRange ScanRangeOf(const Options& options);

// The help's words on how long a scan takes, from the probes' time-outs.
std::string ScanTimeText();

// The scan: progress on the terminal, the table (or JSON with --json) on `out`.
// 0 when at least one controller answered; 1 when none did, the port did not
// open or the scan was interrupted.
int RunScan(const Options& options, const EffectiveSettings& settings, Terminal& terminal, std::ostream& out);
// The same on another line and clock (a simulated line in tests).
int RunScan(const Options& options, const EffectiveSettings& settings, Terminal& terminal, std::ostream& out,
            SerialDevice& device, Clock& clock);

// The table's lines and the JSON of what a scan found.
std::string ScanTable(const std::vector<FoundController>& found);
std::string ScanJson(const std::vector<FoundController>& found);

// "plant-{net}.l17" with every "{net}" replaced by the number.
std::string ExpandNetPattern(const std::string& pattern, int network);

// The outcome of one controller of a read or write with several numbers.
struct NetOutcome {
  enum class Result { Done, Skipped, Failed, NotRun };
  int network = 0;
  Result result = Result::NotRun;
  std::string words;  // why it failed or was skipped
};
std::string NetOutcomeTable(const std::vector<NetOutcome>& outcomes, bool write);

// Runs the read or write command for each number of --net in turn, each with
// its own search of the rate, checks, password and transfer. Prints the
// table on `out`. 0 only when every controller succeeded.
int RunEachNetwork(const Options& options, const EffectiveSettings& settings, const std::string& password,
                   Terminal& terminal, std::ostream& out);

}  // namespace namelor::cli
