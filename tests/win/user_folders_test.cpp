// Where the Windows build keeps the user's files: the configuration folder
// in the roaming profile, the guard's state in the local one, Name.Cfg and
// the lists of a program installed where its user cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/single_instance.h"
#include "platform/user_dirs.h"
#include "platform/win/win32.h"
#include "tests/win/win_files.h"
#include "settings/link_settings.h"
#include "settings/port_assignments.h"
#include "settings/user_prefs.h"
#include "tests/test_files.h"

namespace namelor {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::ReadAll;

EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(win::Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(WinUserFolders, ConfigAndStateFoldersFollowTheProfileVariables) {
  const EnvLookup env = EnvOf({{"APPDATA", "C:\\Users\\Иван\\AppData\\Roaming"},
                               {"LOCALAPPDATA", "C:\\Users\\Иван\\AppData\\Local\\"},
                               {"XDG_CONFIG_HOME", "C:\\xdg"},
                               {"HOME", "C:\\home"}});
  EXPECT_EQ(UserConfigFolder(env), "C:\\Users\\Иван\\AppData\\Roaming\\NameLor");
  EXPECT_EQ(UserStateFolder(env), "C:\\Users\\Иван\\AppData\\Local\\NameLor");
  EXPECT_EQ(PortAssignmentsPath(env), "C:\\Users\\Иван\\AppData\\Roaming\\NameLor\\ports.conf");
  EXPECT_EQ(UserPrefsPath(env), "C:\\Users\\Иван\\AppData\\Roaming\\NameLor\\namelor.conf");
  EXPECT_EQ(UserConfigFolder(EnvOf({{"APPDATA", "\\\\server\\profiles\\ivan"}})),
            "\\\\server\\profiles\\ivan\\NameLor");

  // Unset, empty or relative: the folders the shell names for the user.
  const std::string roaming = UserConfigFolder(EnvOf({}));
  const std::string local = UserStateFolder(EnvOf({}));
  ASSERT_TRUE(EndsWith(roaming, "\\NameLor")) << roaming;
  ASSERT_TRUE(EndsWith(local, "\\NameLor")) << local;
  EXPECT_NE(roaming, local);
  EXPECT_EQ(roaming[1], ':') << roaming;
  EXPECT_EQ(UserConfigFolder(EnvOf({{"APPDATA", "AppData\\Roaming"}})), roaming);
  EXPECT_EQ(UserConfigFolder(EnvOf({{"APPDATA", ""}})), roaming);
  EXPECT_EQ(UserConfigFolder(nullptr), roaming);
  EXPECT_EQ(UserStateFolder(EnvOf({{"LOCALAPPDATA", "Local"}})), local);
}

TEST(WinUserFolders, PortsAndChoicesAreKeptInACyrillicProfile) {
  testfiles::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string roaming = dir.Path() + "\\Профиль Ивана\\AppData\\Roaming";
  const EnvLookup env = EnvOf({{"APPDATA", roaming}});

  PortAssignments ports;
  ports.devices[0] = "COM7";
  ports.devices[3] = "rfc2217://192.0.2.7:4001";
  ASSERT_TRUE(SavePortAssignments(PortAssignmentsPath(env), ports));  // makes the folders
  EXPECT_EQ(LoadPortAssignments(PortAssignmentsPath(env)), ports);
  ASSERT_TRUE(SaveUserPrefs(UserPrefsPath(env), UserPrefs{true, "C:\\Users\\Иван\\Documents\\Списки"}));
  const UserPrefs back = LoadUserPrefs(UserPrefsPath(env));
  EXPECT_TRUE(back.verifyAfterWrite);
  EXPECT_EQ(back.listFolder, "C:\\Users\\Иван\\Documents\\Списки");
  EXPECT_EQ(Entries(roaming + "\\NameLor"), (std::vector<std::string>{"namelor.conf", "ports.conf"}));
}

TEST(WinUserFolders, WritableFolderIsToldByMakingAFileThatDoesNotStay) {
  testfiles::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(win::Wide(dir / "Программа").c_str(), nullptr));
  EXPECT_TRUE(FolderWritable(dir / "Программа"));
  EXPECT_TRUE(FolderWritable(dir / "Программа/"));
  EXPECT_TRUE(Entries(dir / "Программа").empty());
  EXPECT_FALSE(FolderWritable(dir / "нет такой папки"));
  EXPECT_FALSE(FolderWritable(""));
}

// A program in a folder it cannot write (the installed one, under Program
// Files) keeps Name.Cfg in the user's configuration folder and starts the
// list dialogs in a folder of its own among the documents; one whose
// folder takes files (unpacked from the zip) keeps Name.Cfg in the current
// directory and leaves the lists' folder to the documents.
TEST(WinUserFolders, SettingsFileAndListFolderOfAnInstalledProgramAreTheUsers) {
  testfiles::TempDir dir;
  const std::string roaming = dir.Path() + "\\Профиль\\AppData\\Roaming";
  const std::string documents = dir.Path() + "\\Профиль\\Документы\\";
  const EnvLookup env = EnvOf({{"APPDATA", roaming}});
  // Run as an administrator (Wine's root) every existing folder takes files;
  // a folder that cannot be made into stands for Program Files here.
  const std::string installed = dir.Path() + "\\Program Files\\NameLor\\";
  const std::string portable = dir.Path() + "/";

  EXPECT_EQ(SettingsFilePath(portable, env), "Name.Cfg");
  EXPECT_EQ(DefaultListFolder(portable, documents), "");
  EXPECT_FALSE(IsFolder(roaming));

  const std::string settings = SettingsFilePath(installed, env);
  EXPECT_EQ(settings, roaming + "\\NameLor\\Name.Cfg");
  ASSERT_TRUE(IsFolder(roaming + "\\NameLor"));
  // The first start writes the defaults there, and a save by a dialog goes there too.
  LinkSettings s;
  PortAddressTable table = kDefaultPortAddresses;
  ReadSettings(settings, s);
  EXPECT_EQ(ReadAll(settings).size(), 24u);
  s.PortIndex = 2;
  ASSERT_TRUE(SaveSettings(settings, s, table));
  LinkSettings again;
  ReadSettings(settings, again);
  EXPECT_EQ(again.PortIndex, 2);

  EXPECT_EQ(DefaultListFolder(installed, documents), dir.Path() + "\\Профиль\\Документы\\NameLor");
  EXPECT_TRUE(IsFolder(dir.Path() + "\\Профиль\\Документы\\NameLor"));
  EXPECT_EQ(DefaultListFolder(installed, ""), "");
  // Without any folder of the user's: the current directory after all.
  std::ofstream(fs::path(win::Wide(dir / "файл")), std::ios::binary) << "x";
  EXPECT_EQ(SettingsFilePath(installed, EnvOf({{"APPDATA", dir.Path() + "\\файл\\x"}})), "Name.Cfg")
      << "APPDATA under a file";
}

TEST(WinUserFolders, SingleInstanceGuardLivesInTheLocalProfile) {
  testfiles::TempDir dir;
  const std::string local = dir.Path() + "\\Локальные";
  ASSERT_TRUE(CreateDirectoryW(win::Wide(local).c_str(), nullptr));
  const char* old = std::getenv("LOCALAPPDATA");
  const std::string saved = old ? old : "";
  ASSERT_EQ(_putenv_s("LOCALAPPDATA", local.c_str()), 0);
  const std::string folder = SingleInstanceGuard::DefaultFolder();
  _putenv_s("LOCALAPPDATA", saved.c_str());
  EXPECT_EQ(folder, local + "\\NameLor");
  EXPECT_TRUE(IsFolder(local + "\\NameLor"));

  SingleInstanceGuard first("NameMap", folder);
  SingleInstanceGuard second("NameMap", folder);
  EXPECT_EQ(first.Acquire(), SingleInstanceGuard::Result::Acquired);
  EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Result::AlreadyRunning);
}

}  // namespace
}  // namespace namelor
