// The command line of namelor-cli: its commands, options and exit codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/tls_session.h"

namespace namelor::cli {

// Exit codes.
constexpr int kExitDone = 0;      // the list was read (7) and saved, or written (9)
constexpr int kExitFailed = 1;    // anything else: no link, a failed or declined transfer, a file error
constexpr int kExitUsage = 2;     // the command line (or the password given) cannot be used

enum class Command { None, Read, Write, Show, Export, Import, Diff, Ports, Scan, Help, Version };
enum class Answer { Ask, Yes, No };

struct Options {
  Command command = Command::None;
  std::string file;  // read: -o FILE; write and show: FILE; export: the list; import: the CSV; diff: A
  std::string file2; // export: -o FILE.csv; import: -o LIST; diff: B
  std::optional<std::string> trace;  // read, write: --trace FILE, the traffic monitor's lines

  std::optional<std::string> port;  // --port DEVICE (or Com1..Com4)
  // A port inside TLS (rfc2217+tls://...): --tls-ca FILE (CA certificates or
  // the server's own), --tls-cert FILE and --tls-key FILE (the client's).
  std::optional<std::string> tlsCa, tlsCert, tlsKey;
  std::optional<int> model;         // --model 0..3
  std::optional<int> link;          // --link 0|1|3|8
  std::optional<int> protocol;      // --protocol trad|ft12 -> 0|1
  std::optional<int> crc;           // --crc 0|1|2
  std::optional<int> net;           // --net 0..127 (a list of one number)
  std::vector<int> nets;            // --net 3,5,9-12: read/write each in turn; scan: the numbers tried
  bool stopOnError = false;         // read/write with several numbers: stop at the first that fails
  bool json = false;                // scan: the controllers found as JSON on stdout
  std::optional<int> baud;          // --baud: a baud index 0..6
  std::optional<std::string> passwordFile;
  bool askPassword = false;
  Answer answer = Answer::Ask;      // --yes / --no
  int keyWaitSeconds = 60;          // --key-wait: how long --yes keeps answering the key question
  bool loader = false;
  bool verify = false;              // write --verify: read the names area back and compare
  bool service = false;
  bool quiet = false;               // -q: no progress line
  bool force = false;               // write: also a file that cannot be a list of the model
};

// The TLS files the options give (empty where not given).
inline net::TlsFiles TlsFilesOf(const Options& o) {
  return net::TlsFiles{o.tlsCa.value_or(""), o.tlsCert.value_or(""), o.tlsKey.value_or("")};
}

// Parses argv[1..]. On failure: nothing, and `error` says why.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The text of --help.
std::string UsageText();

}  // namespace namelor::cli
