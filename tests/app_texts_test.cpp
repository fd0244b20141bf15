#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/model_texts.h"
#include "platform/program_dir.h"
#include "platform/short_path.h"
#include "platform/single_instance.h"
#include "tests/test_files.h"

using namespace namelor;
using namespace namelor::testfiles;

TEST(ShortenPath, KeepsShortPathsAndCutsAtFirstBackslashOfTail) {
  struct Case {
    std::string path;
    int limit;
    std::string expected;
  } cases[] = {
      {"D:\\Work\\Lists\\Boiler3\\names.lab", 25, "...\\Lists\\Boiler3\\names.lab"},
      {"C:\\Lists\\names.lab", 25, "C:\\Lists\\names.lab"},
      {"D:\\Work\\Lists\\Boiler3\\names.lab", 13, "...\\names.lab"},
      {"abcdefghij", 10, "abcdefghij"},                     // exactly N
      {"\\abcdefghij", 10, "...abcdefghij"},                // N + 1, tail without a backslash
      {"x\\abcdefghi", 10, "...\\abcdefghi"},               // N + 1, tail starts at the backslash
      {"/home/engineer/lists/котельная/n.l17", 16, ".../котельная/n.l17"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.path, c.limit), c.expected) << c.path;
}

TEST(ProgramDirectoryTest, FolderOfTheReferenceFileOrTheSharedDataFolder) {
  TempDir root;
  namespace fs = std::filesystem;
  fs::create_directories(root / "bin");
  // Neither a reference file nor a share folder: the executable's folder.
  EXPECT_EQ(ProgramDirectory(root / "bin"), root / "bin/");
  EXPECT_EQ(ProgramDirectory(root / "bin/"), root / "bin/");

  fs::create_directories(root / "share/namelor");
  EXPECT_EQ(ProgramDirectory(root / "bin"), root / "share/namelor/");

  // A reference file beside the executable wins, in any letter case.
  WriteFile(root / "bin/SPRAV.TXT", "x\r\n");
  EXPECT_EQ(ProgramDirectory(root / "bin"), root / "bin/");

  // A build folder not named bin: its own folder.
  fs::create_directories(root / "build");
  EXPECT_EQ(ProgramDirectory(root / "build"), root / "build/");
  // A folder named Sprav.TXT is no reference file.
  fs::create_directories(root / "build/Sprav.TXT");
  fs::create_directories(root / "x/bin");
  fs::create_directories(root / "x/share/namelor");
  fs::create_directories(root / "x/bin/sprav.txt");
  EXPECT_EQ(ProgramDirectory(root / "x/bin"), root / "x/share/namelor/");

  // The running executable's own folder: this test program's.
  const std::string own = ExecutableDirectory();
  ASSERT_EQ(own.back(), '/');
  EXPECT_EQ(fs::canonical(own), fs::canonical(NAMELOR_BIN_DIR "/tests"));
}

TEST(ModelTexts, PerModelAndOutOfRange) {
  EXPECT_EQ(MainCaption(3), "Запись списка названий в ЛОРИМ-17");
  EXPECT_EQ(CommandCaptionSuffix(3), "-17");
  EXPECT_EQ(CommandCaptionSuffix(0), " 10");
  EXPECT_EQ(NewListPhrase(1), " для минимального комплекта ЛОРИМ 10");
  EXPECT_EQ(MainCaption(4), "");
  EXPECT_EQ(NewListPhrase(9), "");
}

TEST(SingleInstanceGuard, SecondHolderRefusedAndCrashReleases) {
  const TempDir scratch;
  const std::string& dir = scratch.Path();
  {
    SingleInstanceGuard first("NameMap", dir);
    ASSERT_EQ(first.Acquire(), SingleInstanceGuard::Result::Acquired);
    SingleInstanceGuard second("NameMap", dir);
    EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Result::AlreadyRunning);
  }
  // A process that holds the guard and dies without cleaning up leaves the
  // lock file behind, but not the lock.
  pid_t pid = fork();
  if (pid == 0) {
    SingleInstanceGuard held("NameMap", dir);
    _exit(held.Acquire() == SingleInstanceGuard::Result::Acquired ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  SingleInstanceGuard next("NameMap", dir);
  EXPECT_TRUE(std::filesystem::exists(next.Path()));
  EXPECT_EQ(next.Acquire(), SingleInstanceGuard::Result::Acquired);
}

// Without a runtime folder the guard never falls back to a folder shared by
// all users (where another user could make the lock file first).
TEST(SingleInstanceGuard, FallsBackToAPrivateFolderOfTheUser) {
  const TempDir scratch;
  const std::string root = scratch.Path();
  const std::string home = root + "/home/.local/state/namelor";
  struct Case {
    std::optional<std::string> runtime, state;  // nothing: unset
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, home},
      {"", "", home},
      {"relative", std::nullopt, home},
      {std::nullopt, root + "/state", root + "/state/namelor"},
      {root + "/run", root + "/state", root + "/run"},
  };
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  };
  const char* savedHome = std::getenv("HOME");
  const std::string saved = savedHome ? savedHome : "";
  ::setenv("HOME", (root + "/home").c_str(), 1);
  std::filesystem::create_directories(root + "/run");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    put("XDG_RUNTIME_DIR", c.runtime);
    put("XDG_STATE_HOME", c.state);
    SingleInstanceGuard guard("NameMap");
    EXPECT_EQ(guard.Path(), c.expected + "/NameMap-" + std::to_string(getuid()) + ".lock");
    EXPECT_EQ(guard.Acquire(), SingleInstanceGuard::Result::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(c.expected.c_str(), &st), 0);
    if (!c.runtime || c.runtime->empty() || c.runtime->front() != '/') {
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  // No folder can be named at all: the guard fails rather than use /tmp.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  SingleInstanceGuard nowhere("NameMap");
  EXPECT_EQ(nowhere.Acquire(), SingleInstanceGuard::Result::Failed);
  if (savedHome) ::setenv("HOME", saved.c_str(), 1);
}

#include "state/app_state.h"

TEST(AppState, ApplyModelLayoutKeepsPreviousForUnknownModel) {
  AppState s;
  s.currentModel = 3;
  EXPECT_TRUE(s.ApplyModelLayout());
  EXPECT_EQ(s.layout, (ModelLayout{252, 32, 4, 36}));
  s.currentModel = 9;
  EXPECT_FALSE(s.ApplyModelLayout());
  EXPECT_EQ(s.layout, (ModelLayout{252, 32, 4, 36}));
}
