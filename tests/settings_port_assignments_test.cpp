// The user's devices for Com1..Com4: where they are kept, how they survive a
// save and a load, and their place between NAMELOR_COMn and the default.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "link/posix_serial.h"
#include "settings/port_assignments.h"

using namespace namelor;
namespace fs = std::filesystem;

namespace {
// The map is captured by value, so the lookup stays usable after the argument is gone. A variable
// that is present but empty comes back as an empty string, an absent one as nullopt, so tests can
// tell the two apart.
EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

TEST(PortAssignments, KeptPerUserUnderTheConfigFolder) {
  EXPECT_EQ(PortAssignmentsPath(EnvOf({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}})),
            "/x/cfg/namelor/ports.conf");
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to HOME.
  EXPECT_EQ(PortAssignmentsPath(EnvOf({{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}})),
            "/home/u/.config/namelor/ports.conf");
  // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say
  // (and as for the user's other choices, beside which the file is kept).
  EXPECT_EQ(PortAssignmentsPath(EnvOf({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}})),
            "/home/u/.config/namelor/ports.conf");
  // With neither variable there is no folder to build on, and the result is an empty path rather
  // than a relative one.
  EXPECT_EQ(PortAssignmentsPath(EnvOf({})), "");
}

TEST(PortAssignments, SurviveSaveAndLoadAndIgnoreForeignLines) {
  // The process id keeps parallel runs out of each other's folder; the removal below clears what
  // an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("namelor-ports-" + std::to_string(getpid()));
  fs::remove_all(dir);
  const std::string path = (dir / "namelor/ports.conf").string();
  EXPECT_EQ(LoadPortAssignments(path), PortAssignments{}) << "no file: nothing assigned";

  PortAssignments a;
  a.devices[0] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z3B-if00-port0";
  a.devices[2] = "rfc2217://192.0.2.7:4001";
  // Neither folder of the path exists at this point, so the save has to create both.
  ASSERT_TRUE(SavePortAssignments(path, a));
  EXPECT_EQ(LoadPortAssignments(path), a);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "Com1=" + a.devices[0] + "\nCom2=\nCom3=rfc2217://192.0.2.7:4001\nCom4=\n");

  // The temporary stream closes at the end of this statement, so the load below sees the whole
  // text. The expected result shows that key case and the carriage return do not matter, that Com5
  // and a bare Com are skipped, and that ports without a line are empty.
  std::ofstream(path) << "# comment\r\nCOM2=/dev/ttyUSB1\r\nCom5=/dev/x\nCom=bad\nCom4=/dev/ttyACM0\n";
  PortAssignments loaded = LoadPortAssignments(path);
  EXPECT_EQ(loaded.devices, (std::array<std::string, 4>{"", "/dev/ttyUSB1", "", "/dev/ttyACM0"}));
  fs::remove_all(dir);
}

TEST(PortAssignments, EnvironmentOverridesTheAssignmentWhichOverridesTheDefault) {
  PortAssignments a;
  a.devices[0] = "/dev/serial/by-id/usb-X";
  const auto env = EnvOf({{"NAMELOR_COM1", "/dev/pts/9"}, {"NAMELOR_COM2", ""}});
  EXPECT_EQ(ComDevicePath("Com1", env, &a), "/dev/pts/9");
  EXPECT_EQ(ComDevicePath("Com1", EnvOf({}), &a), "/dev/serial/by-id/usb-X");
  // NAMELOR_COM2 is set but empty and a.devices[1] is empty too; both count as no choice, which
  // leaves the default.
  EXPECT_EQ(ComDevicePath("Com2", env, &a), "/dev/ttyS1");
  EXPECT_EQ(ComDevicePath("Com5", env, &a), "");
}
