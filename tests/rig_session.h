// namelor-cli's session (its own code, as the program runs it) in-process on
// the rig's line: its device and clock, and the options of a read or write for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/session.h"
#include "tests/rig_line.h"

namespace namelor::testing {

// namelor-cli's `command` on `file` for a controller of `model` through the
// device `port` (the rig's line whatever its name), at 9600 baud, quiet,
// every question answered No.
inline cli::Options CliOptions(cli::Command command, const std::string& file, const std::string& port, int model) {
  cli::Options options;
  options.command = command;
  options.file = file;
  options.port = port;
  options.model = model;
  options.baud = 5;
  options.answer = cli::Answer::No;
  options.quiet = true;
  return options;
}

// What one session left.
struct CliRun {
  int exitCode = -1;
  Nanos took{0};
  int result = 0;               // the transfer's result
  std::uint8_t selected = 255;  // the network number the link search chose
};

// Runs the session of `options` and `settings` on the rig's device and clock.
// Every text it shows goes to `shown` and every question to `ask` when they
// are given; otherwise the terminal keeps them (quiet, answering No).
inline CliRun RunCliSession(RigLine& rig, const cli::Options& options, const cli::EffectiveSettings& settings,
                            const std::string& password = "",
                            const std::function<void(const std::string&)>& shown = {},
                            const std::function<bool(const std::string&)>& ask = {}) {
  cli::Terminal terminal(cli::Answer::No, true);
  if (shown || ask) {
    std::function<void(const std::string&)> sink = shown;
    if (!sink) sink = [](const std::string&) {};
    std::function<bool(const std::string&)> answerer = ask;
    if (!answerer) answerer = [](const std::string&) { return false; };
    terminal.Redirect(std::move(sink), std::move(answerer));
  }
  cli::Session session(options, settings, password, terminal, rig.device, rig.clock);
  const Nanos start = rig.clock.Now();
  CliRun run;
  run.exitCode = session.Run();
  run.took = rig.clock.Now() - start;
  run.result = session.state.transferResult;
  run.selected = session.state.selectedNetworkNumber;
  return run;
}

}  // namespace namelor::testing
