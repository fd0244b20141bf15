// The per-user configuration files on fuzzed contents: ports.conf (the
// devices of Com1..Com4) and namelor.conf (the user's choices). Whatever a
// file holds, what was read is written back and read again unchanged.
//
// Input: byte 0 picks the file (even: ports.conf, odd: namelor.conf); the
// rest is the file.
#pragma once

#include "fuzz/targets/support.h"
#include "settings/port_assignments.h"
#include "settings/user_prefs.h"

namespace namelor::fuzz {

inline void RunUserConfig(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const bool ports = in.Byte() % 2 == 0;
  const auto file = in.Rest();
  const std::string path = ScratchDir::Get().File(ports ? "ports.conf" : "namelor.conf");
  if (!WriteFileBytes(path, file)) {
    report.Check(false, "the scratch file could not be written");
    return;
  }
  if (ports) {
    const PortAssignments read = LoadPortAssignments(path);
    const FileResult saved = SavePortAssignments(path, read);
    report.Check(saved.ok, "SavePortAssignments failed: " + saved.error);
    const PortAssignments again = LoadPortAssignments(path);
    for (std::size_t i = 0; i < read.devices.size(); ++i)
      report.Check(again.devices[i] == read.devices[i],
                   "Com" + std::to_string(i + 1) + " read \"" + read.devices[i] + "\", after saving \"" +
                       again.devices[i] + "\"");
  } else {
    const UserPrefs read = LoadUserPrefs(path);
    const FileResult saved = SaveUserPrefs(path, read);
    report.Check(saved.ok, "SaveUserPrefs failed: " + saved.error);
    const UserPrefs again = LoadUserPrefs(path);
    report.Check(again.verifyAfterWrite == read.verifyAfterWrite, "the verify choice changed on saving");
    report.Check(again.listFolder == read.listFolder,
                 "the list folder read \"" + read.listFolder + "\", after saving \"" + again.listFolder + "\"");
  }
}

}  // namespace namelor::fuzz
