// The serial-port dialog "Выбор СОМ-порта": which of Com1..Com4 the program
// uses, and the device each entry stands for.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "state/app_state.h"
#include "link/posix_serial.h"
#include "platform/serial_ports.h"
#include "platform/gui/message_boxes.h"
#include "settings/gui/radio_group.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace namelor {

class PortDialog : public QDialog {
  Q_OBJECT
 public:
  PortDialog(AppState& state, MessageBoxes& boxes, QWidget* parent = nullptr);

  // The text of entry `index` of the port list ("Com1".."Com4"); empty when
  // the list has no such entry.
  QString PortName(int index) const;

  // Where the found devices and NAMELOR_COM1..4 come from (tests give their own).
  void SetPortSources(std::function<std::vector<FoundPort>()> discover, EnvLookup env);
  // The text beside entry `index`: the device it stands for.
  QString DeviceText(int index) const;

  // Shown when the device of the chosen port was not there at the start of
  // a command: the reason above the entries and a "Отмена" button. Accepted
  // ("Выход": saved) or rejected (the command ends).
  int ExecOffered(const QString& reason);

  TRadioGroup* RGcom;    // "Номер последовательного порта"
  std::array<QLabel*, 4> Devices;  // beside Com1..Com4: the device of each
  QComboBox* Found;      // the devices found, or a path typed in
  QPushButton* Assign;   // "Назначить": the device above to the chosen entry
  // A port on the network for the chosen entry: RFC 2217 or plain TCP, the
  // host and its TCP port; shown filled in when the entry has one.
  QComboBox* NetKind;
  QLineEdit* NetHost;
  QSpinBox* NetPort;
  QPushButton* NetAssign;  // "Назначить": the network port to the chosen entry
  // TLS (the two "+ TLS" kinds): the CA or pinned certificate file, the
  // client's certificate and key; empty: the system's store, no client certificate.
  QLineEdit* NetCa;
  QLineEdit* NetCert;
  QLineEdit* NetKey;
  QLabel* Reason;          // why the dialog came up by itself; hidden otherwise
  QPushButton* Cancel;     // "Отмена": only when it came up by itself
  QPushButton* Button1;  // "Выход": saves and closes

 public slots:
  // Each time the dialog is shown: the selection from PortIndex, the devices
  // found and the assignments as stored.
  void FormActivate();
  void AssignClick();
  void NetAssignClick();
  void ExitClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowDevices();
  // The network fields from the chosen entry's port, when it is one.
  void ShowNetworkPort();
  // A device given for the chosen entry; a malformed network name is refused with its reason.
  void AssignDevice(const std::string& device);
  void ShowOffer(const QString& reason);

  AppState& state_;
  MessageBoxes& boxes_;
  std::function<std::vector<FoundPort>()> discover_;
  EnvLookup env_;
  std::vector<FoundPort> found_;
  PortAssignments pending_;  // the assignments as the dialog shows them
};

}  // namespace namelor
