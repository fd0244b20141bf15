// The Windows backends: file replacement, the sealed settings file, the COM
// port's open errors and names, the program's own path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "link/port_names.h"
#include "link/serial_port.h"
#include "link/win_serial.h"
#include "names/list_files.h"
#include "platform/executable.h"
#include "platform/file_replace.h"
#include "platform/sealed_file.h"
#include "platform/serial_ports.h"
#include "platform/win/win32.h"
#include "tests/win/win_files.h"
#include "tests/test_files.h"

namespace namelor {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::ReadAll;

TEST(WinFiles, ReplaceMakesAndReplacesFilesWithCyrillicNamesAndLeavesNoTemporaryFile) {
  testfiles::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir / "Список котельной №1.lab";
  // The length is given because a string made from the bare literal would end at the zero byte,
  // after 3 of the 7 bytes.
  ASSERT_EQ(ReplaceFileBytes(path, std::string("old\0\n\r\x1a", 7)), 0);
  EXPECT_EQ(ReadAll(path), std::string("old\0\n\r\x1a", 7));  // binary: no line-end or Ctrl-Z changes
  ASSERT_EQ(ReplaceFileBytes(path, "new contents"), 0);
  EXPECT_EQ(ReadAll(path), "new contents");
  // The listing is exact, so a temporary file left by either the first write or the replacement
  // would fail here.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Список котельной №1.lab"});
}

TEST(WinFiles, ReplaceRefusesAReadOnlyFileAndAFolderAndChangesNothing) {
  testfiles::TempDir dir;
  const std::string path = dir / "защищён.lap";
  ASSERT_EQ(ReplaceFileBytes(path, "keep"), 0);
  ASSERT_TRUE(SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ReplaceFileBytes(path, "lost"), EACCES);
  EXPECT_EQ(ReadAll(path), "keep");
  // Windows refuses to delete a read-only file, so the attribute comes off before the temporary
  // folder is cleaned up.
  SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);

  ASSERT_TRUE(CreateDirectoryW(win::Wide(dir / "папка").c_str(), nullptr));
  // Three kinds of bad target: an existing folder, a path that ends in a separator and so names no
  // file, and a file whose parent folder does not exist. The first two give EISDIR, the last
  // ENOENT.
  EXPECT_EQ(ReplaceFileBytes(dir / "папка", "x"), EISDIR);
  EXPECT_EQ(ReplaceFileBytes(dir.Path() + "\\", "x"), EISDIR);
  EXPECT_EQ(ReplaceFileBytes(dir / "нет такой папки/файл.lab", "x"), ENOENT);
  // After all the refusals only the protected file and the folder made here remain, so a refused
  // replacement leaves no temporary file either.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"защищён.lap", "папка"}));
}

TEST(WinFiles, ListFileSavedAndLoadedUnderACyrillicName) {
  testfiles::TempDir dir;
  NameList list{};
  // The length counts the line end too: one letter plus CR and LF makes 3.
  list[0].Length = 3;
  list[0].Text[0] = 0xC0;  // "А" in Windows-1251
  list[0].Text[1] = 0x0D;
  list[0].Text[2] = 0x0A;
  const std::string path = dir / "Названия.lam";
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Minimal, list));
  // The file holds a fixed number of whole records for the model, however few names are filled. A
  // text-mode write would also break this size, since it would turn the 0x0A in the name into two
  // bytes.
  EXPECT_EQ(ReadAll(path).size(),
            static_cast<std::size_t>(ListFileRecordCount(DeviceModel::Model10Minimal)) * kNameRecordSize);
  // Starts zeroed, so the values checked below must come from the file.
  NameList back{};
  ASSERT_TRUE(LoadListFileForWrite(path, back));
  EXPECT_EQ(back[0].Length, 3);
  EXPECT_EQ(back[0].Text[0], 0xC0);
  EXPECT_EQ(back[0].Text[1], 0x0D);
  EXPECT_EQ(back[0].Text[2], 0x0A);
}

TEST(WinFiles, SealedFileHoldsTheBytesIsReadOnlyAndGoesAway) {
  // Declared outside the block because the path is still needed after the SealedFile is destroyed.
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
  // The end of the block must remove the file although it is read-only, an attribute that normally
  // blocks deletion on Windows.
  EXPECT_EQ(GetFileAttributesW(win::Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WinSerialPort, PortNamesAndDevicePaths) {
  // The environment is passed in as a function, so the real variables of the machine cannot change
  // the result.
  const EnvLookup none = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(ComDevicePath("Com1", none), "COM1");
  EXPECT_EQ(ComDevicePath("cOM4", none), "COM4");
  // Without a mapping, the name Com5 has no device and yields an empty path, while case is ignored
  // for the names that have one.
  EXPECT_EQ(ComDevicePath("Com5", none), "");
  // Com2 is looked up as NAMELOR_COM2, and the value found there replaces the default COM2.
  const EnvLookup mapped = [](const std::string& name) {
    return name == "NAMELOR_COM2" ? std::optional<std::string>("COM12") : std::nullopt;
  };
  EXPECT_EQ(ComDevicePath("Com2", mapped), "COM12");
  // Windows opens ports above COM9 only with the device prefix. A path that already carries it
  // must come back unchanged rather than prefixed twice.
  EXPECT_EQ(WinSerial::DevicePathFor("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(WinSerial::DevicePathFor("\\\\.\\COM3"), "\\\\.\\COM3");
}

TEST(WinSerialPort, MissingPortFailsWithTheSystemsReason) {
  WinSerial port;
  OpenFailure why;
  EXPECT_FALSE(port.Open("COM219", &why));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(why.device, "COM219");
  // The system's "file not found" arrives as the portable ENOENT, while the wording for the user
  // travels separately in systemText.
  EXPECT_EQ(why.error, ENOENT);
  // In Russian whatever the language of Windows, as the user reads it.
  EXPECT_EQ(why.systemText, "Не удается найти указанный файл");
  EXPECT_EQ(OpenFailureText("Com1", why),
            "Ошибка открытия последовательного порта Com1 (COM219): устройство не найдено. "
            "Устройства нет: адаптер не подключен?");
  // A file is no serial port: the device control block is refused.
  testfiles::TempDir dir;
  ASSERT_EQ(ReplaceFileBytes(dir / "не порт", "x"), 0);
  EXPECT_FALSE(port.Open(dir / "не порт", &why));
  // Here the path itself exists, so the failure comes at a later step than for the missing port;
  // the object must still not count as open.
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
  // Thirteen UTF-16 units, one for each character, where the same text takes 23 bytes in UTF-8. A
  // conversion that merely widened bytes could survive the round trip but not this count.
  EXPECT_EQ(win::Wide(text).size(), 13u);
  // The codes of a COM port's open, its use and its loss, in Russian.
  const std::pair<DWORD, const char*> russian[] = {
      {ERROR_FILE_NOT_FOUND, "Не удается найти указанный файл"},
      {ERROR_ACCESS_DENIED, "Отказано в доступе"},
      {ERROR_SHARING_VIOLATION,
       "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом"},
      {ERROR_BUSY, "Требуемый ресурс занят"},
      {ERROR_GEN_FAILURE, "Присоединенное к системе устройство не работает"},
      {ERROR_DEVICE_NOT_CONNECTED, "Устройство не подключено"},
      {ERROR_OPERATION_ABORTED,
       "Операция ввода/вывода была прервана из-за завершения потока команд или по запросу приложения"},
  };
  for (const auto& [code, words] : russian) EXPECT_EQ(win::SystemErrorText(code), words) << code;
  // Any other code in the system's own words, without the closing period.
  const std::string other = win::SystemErrorText(ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(other.empty());
  // ERROR_NOT_ENOUGH_MEMORY is code 8, so "error 8" would mean that the numeric fallback was used
  // instead of the system's message.
  EXPECT_EQ(other.find("error 8"), std::string::npos) << other;
  EXPECT_NE(other.back(), '.');
  EXPECT_NE(other.back(), '\n');
  // This code has the bit that Windows reserves for application-defined errors, so the system has
  // no text for it and the decimal number is shown: 0x2000FFFF is 536936447.
  EXPECT_EQ(win::SystemErrorText(0x2000FFFF), "error 536936447");
}

// The COM ports Windows' device manager does not know (Wine's mapped ports,
// a driver without a device of the ports class) come from the registry's
// list of serial devices.
TEST(WinSerialPorts, PortsOnlyTheRegistryNamesAreListed) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise. Writing under HKEY_LOCAL_MACHINE usually
  // needs administrator rights, hence the skip; a key created here is volatile and does not
  // outlast a restart of Windows.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    GTEST_SKIP() << "the registry's list of serial devices takes no entry from this user";
  const wchar_t device[] = L"\\Device\\NameLorTest7";
  const wchar_t port[] = L"COM217";
  // The size is in bytes and includes the closing zero: 7 wide characters, 14 bytes.
  ASSERT_EQ(RegSetValueExW(key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port), ERROR_SUCCESS);
  const std::vector<FoundPort> found = FindSerialPorts();
  // The made-up entry is removed before anything is checked, because a failed ASSERT returns at
  // once and would leave the false port in the registry.
  RegDeleteValueW(key, device);
  RegCloseKey(key);

  const auto it = std::find_if(found.begin(), found.end(), [](const FoundPort& p) { return p.path == "COM217"; });
  ASSERT_NE(it, found.end());
  // The value's name becomes the driver and its data the port's path.
  EXPECT_EQ(it->driver, "\\Device\\NameLorTest7");
  EXPECT_FALSE(it->IsUsb());
  EXPECT_EQ(PortLine(*it), "COM217  driver=\\Device\\NameLorTest7");
  // Each port once, COM9 before COM10.
  for (std::size_t i = 1; i < found.size(); ++i) {
    EXPECT_NE(found[i - 1].path, found[i].path);
    // Shorter paths come first and equal lengths go in text order. Plain text order would put
    // COM10 before COM9, since '1' sorts before '9'.
    EXPECT_TRUE(found[i - 1].path.size() < found[i].path.size() ||
                (found[i - 1].path.size() == found[i].path.size() && found[i - 1].path < found[i].path))
        << found[i - 1].path << " before " << found[i].path;
  }
}

TEST(WinProcess, OwnPathIsTheTestProgram) {
  const std::string path = ExecutablePath();
  // The file name is 17 characters long. Asking for more than 17 requires something in front of
  // it, and also keeps the subtraction from wrapping around on a short or empty path.
  EXPECT_TRUE(path.size() > 17 && path.substr(path.size() - 17) == "namelor_tests.exe") << path;
}

}  // namespace
}  // namespace namelor
