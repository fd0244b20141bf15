// Start-up as a process: one copy at a time, a stale guard never blocks.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <sys/stat.h>

#include "names/list_files.h"
#include "names/name_list.h"
#include "platform/program_dir.h"
#include "main_test_support.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// The program run from its own working folder, with a private runtime
// folder (where the guard lives) and the message boxes going to stderr.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ::chmod(runtime.Path().c_str(), 0700);
  }

  std::unique_ptr<QProcess> Start(const std::string& workdir, const std::string& runtimeDir = "") {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir.empty() ? runtime.Path() : runtimeDir));
    env.insert("NAMELOR_MESSAGES_TO_STDERR", "1");
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(workdir));
    p->start(QStringLiteral(NAMELOR_PROGRAM), {});
    return p;
  }

  // The first activation writes Name.Cfg: from then on the copy holds the guard.
  static bool WaitForSettingsFile(const std::string& path, QProcess& p) {
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(path) && std::filesystem::file_size(path) == 24) return true;
      if (p.state() == QProcess::NotRunning) return false;
      QTest::qWait(50);
    }
    return false;
  }

  static void Stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(10000);
    }
  }

  TempDir runtime;
  TempDir first;
  TempDir second;
};

TEST_F(StartupTest, SecondCopyShowsTheMessageAndTouchesNothing) {
  auto one = Start(first.Path());
  ASSERT_TRUE(one->waitForStarted(10000));
  ASSERT_TRUE(WaitForSettingsFile(first / "Name.Cfg", *one)) << one->readAllStandardError().toStdString();
  const std::string firstSettings = ReadFile(first / "Name.Cfg");

  // The second copy's folder holds a settings file that must stay as it is.
  const std::string settings("\x01\x08\x05\x07\x03\x00\x01\x02\x00\x01\x00\x02\x00\x03\x00\x04\0\0\0\0\0\0\0\0", 24);
  WriteFile(second / "Name.Cfg", settings);
  const auto stamp = std::filesystem::last_write_time(second / "Name.Cfg");

  auto two = Start(second.Path());
  ASSERT_TRUE(two->waitForFinished(20000));
  const std::string err = two->readAllStandardError().toStdString();
  EXPECT_NE(err.find("message: Список наименований\n"
                     "Экземпляр данного приложения уже существует. \n"
                     "Для его отображения воспользуйтесь услугами менеджера приложений\n"),
            std::string::npos)
      << err;
  EXPECT_NE(two->exitCode(), 0);
  EXPECT_EQ(ReadFile(second / "Name.Cfg"), settings);
  EXPECT_EQ(std::filesystem::last_write_time(second / "Name.Cfg"), stamp);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(second.Path()), {}), 1);

  EXPECT_EQ(one->state(), QProcess::Running);
  EXPECT_EQ(ReadFile(first / "Name.Cfg"), firstSettings);
  Stop(*one);
}

TEST_F(StartupTest, ACopyThatWasKilledDoesNotBlockTheNextStart) {
  auto one = Start(first.Path());
  ASSERT_TRUE(one->waitForStarted(10000));
  ASSERT_TRUE(WaitForSettingsFile(first / "Name.Cfg", *one));
  Stop(*one);  // SIGKILL: no clean-up of its own

  auto next = Start(second.Path());
  ASSERT_TRUE(next->waitForStarted(10000));
  EXPECT_TRUE(WaitForSettingsFile(second / "Name.Cfg", *next)) << next->readAllStandardError().toStdString();
  EXPECT_EQ(next->state(), QProcess::Running);
  Stop(*next);
}

TEST_F(StartupTest, AGuardThatCannotBeMadeEndsTheProgramWithItsMessage) {
  auto p = Start(first.Path(), runtime / "missing/folder");
  ASSERT_TRUE(p->waitForFinished(20000));
  const std::string err = p->readAllStandardError().toStdString();
  EXPECT_NE(err.find("message: Ошибка выделения памяти\n"), std::string::npos) << err;
  EXPECT_NE(p->exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(first / "Name.Cfg"));
}

// ---------------------------------------------------------------------------

// The build tree is a program directory: the built program finds the
// reference file beside itself, so model 17's editor has its desktop tab.
TEST(ProgramDirectoryTest, TheBuildTreeHoldsTheReferenceFile) {
  const std::filesystem::path program(NAMELOR_PROGRAM);
  const std::string dir = ProgramDirectory(program.parent_path().string());
  EXPECT_EQ(dir, program.parent_path().string() + "/");
  ReferenceTable table;
  ASSERT_TRUE(LoadReferenceFile(dir, table));
  EXPECT_FALSE(OfferedGroups(table).empty());
  EXPECT_GT(LayoutFor(DeviceModel::Model17, true).size(), LayoutFor(DeviceModel::Model17, false).size());
}

}  // namespace
}  // namespace namelor
