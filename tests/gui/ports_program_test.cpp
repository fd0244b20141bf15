// The choice of the serial port, end to end: the windows made and wired as
// main() makes them, the user's ports.conf in a scratch XDG_CONFIG_HOME, and
// lorim-sim holding a model 17 list on a pseudo-terminal or listening on
// loopback. A driver plays the user in the modal windows.
//   - Com1 assigned to a device that is not there: the port dialog comes up
//     by itself with the reason, the user assigns the simulator's device and
//     presses "Выход", and the read goes on to the editor.
//   - A network port assigned in the port dialog: kept in ports.conf, shown
//     in the status bar during the transfer, and the read runs through it.
//   - A network port that refuses the connection: the open-error box names
//     the host, the TCP port and the reason; no dialog comes up.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "app/gui/program.h"
#include "main_test_support.h"
#include "program_test_support.h"
#include "names/cp1251.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "tests/net_peer.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// Names in letters the display shows as themselves.
std::string NameOf(int i) { return Utf8ToCp1251("Уч. " + std::to_string(i)); }

class PortChoiceTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(sim.Built()) << "lorim-sim is not built; the build always makes it";
    qunsetenv("NAMELOR_COM1");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work / "config"));

    NameList list;
    const ModelLayout layout = *ModelLayoutFor(3);
    count = layout.NameCount;
    for (int i = 0; i < count; ++i) StoreName(list, i, NameOf(i));
    DeviceImage image;
    BuildImageFromList(list, DeviceModel::Model17, layout, image);
    WriteFile(work / "names.img", std::string(image.Bytes.begin(), image.Bytes.end()));
  }

  QStringList SimulatorOptions() const {
    return {"--model", "3", "--image", QString::fromStdString(work / "names.img")};
  }

  // lorim-sim on a new pty; returns the pty's link.
  std::string StartOnPty() {
    const std::string link = work / "com1";
    EXPECT_TRUE(sim.StartOnPty(link, SimulatorOptions())) << "lorim-sim made no pty link";
    return link;
  }

  // lorim-sim serving RFC 2217 on loopback; returns the TCP port it took.
  int StartListening() {
    const QString url = sim.StartListening(SimulatorOptions());
    EXPECT_TRUE(url.startsWith(QStringLiteral("rfc2217://127.0.0.1:"))) << url.toStdString();
    return url.section(QLatin1Char(':'), -1).toInt();
  }

  // Runs a menu command to its end. The port dialog, each time it comes up,
  // goes to `portDialog` (which must close it); "Подбор" is pressed in the
  // link dialog, or "Выход" when the port did not open; the editor is closed
  // once it shows. False when the driver had to give up.
  bool Run(QAction* item, const std::function<void(PortDialog&)>& portDialog) {
    Program& p = *program;
    bool searchClicked = false, inPortDialog = false;
    return RunDriven(p, item, [&](QWidget* modal) {
      if (modal == &p.fm2 && !inPortDialog) {
        inPortDialog = true;  // the callback may wait in nested event loops
        ++portDialogShown;
        reasonShown = p.fm2.Reason->isVisible() ? p.fm2.Reason->text() : QString();
        portDialog(p.fm2);
        inPortDialog = false;
      } else if (modal == &p.fm5 && !searchClicked) {
        searchClicked = true;
        QMetaObject::invokeMethod(p.port.IsOpen() ? p.fm5.Button1 : p.fm5.Button2, "click", Qt::QueuedConnection);
      } else if (modal == &p.fm4) {
        statusDuringTransfer = p.fm1.SB1->PanelText(1);
      } else if (modal == &p.fm3) {
        editorShown = true;
        p.fm3.accept();
      }
    });
  }

  void ExpectTheSimulatorsNames() {
    EXPECT_EQ(program->state.transferResult, 7);
    EXPECT_TRUE(editorShown);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(program->state.names[static_cast<std::size_t>(i)].Str(), NameOf(i)) << i;
  }

  int count = 0;

  int portDialogShown = 0;
  QString reasonShown;
  QString statusDuringTransfer;
  bool editorShown = false;
};

TEST_F(PortChoiceTest, AnAbsentDeviceBringsUpThePortDialogAndTheReadGoesOnWithTheDeviceChosen) {
  const std::string link = StartOnPty();
  const std::string absent = work / "ttyUSB-unplugged";
  PortAssignments assigned;
  assigned.devices[0] = absent;
  ASSERT_TRUE(SavePortAssignments(work / "config/namelor/ports.conf", assigned));
  ShowProgram();

  bool cancelVisible = false;
  ASSERT_TRUE(Run(program->fm1.N8, [&](PortDialog& d) {
    cancelVisible = d.Cancel->isVisible();
    EXPECT_EQ(d.RGcom->ItemIndex(), 0);
    EXPECT_EQ(d.DeviceText(0).toStdString(), absent);
    d.Found->setEditText(QString::fromStdString(link));
    d.Assign->click();
    d.Button1->click();  // "Выход"
  }));
  EXPECT_EQ(portDialogShown, 1);
  EXPECT_TRUE(cancelVisible);
  EXPECT_EQ(reasonShown.toStdString(),
            "Ошибка открытия последовательного порта Com1 (" + absent +
                "): устройство не найдено. Устройства нет: адаптер не подключен?\n\nНазначьте порту устройство "
                "или подключите адаптер и нажмите \"Выход\": команда продолжится.");
  EXPECT_TRUE(log.empty()) << "no error box besides the dialog: " << log.front();
  ExpectTheSimulatorsNames();
  EXPECT_EQ(program->port.DevicePath(), link);
  EXPECT_EQ(statusDuringTransfer.toStdString(), "Порт: " + link);
  EXPECT_EQ(ReadFile(work / "config/namelor/ports.conf"), "Com1=" + link + "\nCom2=\nCom3=\nCom4=\n");
  EXPECT_FALSE(program->fm2.Reason->isVisible());

  // Dismissed: the command ends there, without the link dialog.
  assigned.devices[0] = absent;
  ASSERT_TRUE(SavePortAssignments(work / "config/namelor/ports.conf", assigned));
  program->state.portAssignments = assigned;
  portDialogShown = 0;
  editorShown = false;
  ASSERT_TRUE(Run(program->fm1.N8, [](PortDialog& d) { d.Cancel->click(); }));
  EXPECT_EQ(portDialogShown, 1);
  EXPECT_FALSE(editorShown);
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(program->state.portAssignments.devices[0], absent);
  EXPECT_FALSE(program->fm2.Cancel->isVisible());
}

TEST_F(PortChoiceTest, ANetworkPortAssignedInTheDialogCarriesTheRead) {
  const int tcpPort = StartListening();
  ShowProgram();
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(tcpPort);

  // Настройка > Последовательный порт: Com1 gets the network port.
  QWidget* modal = WithModal([&] { program->fm1.N3->trigger(); },
                             [&](QWidget*) {
                               PortDialog& d = program->fm2;
                               d.RGcom->Button(0)->click();
                               d.NetKind->setCurrentIndex(0);  // RFC 2217
                               d.NetHost->setText(QStringLiteral("127.0.0.1"));
                               d.NetPort->setValue(tcpPort);
                               d.NetAssign->click();
                               EXPECT_EQ(d.DeviceText(0).toStdString(), url + "  (сетевой порт, RFC 2217)");
                               d.Button1->click();
                             });
  EXPECT_EQ(modal, &program->fm2);
  EXPECT_EQ(ReadFile(work / "config/namelor/ports.conf"), "Com1=" + url + "\nCom2=\nCom3=\nCom4=\n");

  ASSERT_TRUE(Run(program->fm1.N8, [](PortDialog& d) { d.reject(); }));
  EXPECT_EQ(portDialogShown, 0);
  EXPECT_TRUE(log.empty()) << log.front();
  ExpectTheSimulatorsNames();
  EXPECT_EQ(program->serial.Name(), url);
  EXPECT_EQ(statusDuringTransfer.toStdString(), "Порт: " + url);

  // Shown again, the dialog has the entry's network port in its fields.
  WithModal([&] { program->fm1.N3->trigger(); },
            [&](QWidget*) {
              PortDialog& d = program->fm2;
              EXPECT_EQ(d.NetHost->text().toStdString(), "127.0.0.1");
              EXPECT_EQ(d.NetPort->value(), tcpPort);
              EXPECT_EQ(d.NetKind->currentIndex(), 0);
              // A host left empty is refused with a box; nothing changes.
              d.NetHost->clear();
              d.NetAssign->click();
              EXPECT_EQ(d.DeviceText(0).toStdString(), url + "  (сетевой порт, RFC 2217)");
              d.reject();
            });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "error: Укажите узел сетевого порта: имя или адрес сервера портов");

  // Inside TLS, with the CA file in the TLS row: the name carries the file
  // (a space as %20), and the fields come back from it.
  WithModal([&] { program->fm1.N3->trigger(); },
            [&](QWidget*) {
              PortDialog& d = program->fm2;
              d.NetKind->setCurrentIndex(2);  // RFC 2217 + TLS
              d.NetCa->setText(QStringLiteral("/etc/plant ca/ca.pem"));
              d.NetAssign->click();
              const std::string tlsUrl = "rfc2217+tls://127.0.0.1:" + std::to_string(tcpPort) + "?ca=/etc/plant%20ca/ca.pem";
              EXPECT_EQ(d.DeviceText(0).toStdString(), tlsUrl + "  (сетевой порт, RFC 2217 в TLS)");
              d.NetCa->clear();
              d.RGcom->Button(1)->click();
              d.RGcom->Button(0)->click();
              EXPECT_EQ(d.NetKind->currentIndex(), 2);
              EXPECT_EQ(d.NetCa->text().toStdString(), "/etc/plant ca/ca.pem");
              d.reject();
            });
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(PortChoiceTest, ARefusedConnectionIsNamedInTheOpenErrorBox) {
  int tcpPort = 0;
  const int fd = nettest::ListenLoopback(tcpPort);
  ASSERT_GE(fd, 0);
  close(fd);  // nobody listens there now
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(tcpPort);
  PortAssignments assigned;
  assigned.devices[0] = url;
  ASSERT_TRUE(SavePortAssignments(work / "config/namelor/ports.conf", assigned));
  ShowProgram();

  ASSERT_TRUE(Run(program->fm1.N8, [](PortDialog& d) { d.reject(); }));
  EXPECT_EQ(portDialogShown, 0) << "a network port is not offered the dialog";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "error: Ошибка открытия последовательного порта Com1 (" + url +
                        "): нет соединения с узлом 127.0.0.1, порт TCP " + std::to_string(tcpPort) +
                        ": в соединении отказано. Узел отказал в соединении: сервер портов на нем не запущен или порт TCP не тот");
  EXPECT_FALSE(editorShown);
}

}  // namespace
}  // namespace namelor
