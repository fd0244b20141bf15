// The Windows backends: file replacement, the sealed settings file, the COM
// port's open errors and names, the program's own path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "link/port_names.h"
#include "link/win_serial.h"
#include "names/list_files.h"
#include "platform/executable.h"
#include "platform/file_replace.h"
#include "platform/sealed_file.h"
#include "platform/win/win32.h"
#include "tests/test_files.h"

namespace namelor {
namespace {

namespace fs = std::filesystem;

// The folder's entries, as the system names them (UTF-16 back to UTF-8).
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(win::Wide(dir))) out.push_back(win::Utf8(e.path().filename().wstring()));
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadAll(const std::string& utf8Path) {
  std::ifstream in(fs::path(win::Wide(utf8Path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WinFiles, ReplaceMakesAndReplacesFilesWithCyrillicNamesAndLeavesNoTemporaryFile) {
  testfiles::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir / "Список котельной №1.lab";
  ASSERT_EQ(ReplaceFileBytes(path, std::string("old\0\n\r\x1a", 7)), 0);
  EXPECT_EQ(ReadAll(path), std::string("old\0\n\r\x1a", 7));  // binary: no line-end or Ctrl-Z changes
  ASSERT_EQ(ReplaceFileBytes(path, "new contents"), 0);
  EXPECT_EQ(ReadAll(path), "new contents");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Список котельной №1.lab"});
}

TEST(WinFiles, ReplaceRefusesAReadOnlyFileAndAFolderAndChangesNothing) {
  testfiles::TempDir dir;
  const std::string path = dir / "защищён.lap";
  ASSERT_EQ(ReplaceFileBytes(path, "keep"), 0);
  ASSERT_TRUE(SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ReplaceFileBytes(path, "lost"), EACCES);
  EXPECT_EQ(ReadAll(path), "keep");
  SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);

  ASSERT_TRUE(CreateDirectoryW(win::Wide(dir / "папка").c_str(), nullptr));
  EXPECT_EQ(ReplaceFileBytes(dir / "папка", "x"), EISDIR);
  EXPECT_EQ(ReplaceFileBytes(dir.Path() + "\\", "x"), EISDIR);
  EXPECT_EQ(ReplaceFileBytes(dir / "нет такой папки/файл.lab", "x"), ENOENT);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"защищён.lap", "папка"}));
}

TEST(WinFiles, ListFileSavedAndLoadedUnderACyrillicName) {
  testfiles::TempDir dir;
  NameList list{};
  list[0].Length = 3;
  list[0].Text[0] = 0xC0;  // "А" in Windows-1251
  list[0].Text[1] = 0x0D;
  list[0].Text[2] = 0x0A;
  const std::string path = dir / "Названия.lam";
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Minimal, list));
  EXPECT_EQ(ReadAll(path).size(),
            static_cast<std::size_t>(ListFileRecordCount(DeviceModel::Model10Minimal)) * kNameRecordSize);
  NameList back{};
  ASSERT_TRUE(LoadListFileForWrite(path, back));
  EXPECT_EQ(back[0].Length, 3);
  EXPECT_EQ(back[0].Text[0], 0xC0);
  EXPECT_EQ(back[0].Text[1], 0x0D);
  EXPECT_EQ(back[0].Text[2], 0x0A);
}

TEST(WinFiles, SealedFileHoldsTheBytesIsReadOnlyAndGoesAway) {
  std::string path;
  {
    SealedFile file;
    ASSERT_EQ(file.Create("Name.Cfg", std::string("\x01\x00\x02", 3)), 0);
    path = file.Path();
    EXPECT_EQ(ReadAll(path), std::string("\x01\x00\x02", 3));
    // Read-only for Windows (Wine run as root writes it all the same).
    const DWORD attributes = GetFileAttributesW(win::Wide(path).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  }
  EXPECT_EQ(GetFileAttributesW(win::Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WinSerialPort, PortNamesAndDevicePaths) {
  const EnvLookup none = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(ComDevicePath("Com1", none), "COM1");
  EXPECT_EQ(ComDevicePath("cOM4", none), "COM4");
  EXPECT_EQ(ComDevicePath("Com5", none), "");
  const EnvLookup mapped = [](const std::string& name) {
    return name == "NAMELOR_COM2" ? std::optional<std::string>("COM12") : std::nullopt;
  };
  EXPECT_EQ(ComDevicePath("Com2", mapped), "COM12");
  EXPECT_EQ(WinSerial::DevicePathFor("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(WinSerial::DevicePathFor("\\\\.\\COM3"), "\\\\.\\COM3");
}

TEST(WinSerialPort, MissingPortFailsWithTheSystemsReason) {
  WinSerial port;
  OpenFailure why;
  EXPECT_FALSE(port.Open("COM219", &why));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(why.device, "COM219");
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_FALSE(why.systemText.empty());
  EXPECT_NE(why.systemText.back(), '.');
  EXPECT_NE(why.systemText.back(), '\n');
  // A file is no serial port: the device control block is refused.
  testfiles::TempDir dir;
  ASSERT_EQ(ReplaceFileBytes(dir / "не порт", "x"), 0);
  EXPECT_FALSE(port.Open(dir / "не порт", &why));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(why.systemText.empty());
  // Closed: every call is refused without touching anything.
  std::uint8_t b = 0;
  EXPECT_FALSE(port.Write(&b, 1));
  EXPECT_EQ(port.Read(&b, 1), 0u);
  EXPECT_FALSE(port.WaitTransmitterEmpty(std::chrono::milliseconds(1)));
}

TEST(WinText, Utf16RoundTripAndSystemErrorText) {
  const std::string text = "Ошибка №5: ёж";
  EXPECT_EQ(win::Utf8(win::Wide(text)), text);
  EXPECT_EQ(win::Wide(text).size(), 13u);
  const std::string missing = win::SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.empty());
  EXPECT_EQ(missing.find("error 2"), std::string::npos);  // the system's own words
}

TEST(WinProcess, OwnPathIsTheTestProgram) {
  const std::string path = ExecutablePath();
  EXPECT_TRUE(path.size() > 17 && path.substr(path.size() - 17) == "namelor_tests.exe") << path;
}

}  // namespace
}  // namespace namelor
