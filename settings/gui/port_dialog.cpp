/*
 * Lets the user pick one of Com1..Com4 and tie each entry to a local device or a network port.
 * FormActivate loads the stored choice and a working copy of the assignments, pending_, on each
 * show. Both assign buttons build a device name and pass it to AssignDevice, which checks network
 * names, changes pending_ and redraws the labels. ExitClicked writes the settings and then the
 * assignments, and accepts only when nothing failed. ExecOffered runs the same dialog with a
 * reason and a cancel button, so its caller can tell a saved choice from a refusal.
 */
#include "settings/gui/port_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "link/net_serial.h"
#include "platform/gui/help.h"
#include "platform/gui/window_place.h"

namespace namelor {

namespace {
// Shared by the constructor and ExecOffered, so the dialog returns to the same size after the
// reason is hidden.
const QSize kClientSize(520, 280);
}

PortDialog::PortDialog(AppState& state, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), state_(state), boxes_(boxes) {
  setObjectName(QStringLiteral("Fm2"));
  setWindowTitle(QStringLiteral("Выбор СОМ-порта"));
  SetHelpContext(this, 6);

  RGcom = new TRadioGroup(QStringLiteral("Номер последовательного порта"), 2, this);
  RGcom->setObjectName(QStringLiteral("RGcom"));
  RGcom->SetItems({QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"), QStringLiteral("Com4")});
  Button1 = new QPushButton(QStringLiteral("Выход"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  connect(Button1, &QPushButton::clicked, this, &PortDialog::ExitClicked);

  auto* devices = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* name = new QLabel(QStringLiteral("Com%1:").arg(i + 1), this);
    Devices[static_cast<std::size_t>(i)] = new QLabel(this);
    Devices[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("Device%1").arg(i + 1));
    Devices[static_cast<std::size_t>(i)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    devices->addWidget(name, i, 0);
    devices->addWidget(Devices[static_cast<std::size_t>(i)], i, 1);
  }
  devices->setColumnStretch(1, 1);

  Found = new QComboBox(this);
  Found->setObjectName(QStringLiteral("Found"));
  Found->setEditable(true);
  // Typed paths stay out of the list, so each entry in it has the device path as item data, which
  // AssignClick relies on.
  Found->setInsertPolicy(QComboBox::NoInsert);
  Found->setToolTip(QStringLiteral("Найденное устройство или путь к устройству; пусто - по умолчанию"));
  Assign = new QPushButton(QStringLiteral("Назначить"), this);
  Assign->setObjectName(QStringLiteral("Assign"));
  Assign->setToolTip(QStringLiteral("Назначить устройство выбранному порту"));
  connect(Assign, &QPushButton::clicked, this, &PortDialog::AssignClick);
  auto* assignRow = new QHBoxLayout;
  assignRow->addWidget(Found, 1);
  assignRow->addWidget(Assign);

  NetKind = new QComboBox(this);
  NetKind->setObjectName(QStringLiteral("NetKind"));
  // The order of the four kinds matters: ShowNetworkPort computes an index from it. NetAssignClick
  // reads the data strings instead, by their "rfc2217" beginning and "+tls" ending, so a new kind
  // has to suit both.
  NetKind->addItem(QStringLiteral("RFC 2217"), QStringLiteral("rfc2217"));
  NetKind->addItem(QStringLiteral("TCP"), QStringLiteral("tcp"));
  NetKind->addItem(QStringLiteral("RFC 2217 + TLS"), QStringLiteral("rfc2217+tls"));
  NetKind->addItem(QStringLiteral("TCP + TLS"), QStringLiteral("tcp+tls"));
  NetKind->setToolTip(QStringLiteral("RFC 2217: сервер портов передает скорость, формат и линии порта; "
                                     "TCP: только байты, без смены формата; "
                                     "+ TLS: соединение шифруется, сертификат сервера проверяется"));
  NetHost = new QLineEdit(this);
  NetHost->setObjectName(QStringLiteral("NetHost"));
  NetHost->setPlaceholderText(QStringLiteral("узел или адрес"));
  NetHost->setToolTip(QStringLiteral("Имя или адрес сервера портов (ser2net, сетевой преобразователь)"));
  NetPort = new QSpinBox(this);
  NetPort->setObjectName(QStringLiteral("NetPort"));
  NetPort->setRange(1, 65535);
  NetPort->setValue(4001);
  NetPort->setToolTip(QStringLiteral("Порт TCP на сервере портов"));
  NetAssign = new QPushButton(QStringLiteral("Назначить"), this);
  NetAssign->setObjectName(QStringLiteral("NetAssign"));
  NetAssign->setToolTip(QStringLiteral("Назначить сетевой порт выбранному порту"));
  connect(NetAssign, &QPushButton::clicked, this, &PortDialog::NetAssignClick);
  // Choosing another entry refreshes the network fields, so they show the port of the entry that
  // the next press would change.
  connect(RGcom, &TRadioGroup::Clicked, this, &PortDialog::ShowNetworkPort);
  // TLS: the files of the connection (empty: the system's trust store, no
  // client certificate).
  auto tlsFile = [this](const char* name, const QString& placeholder, const QString& tip) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->setToolTip(tip);
    return edit;
  };
  NetCa = tlsFile("NetCa", QStringLiteral("CA или сертификат сервера"),
                  QStringLiteral("TLS: файл PEM с сертификатом центра, которым заверен сервер, или с сертификатом "
                                 "самого сервера; пусто - хранилище сертификатов системы"));
  NetCert = tlsFile("NetCert", QStringLiteral("сертификат клиента"),
                    QStringLiteral("TLS: сертификат клиента (PEM) для сервера, который его требует"));
  NetKey = tlsFile("NetKey", QStringLiteral("ключ клиента"),
                   QStringLiteral("TLS: ключ клиента (PEM); пусто - в файле сертификата"));
  auto* tlsRow = new QHBoxLayout;
  tlsRow->addWidget(new QLabel(QStringLiteral("TLS:"), this));
  tlsRow->addWidget(NetCa, 2);
  tlsRow->addWidget(NetCert, 1);
  tlsRow->addWidget(NetKey, 1);
  auto* netRow = new QHBoxLayout;
  netRow->addWidget(new QLabel(QStringLiteral("Сетевой порт:"), this));
  netRow->addWidget(NetKind);
  netRow->addWidget(NetHost, 1);
  netRow->addWidget(new QLabel(QStringLiteral(":"), this));
  netRow->addWidget(NetPort);
  netRow->addWidget(NetAssign);

  Reason = new QLabel(this);
  Reason->setObjectName(QStringLiteral("Reason"));
  Reason->setWordWrap(true);
  // The reason is shown letter for letter; with automatic detection, text that looks like markup
  // would be rendered as rich text.
  Reason->setTextFormat(Qt::PlainText);
  Reason->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden widgets take no room in the layout, so an ordinary showing has no gap where the reason
  // would stand.
  Reason->hide();
  Cancel = new QPushButton(QStringLiteral("Отмена"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->hide();
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Cancel);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Reason);
  layout->addWidget(RGcom);
  layout->addLayout(devices);
  layout->addLayout(assignRow);
  layout->addLayout(netRow);
  layout->addLayout(tlsRow);
  layout->addStretch(1);
  layout->addLayout(buttons);
  FixDialogSize(this, kClientSize);
  // Only stores the two functions. The search runs in FormActivate, so other sources given before
  // the first show take full effect.
  SetPortSources([] { return FindSerialPorts(); }, ProcessEnv);
}

// Empty functions are allowed: without discover the list of found devices stays empty, and the
// labels then name no environment variable if env is empty.
void PortDialog::SetPortSources(std::function<std::vector<FoundPort>()> discover, EnvLookup env) {
  discover_ = std::move(discover);
  env_ = std::move(env);
}

QString PortDialog::DeviceText(int index) const {
  if (index < 0 || index >= 4) return {};
  return Devices[static_cast<std::size_t>(index)]->text();
}

namespace {
// How a network port reads in the dialog: its name and the kind of server.
QString DescribeName(const std::string& device) {
  QString text = QString::fromStdString(device);
  // A name that does not parse as a network endpoint, such as a local device path, is shown
  // unchanged. No error text is asked for, since this is no fault here.
  const auto e = ParseNetEndpoint(device, nullptr);
  if (!e) return text;
  if (e->kind == NetEndpoint::Kind::Rfc2217)
    text += e->tls ? QStringLiteral("  (сетевой порт, RFC 2217 в TLS)") : QStringLiteral("  (сетевой порт, RFC 2217)");
  else
    text += e->tls ? QStringLiteral("  (сетевой порт, TCP в TLS без смены формата)")
                   : QStringLiteral("  (сетевой порт, TCP без смены формата)");
  return text;
}

// A device without maker or product is told by its driver: the serial
// core's own drivers stand for a port on the computer itself.
QString DriverText(const std::string& driver) {
  for (const char* builtIn : {"serial", "serial8250", "serial-base", "port", "ctrl", "8250"})
    if (driver == builtIn) return QStringLiteral("порт компьютера");
  // A test for the beginning of the name, so variants with a suffix after "serial8250" also count
  // as a port of the computer.
  if (driver.rfind("serial8250", 0) == 0) return QStringLiteral("порт компьютера");
  return QStringLiteral("драйвер ") + QString::fromStdString(driver);
}

// How a found device reads in the dialog: its path, then maker, product and
// serial number where the adapter gives them.
QString Describe(const FoundPort& p) {
  QString text = QString::fromStdString(p.StablePath());
  // The parts are joined by commas in one pair of parentheses: maker A, product B and serial 12
  // give the path followed by (A, B, № 12). With no part at all the path stands alone.
  QStringList about;
  for (const std::string* field : {&p.maker, &p.product})
    if (!field->empty()) about << QString::fromStdString(*field);
  if (!p.serial.empty()) about << QStringLiteral("№ ") + QString::fromStdString(p.serial);
  // The driver says little about a particular adapter, so it is used only when maker, product and
  // serial number are all missing.
  if (about.isEmpty() && !p.driver.empty()) about << DriverText(p.driver);
  if (!about.isEmpty()) text += QStringLiteral("  (") + about.join(QStringLiteral(", ")) + QStringLiteral(")");
  return text;
}
}  // namespace

// Builds each label from pending_, not from the stored assignments, so the user sees a new
// assignment before it is saved. Call it after any change to pending_ or found_.
void PortDialog::ShowDevices() {
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Com" + std::to_string(i + 1);
    const std::string device = ComDevicePath(name, env_, &pending_);
    QString text = DescribeName(device);
    auto fromEnv = env_ ? env_("NAMELOR_COM" + std::to_string(i + 1)) : std::nullopt;
    // An empty variable is treated like one that is not set. Otherwise the label says that the
    // device comes from the environment, and the found devices are not searched.
    if (fromEnv && !fromEnv->empty()) {
      text += QStringLiteral("  (задано NAMELOR_COM%1)").arg(i + 1);
    } else {
      // The stable path and the plain path can both name the same adapter, so either one matches.
      // The first match replaces the text with the full description.
      for (const FoundPort& p : found_)
        if (p.StablePath() == device || p.path == device) {
          text = Describe(p);
          break;
        }
    }
    Devices[static_cast<std::size_t>(i)]->setText(text);
  }
}

QString PortDialog::PortName(int index) const {
  if (const QRadioButton* b = RGcom->Button(index)) return b->text();
  return {};
}

void PortDialog::showEvent(QShowEvent* event) {
  // The window system also sends show events, for example on restoring a minimized window. Running
  // FormActivate for those would discard unsaved assignments.
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

// Resets the dialog to the stored state, dropping what an earlier cancelled showing left in
// pending_. The selection, pending_ and found_ have to be set before the two Show calls at the
// end, which read them.
void PortDialog::FormActivate() {
  // No port chosen yet (the first start): Com1, so that "Назначить" has an entry.
  RGcom->SetItemIndex(state_.settings.PortIndex >= 0 ? state_.settings.PortIndex : 0);
  pending_ = state_.portAssignments;
  found_ = discover_ ? discover_() : std::vector<FoundPort>{};
  Found->clear();
  for (const FoundPort& p : found_) Found->addItem(Describe(p), QString::fromStdString(p.StablePath()));
  // With devices found the first is preselected; with none, -1 leaves the field empty, which
  // stands for the default device.
  Found->setCurrentIndex(found_.empty() ? -1 : 0);
  ShowDevices();
  ShowNetworkPort();
}

// Fills the network fields from the chosen entry. If that entry has no valid network port, the
// fields keep their contents, so one endpoint can be assigned to several entries without typing it
// again.
void PortDialog::ShowNetworkPort() {
  const int entry = RGcom->ItemIndex();
  if (entry < 0 || entry > 3) return;
  const std::string device = ComDevicePath("Com" + std::to_string(entry + 1), env_, &pending_);
  if (!IsNetworkPortName(device)) return;
  const std::optional<NetEndpoint> e = ParseNetEndpoint(device, nullptr);
  if (!e) return;
  // The items alternate RFC 2217 and TCP, first without and then with TLS: TCP over TLS gives 1 +
  // 2 = 3, the last item.
  NetKind->setCurrentIndex((e->kind == NetEndpoint::Kind::Rfc2217 ? 0 : 1) + (e->tls ? 2 : 0));
  NetHost->setText(QString::fromStdString(e->host));
  // std::stoi throws on text that is not a number, so this relies on a parsed endpoint having a
  // numeric port.
  NetPort->setValue(std::stoi(e->port));
  NetCa->setText(QString::fromStdString(e->tlsFiles.ca));
  NetCert->setText(QString::fromStdString(e->tlsFiles.cert));
  NetKey->setText(QString::fromStdString(e->tlsFiles.key));
}

// The common end of both assign buttons. A refusal shows its reason and leaves pending_ untouched;
// a name that is not a network name is taken without a check, including an empty one.
void PortDialog::AssignDevice(const std::string& device) {
  const int entry = RGcom->ItemIndex();
  if (entry < 0 || entry > 3) {
    boxes_.Error(this, QStringLiteral("Выберите порт Com1–Com4, которому назначить устройство"));
    return;
  }
  std::string error;
  if (IsNetworkPortName(device) && !ParseNetEndpoint(device, &error)) {
    boxes_.Error(this, BoxText(error));
    return;
  }
  pending_.devices[static_cast<std::size_t>(entry)] = device;
  ShowDevices();
}

void PortDialog::AssignClick() {
  // A found device as listed, or the path typed in (empty: the default).
  std::string device = Found->currentText().trimmed().toStdString();
  // The untrimmed text is compared, as it has to equal an entry exactly. A match means the text is
  // a description, so the path is taken from the item data; otherwise the trimmed text itself is
  // the device.
  const int listed = Found->findText(Found->currentText());
  if (listed >= 0) device = Found->itemData(listed).toString().toStdString();
  // A line break in the path would split the device over two lines, so each becomes a space.
  for (char& c : device)
    if (c == '\n' || c == '\r') c = ' ';
  AssignDevice(device);
}

// Turns the network fields into an endpoint and then into a name, so that AssignDevice handles it
// like a typed one and ParseNetEndpoint checks the result once more.
void PortDialog::NetAssignClick() {
  std::string host = NetHost->text().trimmed().toStdString();
  if (host.empty()) {
    boxes_.Error(this, QStringLiteral("Укажите узел сетевого порта: имя или адрес сервера портов"));
    return;
  }
  // An IPv6 address may be typed with or without brackets: "[::1]" becomes "::1" here, and
  // NetEndpointUrl puts the brackets back. The size test leaves a bare "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string kind = NetKind->currentData().toString().toStdString();
  NetEndpoint e;
  e.kind = kind.rfind("rfc2217", 0) == 0 ? NetEndpoint::Kind::Rfc2217 : NetEndpoint::Kind::RawTcp;
  // Looks for the mark anywhere in the string, so "rfc2217+tls" sets both the kind above and this
  // flag.
  e.tls = kind.find("+tls") != std::string::npos;
  e.host = host;
  e.port = std::to_string(NetPort->value());
  // File names left in the fields are ignored for the kinds without TLS and do not get into the
  // name.
  if (e.tls)
    e.tlsFiles = net::TlsFiles{NetCa->text().trimmed().toStdString(), NetCert->text().trimmed().toStdString(),
                               NetKey->text().trimmed().toStdString()};
  // The name as ParseNetEndpoint reads it (an IPv6 address in brackets, the files escaped).
  AssignDevice(NetEndpointUrl(e));
}

// Returns QDialog::Accepted only after ExitClicked has saved everything; the cancel button or
// closing the window gives Rejected.
int PortDialog::ExecOffered(const QString& reason) {
  Reason->setText(reason + QStringLiteral("\n\nНазначьте порту устройство или подключите адаптер и нажмите "
                                          "\"Выход\": команда продолжится."));
  Reason->show();
  Cancel->show();
  // The reason and the cancel button now take part in the layout, so the size is set again, and
  // once more after they are hidden.
  FixDialogSize(this, kClientSize);
  // Showing the dialog runs FormActivate, so an adapter plugged in since the last showing is in
  // the list.
  const int result = exec();
  // Puts the dialog back as the constructor left it; the same object may next be opened in the
  // ordinary way, without a reason.
  Reason->hide();
  Reason->clear();
  Cancel->hide();
  FixDialogSize(this, kClientSize);
  return result;
}

void PortDialog::ExitClicked() {
  // Four entries and -1 for none fit easily into the eight-bit field.
  state_.settings.PortIndex = static_cast<std::int8_t>(RGcom->ItemIndex());
  const FileResult saved = SaveSettings(state_.settingsPath, state_.settings, state_.portAddresses);
  if (!saved) {
    boxes_.Error(this, BoxText(saved.error));
    return;  // the dialog stays open
  }
  // The assignments file is written only when something changed. The settings are already on disk
  // by now, so a failure here loses only the assignments, and the dialog stays open for another
  // try.
  if (!(pending_ == state_.portAssignments)) {
    const FileResult kept = SavePortAssignments(state_.portAssignmentsPath, pending_);
    if (!kept) {
      boxes_.Error(this, BoxText(state_.portAssignmentsPath + ": " + kept.error));
      return;
    }
    // The shared copy follows the file, never the other way round: after a failed write it still
    // holds the old assignments.
    state_.portAssignments = pending_;
  }
  accept();
}

}  // namespace namelor
