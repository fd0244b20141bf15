// The per-user choices kept beside Name.Cfg's fixed layout.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "settings/user_prefs.h"
#include "tests/test_files.h"

using namespace namelor;

namespace {
EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

TEST(UserPrefs, PathFollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(UserPrefsPath(EnvOf({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}})),
            "/x/cfg/namelor/namelor.conf");
  EXPECT_EQ(UserPrefsPath(EnvOf({{"HOME", "/home/u"}})), "/home/u/.config/namelor/namelor.conf");
  EXPECT_EQ(UserPrefsPath(EnvOf({{"XDG_CONFIG_HOME", "/x/cfg/"}, {"HOME", "/home/u/"}})),
            "/x/cfg/namelor/namelor.conf");
  // A relative or empty XDG_CONFIG_HOME is ignored, as the base directory rules say.
  EXPECT_EQ(UserPrefsPath(EnvOf({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u/"}})),
            "/home/u/.config/namelor/namelor.conf");
  EXPECT_EQ(UserPrefsPath(EnvOf({{"XDG_CONFIG_HOME", ""}})), "");
  EXPECT_EQ(UserPrefsPath(nullptr), "");
}

TEST(UserPrefs, VerifyIsOffUntilSavedOnAndSurvivesAReload) {
  testfiles::TempDir dir;
  const std::string path = dir / "namelor/namelor.conf";
  EXPECT_FALSE(LoadUserPrefs(path).verifyAfterWrite);  // no file yet: off
  ASSERT_TRUE(SaveUserPrefs(path, UserPrefs{true, ""}));   // makes the namelor folder
  EXPECT_TRUE(LoadUserPrefs(path).verifyAfterWrite);
  ASSERT_TRUE(SaveUserPrefs(path, UserPrefs{false, ""}));
  EXPECT_FALSE(LoadUserPrefs(path).verifyAfterWrite);
  EXPECT_FALSE(SaveUserPrefs("", UserPrefs{true, ""}));
}

TEST(UserPrefs, ListFolderIsKeptBesideTheVerifyChoice) {
  testfiles::TempDir dir;
  const std::string path = dir / "namelor/namelor.conf";
  EXPECT_EQ(LoadUserPrefs(path).listFolder, "");
  // Blanks, an '=' and Cyrillic letters are kept as they are.
  const std::string folder = "/home/u/Списки = котельные";
  ASSERT_TRUE(SaveUserPrefs(path, UserPrefs{true, folder}));
  UserPrefs back = LoadUserPrefs(path);
  EXPECT_TRUE(back.verifyAfterWrite);
  EXPECT_EQ(back.listFolder, folder);
  ASSERT_TRUE(SaveUserPrefs(path, UserPrefs{false, "/a\nverify-after-write=1"}));  // no line of its own
  back = LoadUserPrefs(path);
  EXPECT_FALSE(back.verifyAfterWrite);
  EXPECT_EQ(back.listFolder, "");
  // A file edited on Windows: its line ends are not part of the values.
  std::ofstream(path, std::ios::binary) << "verify-after-write=1\r\nlist-folder=/home/u/lists\r\n";
  back = LoadUserPrefs(path);
  EXPECT_TRUE(back.verifyAfterWrite);
  EXPECT_EQ(back.listFolder, "/home/u/lists");
}
