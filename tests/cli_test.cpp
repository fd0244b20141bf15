// namelor-cli without a controller: the command lines it (and lorim-sim)
// refuses, the show command, and the sample lists that the demo serves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/cli_process.h"
#include "tests/cli_samples.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts namelor-cli and lorim-sim as child processes in a temporary directory and judges them
// from outside, by exit code, stdout, stderr and the files left behind. The refusal tests run
// tables of argument lists against a piece of the expected error text. For namelor-cli, exit code
// 2 is a refusal before the port is opened, 1 a run that failed and 0 a success. The show tests
// read the stored sample lists and split the output into lines to check entries by position. The
// last test starts no program: it compares those samples with the lists generated in code, or
// rewrites them first on request.
struct UsageCase {
  std::vector<std::string> args;
  const char* says;  // a piece of the error text
};

// The arguments are joined without quoting, for failure messages only: {"--baud", "5: 2400"} reads
// "--baud 5: 2400", so the borders between arguments are lost.
std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// A newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty entry at the end. The tests that count lines or look for blank ones depend on this. An
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a newline is kept: the end moves to the end of the text, and the next
    // start lies past it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The model picks the file only through its extension, so two models must not share one, or their
// samples would overwrite each other.
std::string SampleFile(DeviceModel m) { return std::string(NAMELOR_TEST_DATA) + "/cli/sample." + ListFileExtension(m); }
std::string SampleImage(DeviceModel m) { return SampleFile(m) + ".img"; }
std::string OtherFile(DeviceModel m) { return std::string(NAMELOR_TEST_DATA) + "/cli/other." + ListFileExtension(m); }

}  // namespace

TEST(CliUsage, RefusesCommandLinesItCannotUseWithExitCode2) {
  TempDir dir;
  // G is no hexadecimal digit. The last row of the table names this file by its relative path, so
  // the program has to run in this directory to find it.
  WriteFile(dir / "bad.pw", "12G4\n");
  // The first row is an empty command line. Several rows lie just past a limit: model 4 after 3,
  // network number 128 after 127. Rows that break a rule between two options are otherwise well
  // formed, so that only the combination can be the reason for the refusal.
  const std::vector<UsageCase> cases = {
      {{}, "не указана команда"},
      {{"frob"}, "неизвестная команда"},
      {{"read"}, "-o"},
      {{"read", "-o", "x.lap", "extra"}, "лишний аргумент"},
      {{"write"}, "ровно один"},
      {{"write", "a.lap", "b.lap"}, "ровно один"},
      {{"show"}, "ровно один"},
      {{"read", "-o", "x.lap", "--bogus"}, "неизвестный параметр"},
      {{"ports", "--port", "Com1"}, "ports не принимает"},
      {{"read", "-o", "x.lap", "--port", "usb:NO-SUCH-SERIAL-0"}, "серийным номером"},
      {{"read", "-o", "x.lap", "--model", "4"}, "--model"},
      {{"read", "-o", "x.lap", "--link", "2"}, "--link"},
      {{"read", "-o", "x.lap", "--net", "128"}, "--net"},
      {{"read", "-o", "x.lap", "--baud", "7"}, "--baud"},
      {{"read", "-o", "x.lap", "--baud", "9601"}, "--baud"},
      {{"read", "-o", "x.lap", "--protocol", "iec"}, "--protocol"},
      {{"read", "-o", "x.lap", "--password", "1234"}, "пароль в командной строке не принимается"},
      {{"read", "-o", "x.lap", "--password=1234"}, "пароль в командной строке не принимается"},
      {{"read", "-o", "x.lap", "--yes", "--no"}, "исключают"},
      {{"read", "-o", "x.lap", "--loader"}, "--loader"},
      {{"read", "-o", "x.lap", "--force"}, "--force"},
      {{"write", "--loader", "--net", "3", "a.lap"}, "--loader"},
      {{"show", "--port", "Com1", "a.lap"}, "только --model"},
      {{"read", "-o", "x.lap", "--port", "Com1", "--model", "0", "--protocol", "ft12"}, "только по традиционному"},
      {{"read", "-o", "x.lap", "--port", "Com1", "--model", "2", "--link", "0"}, "этого вида связи нет"},
      {{"read", "-o", "x.lap", "--port", "Com1", "--model", "1", "--link", "3"}, "этого вида связи нет"},
      {{"read", "-o", "x.lap", "--port", "Com1", "--model", "1", "--crc", "1"}, "--crc"},
      // No --port and no Name.Cfg: no port is chosen.
      {{"read", "-o", "x.lap", "--model", "1"}, "порт не выбран"},
      {{"read", "-o", "x.lap", "--port", "/nonexistent", "--password-file", "bad.pw"}, "Недопустимый символ"},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunCli(c.args, dir.Path(), "", 10s);
    EXPECT_EQ(r.exitCode, 2) << Join(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Join(c.args) << "\n" << r.err;
    // This matters for the rows that name a port, above all /nonexistent: its open would fail too,
    // and the password file must be found bad before that is tried.
    EXPECT_EQ(r.err.find("Ошибка открытия"), std::string::npos) << "no port is opened for " << Join(c.args);
  }
  // The rows share one directory, so a single look after the loop covers them: a refused command
  // writes neither settings nor an output file.
  EXPECT_FALSE(fs::exists(dir / "Name.Cfg"));
  EXPECT_FALSE(fs::exists(dir / "x.lap"));
}

// lorim-sim refuses what it cannot use before it opens anything: exit 2, the
// reason on stderr, nothing on stdout (where it prints the pty it serves).
TEST(SimUsage, RefusesCommandLinesItCannotUseWithExitCode2) {
  TempDir dir;
  // The expected texts are beginnings of stderr, not just pieces of it. "0x12", "+9:1" and "5:
  // 2400" guard against number parsing in the manner of strtol, which takes prefixes, signs and
  // leading spaces. Here --help also ends with 2 and prints its usage on stderr.
  const std::vector<UsageCase> cases = {
      {{"--bogus"}, "unknown option --bogus\nusage: lorim-sim"},
      {{"stray"}, "unknown option stray\nusage: lorim-sim"},
      {{"--echo=1"}, "unknown option --echo=1"},
      {{"--model", "4"}, "--model takes 0..3"},
      {{"--model"}, "--model takes 0..3"},
      {{"--net", "128"}, "--net takes 0..127"},
      {{"--baud", "9601"}, "--baud takes 300, 600"},
      {{"--baud-index", "7"}, "--baud-index takes 0..6"},
      {{"--protocol", "x"}, "--protocol takes trad or ft12"},
      {{"--crc", "3"}, "--crc takes 0, 1 or 2"},
      {{"--password", "12345"}, "--password takes up to four hexadecimal digits"},
      {{"--password", "0x12"}, "--password takes up to four hexadecimal digits"},
      {{"--version", "zz"}, "--version takes up to four hexadecimal digits"},
      {{"--version", "9:0x0611"}, "--version NET:HEX takes up to four hexadecimal digits"},
      {{"--model", "+9:1"}, "--model NET:VALUE takes a network number 0..127 before the colon"},
      {{"--baud", "5: 2400"}, "--baud NET:RATE takes 300, 600"},
      {{"--key-missing=x"}, "--key-missing=N takes a number"},
      {{"--mode", "fly"}, "--mode takes run, stop or restart"},
      {{"--stop-time", "600001"}, "--stop-time takes milliseconds"},
      {{"--reply-delay", "-1"}, "--reply-delay takes milliseconds"},
      {{"--nak-frame", "0"}, "--nak-frame takes a number from 1"},
      {{"--keep-block", "101"}, "--keep-block takes a block number from 1"},
      {{"--exec", "zz"}, "--exec takes HEX[:COUNT]"},
      {{"--ack", "62:x"}, "--ack takes HEX[:COUNT]"},
      {{"--no-exec=x"}, "--no-exec=N takes a number"},
      {{"--listen", "http://x"}, "--listen takes rfc2217://HOST:PORT or tcp://HOST:PORT"},
      {{"--pty-link", "a", "--device", "b"}, "--pty-link, --device and --listen exclude each other"},
      {{"--help"}, "usage: lorim-sim"},
  };
  for (const auto& c : cases) {
    // The program path goes first as argv[0]; the arguments of the row follow it.
    std::vector<std::string> argv{SimPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunProcess(argv, dir.Path(), {}, 10s);
    EXPECT_EQ(r.exitCode, 2) << Join(c.args) << "\n" << r.err;
    // rfind with position 0 can match only at the very start, so it gives 0 for a text that begins
    // with the piece and npos otherwise.
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << Join(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << Join(c.args);
  }
  // One row asks for a pty link named "a"; had the simulator acted on it before checking the
  // options against each other, an entry would be left here.
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "nothing is created for a refused command line";
}

TEST(CliUsage, HelpNamesTheCommandsAndTheExitCodes) {
  TempDir dir;
  ProcessResult r = RunCli({"--help"}, dir.Path(), "", 10s);
  EXPECT_EQ(r.exitCode, 0);
  // The pieces are looked for on stdout, unlike the help of lorim-sim. The "2" is searched with
  // two spaces on either side, so that a digit elsewhere in the text does not count.
  for (const char* piece : {"namelor-cli read", "namelor-cli write", "namelor-cli show", "--password-file",
                            "--ask-password", "Код завершения", "  2  "})
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
}

// Output that cannot be written (here a full disk) is not a success.
TEST(CliUsage, HelpThatCannotBeWrittenEndsWithExitCode1) {
  TempDir dir;
  // The shell passes CliPath() as $0, and exec replaces the shell, so the exit code is the
  // program's own. Writes to /dev/full fail with ENOSPC, perhaps only when buffered output is
  // flushed, so the program has to notice a failure that late as well.
  ProcessResult r = RunProcess({"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", CliPath()}, dir.Path(), {}, 10s);
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_EQ(r.err, "namelor-cli: стандартный вывод не записан\n");
}

TEST(CliFiles, AnUnopenablePortEndsTheReadWithExitCode1AndTheDevicePath) {
  TempDir dir;
  // The directory is new and empty, so the device path cannot exist. The path is given directly,
  // yet the message still calls the port Com1 and adds the path in parentheses.
  ProcessResult r = RunCli({"read", "--port", dir / "no-such-tty", "--model", "2", "-o", "x.lap"}, dir.Path(), "", 20s);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Ошибка открытия последовательного порта Com1 (" + (dir / "no-such-tty") +
                       "): устройство не найдено. Устройства нет: адаптер не подключен?"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Список имен не прочитан"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.lap"));
  // Waiting out a search of the network numbers takes at least 1 s + 127 * 100 ms = 13.7 s, so a
  // run below 10 s did not go through one after the failed open.
  EXPECT_LT(r.seconds, 10.0);
}

// A file that cannot be a list of the model is refused before the port is
// opened (exit 2), unless --force is given; then the write goes on.
TEST(CliFiles, AFileThatCannotBeAListIsWrittenOnlyWithForce) {
  TempDir dir;
  // 4096 is 227 * 18 + 10, so the size is no whole number of records. The bytes come from a fixed
  // seed, which makes the file the same on every run; the unsigned arithmetic wraps around by
  // definition.
  std::string random(4096, '\0');
  unsigned x = 12345;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  WriteFile(dir / "random.lap", random);
  // 254 empty records of 18 bytes, a size that draws no complaint. Offset 18 * 9 = 162 is the
  // length byte of record 10, counted from 1; 18 is one more than the 17 characters that fit after
  // it.
  std::string longRecord(18 * 254, '\0');
  longRecord[18 * 9] = 18;
  WriteFile(dir / "long.lap", longRecord);
  const std::string port = dir / "no-such-tty";
  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case& c : {Case{"random.lap", "размер 4096 байт не кратен длине записи (18 байт); запись 1: "},
                        Case{"long.lap", "запись 10: длина 18 больше 17; неверных записей: 1"}}) {
    // --yes is given here too and must not be enough: it does not stand in for --force.
    ProcessResult r = RunCli({"write", "--port", port, "--model", "2", "--yes", c.file}, dir.Path(), "", 10s);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("Файл не похож на список названий: ") + c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ошибка открытия"), std::string::npos) << r.err;
    // The port does not exist, so the open error and exit code 1 are the sign that --force let the
    // command get past the check of the file.
    r = RunCli({"write", "--port", port, "--model", "2", "--yes", "--force", c.file}, dir.Path(), "", 20s);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Ошибка открытия последовательного порта"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(dir / "random.lap"), random);
}

TEST(CliPorts, ListsTheDevicesFoundOnePerLineAndExitsZero) {
  TempDir dir;
  ProcessResult r = RunCli({"ports"}, dir.Path(), "", 10s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // The result depends on the machine: one without serial ports prints this single sentence, which
  // is no device path but still a success.
  if (lines.size() == 1 && lines[0] == "Последовательные порты не найдены") return;
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
  }
}

TEST(CliFiles, AnExistingOutputFileIsKeptWhenTheAnswerIsNo) {
  TempDir dir;
  WriteFile(dir / "keep.lap", "precious");
  // --no answers the question about overwriting, so the test needs no terminal and no typed input.
  ProcessResult r = RunCli({"read", "--port", dir / "no-such-tty", "--model", "2", "--no", "-o", "keep.lap"}, dir.Path(),
                           "", 20s);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(ReadFile(dir / "keep.lap"), "precious");
  // Asked before anything else: the port was never opened.
  EXPECT_EQ(r.err.find("Ошибка открытия"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("уже существует"), std::string::npos) << r.err;
}

TEST(CliShow, PrintsEveryCategoryInTheEditorsLinesInUtf8) {
  TempDir dir;
  ProcessResult r = RunCli({"show", "--model", "3", SampleFile(DeviceModel::Model17)}, dir.Path(), "", 10s);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  // 8 headings, 64 + 16 + 64 + 32 + 64 + 63 + 12 + 16 entries, 7 blank lines between the categories.
  ASSERT_EQ(lines.size(), 8u + 331u + 7u);
  EXPECT_EQ(lines[0], "[датчики]");
  EXPECT_EQ(lines[1], " 00      Т подачи 1");
  EXPECT_EQ(lines[64], " 63      Р обратки 7");
  EXPECT_EQ(lines[65], "");
  EXPECT_EQ(lines[66], "[трубопроводы]");
  EXPECT_EQ(lines[69], " 02      горячая вода 1");
  // "все архивы": entries 0..31 from the hourly range, 32..63 from the daily one.
  EXPECT_EQ(lines[84], "[все архивы]");
  EXPECT_EQ(lines[85], " 00      часовой 0");
  EXPECT_EQ(lines[85 + 32], " 32      суточный 32");
  // The desktop: code bytes, then the name; empty slots as empty entries.
  auto desk = std::find(lines.begin(), lines.end(), "[рабочий стол]");
  ASSERT_NE(desk, lines.end());
  // A heading and sixteen slots: the category is the last one, and no blank line follows it.
  ASSERT_EQ(lines.end() - desk, 17);
  EXPECT_EQ(desk[1], " 20/0A  Т подачи");
  EXPECT_EQ(desk[6], " 25/0A  Т холодной ы");
  // An empty slot shows its own number, counted from 0: desk[7] is slot 6, and desk[16] is slot
  // 15.
  EXPECT_EQ(desk[7], " 06      ");
  EXPECT_EQ(desk[16], " 15      ");
}

TEST(CliShow, ANonListFileIsReportedAndAForeignSizeNoted) {
  TempDir dir;
  ProcessResult missing = RunCli({"show", "--model", "2", "absent.lap"}, dir.Path(), "", 10s);
  // A file that cannot be read is a failed run, exit code 1, not a refused command line.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("absent.lap"), std::string::npos) << missing.err;

  // A model 17 file shown as a model 10 base list: shown, with a note about its size.
  ProcessResult foreign = RunCli({"show", "--model", "0", SampleFile(DeviceModel::Model17)}, dir.Path(), "", 10s);
  EXPECT_EQ(foreign.exitCode, 0);
  // Both sizes are whole numbers of 18-byte records: 5202 is 289 of them and 4338 is 241. The note
  // goes to stderr, so stdout holds nothing but the list.
  EXPECT_NE(foreign.err.find("5202 байт"), std::string::npos) << foreign.err;
  EXPECT_NE(foreign.err.find("4338 байт"), std::string::npos) << foreign.err;
  EXPECT_EQ(Lines(foreign.out)[1], " 00      Т подачи 1");

  // Without --model the extension tells the model: .lam is the minimal set,
  // whose first category holds records 96..111.
  ProcessResult minimal = RunCli({"show", SampleFile(DeviceModel::Model10Minimal)}, dir.Path(), "", 10s);
  EXPECT_EQ(minimal.exitCode, 0);
  EXPECT_EQ(minimal.err, "");
  const auto lines = Lines(minimal.out);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[1], " 00      Т подачи 1");
  // Entries with an empty name still print their number, so an empty line can only be a separator;
  // five of them part six categories.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 5);  // six categories
}

// The sample lists are SampleList() of each model and the images are what a
// controller holding them keeps in its names area (lorim-sim --image); the
// "other" lists are the second variant, which the demo writes. Run with
// NAMELOR_WRITE_CLI_SAMPLES=1 to write them anew.
TEST(CliSamples, SampleListsAndImagesMatchTheirSource) {
  // The presence of the variable counts, not its value: "0" turns rewriting on as well. The
  // comparisons below then run on the files just written.
  const bool rewrite = std::getenv("NAMELOR_WRITE_CLI_SAMPLES") != nullptr;
  for (DeviceModel m : {DeviceModel::Model10Base, DeviceModel::Model10Minimal, DeviceModel::Model10Extensible,
                        DeviceModel::Model17}) {
    const NameList list = SampleList(m);
    if (rewrite) {
      // Does nothing when the directory already exists.
      fs::create_directories(fs::path(SampleFile(m)).parent_path());
      WriteFile(SampleFile(m), ListFileBytes(list, m));
      WriteFile(SampleImage(m), ImageOf(list, m));
      WriteFile(OtherFile(m), ListFileBytes(SampleList(m, 1), m));
    }
    EXPECT_EQ(ReadFile(OtherFile(m)), ListFileBytes(SampleList(m, 1), m)) << OtherFile(m);
    EXPECT_EQ(ReadFile(SampleFile(m)), ListFileBytes(list, m)) << SampleFile(m);
    EXPECT_EQ(ReadFile(SampleImage(m)), ImageOf(list, m)) << SampleImage(m);
  }
}
