/*
 * Lets the user pick one of Com1..Com4 and tie each entry to a device, then writes both choices to
 * disk. Each show that the program itself causes runs FormActivate, which loads the selection,
 * takes a working copy of the assignments into pending_ and searches for devices anew. AssignClick
 * changes that copy and ShowDevices redraws the labels from it. The assignments in the shared
 * state change in Button1Click, once their file is written, so a dialog left in another way drops
 * them.
 */
#include "settings/gui/name_p.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/gui/help.h"
#include "platform/gui/window_place.h"

namespace namelor {

TFm2::TFm2(AppState& state, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), state_(state), boxes_(boxes) {
  setObjectName(QStringLiteral("Fm2"));
  setWindowTitle(QStringLiteral("Выбор СОМ-порта"));
  SetHelpContext(this, 6);

  RGcom = new TRadioGroup(QStringLiteral("Номер последовательного порта"), 2, this);
  RGcom->setObjectName(QStringLiteral("RGcom"));
  RGcom->SetItems({QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"), QStringLiteral("Com4")});
  Button1 = new QPushButton(QStringLiteral("Выход"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  connect(Button1, &QPushButton::clicked, this, &TFm2::Button1Click);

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
  // A path typed in and confirmed with Enter must not become a list entry: AssignClick takes the
  // device of an entry from its item data, which such an entry would lack.
  Found->setInsertPolicy(QComboBox::NoInsert);
  Found->setToolTip(QStringLiteral("Найденное устройство или путь к устройству; пусто - по умолчанию"));
  Assign = new QPushButton(QStringLiteral("Назначить"), this);
  Assign->setObjectName(QStringLiteral("Assign"));
  Assign->setToolTip(QStringLiteral("Назначить устройство выбранному порту"));
  connect(Assign, &QPushButton::clicked, this, &TFm2::AssignClick);
  auto* assignRow = new QHBoxLayout;
  assignRow->addWidget(Found, 1);
  assignRow->addWidget(Assign);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RGcom);
  layout->addLayout(devices);
  layout->addLayout(assignRow);
  layout->addStretch(1);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  FixDialogSize(this, QSize(520, 250));
  // The search does not run here but in FormActivate, so a caller can still replace both sources
  // between construction and the first show.
  SetPortSources([] { return FindSerialPorts(); }, ProcessEnv);
}

// Either function may be empty: FormActivate then lists no devices, and ShowDevices looks for no
// environment variable.
void TFm2::SetPortSources(std::function<std::vector<FoundPort>()> discover, EnvLookup env) {
  discover_ = std::move(discover);
  env_ = std::move(env);
}

QString TFm2::DeviceText(int index) const {
  if (index < 0 || index >= 4) return {};
  return Devices[static_cast<std::size_t>(index)]->text();
}

namespace {
// How a found device reads in the dialog: its path, then maker, product and
// serial number where the adapter gives them.
QString Describe(const FoundPort& p) {
  QString text = QString::fromStdString(p.StablePath());
  QStringList about;
  for (const std::string* field : {&p.maker, &p.product})
    if (!field->empty()) about << QString::fromStdString(*field);
  if (!p.serial.empty()) about << QStringLiteral("№ ") + QString::fromStdString(p.serial);
  // The driver is a last resort, used when maker, product and serial number are all empty.
  if (about.isEmpty() && !p.driver.empty()) about << QString::fromStdString(p.driver);
  if (!about.isEmpty()) text += QStringLiteral("  (") + about.join(QStringLiteral(", ")) + QStringLiteral(")");
  return text;
}
}  // namespace

// Redraws all four labels from pending_, env_ and found_, so it has to run after any of them
// changes.
void TFm2::ShowDevices() {
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Com" + std::to_string(i + 1);
    const std::string device = ComDevicePath(name, env_, &pending_);
    QString text = QString::fromStdString(device);
    auto fromEnv = env_ ? env_("NAMELOR_COM" + std::to_string(i + 1)) : std::nullopt;
    // A variable that is set but empty counts as not set. With a real value the label names the
    // variable as the source and the search among the found devices is skipped.
    if (fromEnv && !fromEnv->empty()) {
      text += QStringLiteral("  (задано NAMELOR_COM%1)").arg(i + 1);
    } else {
      // A device may be assigned by its stable path or by its plain one, so both are compared.
      // Without a match the label keeps the bare path, as for an adapter that is unplugged.
      for (const FoundPort& p : found_)
        if (p.StablePath() == device || p.path == device) {
          text = Describe(p);
          break;
        }
    }
    Devices[static_cast<std::size_t>(i)]->setText(text);
  }
}

QString TFm2::PortName(int index) const {
  if (const QRadioButton* b = RGcom->Button(index)) return b->text();
  return {};
}

void TFm2::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored. Reloading then would throw away assignments not yet saved.
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

void TFm2::FormActivate() {
  RGcom->SetItemIndex(state_.settings.PortIndex);
  pending_ = state_.portAssignments;
  found_ = discover_ ? discover_() : std::vector<FoundPort>{};
  Found->clear();
  for (const FoundPort& p : found_) Found->addItem(Describe(p), QString::fromStdString(p.StablePath()));
  // Index -1 leaves the field empty, which AssignClick takes as the default device.
  Found->setCurrentIndex(found_.empty() ? -1 : 0);
  ShowDevices();
}

void TFm2::AssignClick() {
  const int entry = RGcom->ItemIndex();
  if (entry < 0 || entry > 3) return;
  // A found device as listed, or the path typed in (empty: the default).
  std::string device = Found->currentText().trimmed().toStdString();
  const int listed = Found->findText(Found->currentText());
  // The text of a listed entry is the whole description, such as a path followed by maker and
  // product in parentheses, so the bare path has to come from the item data.
  if (listed >= 0) device = Found->itemData(listed).toString().toStdString();
  // Line breaks, which a typed path could carry, become spaces so that the device stays a single
  // line.
  for (char& c : device)
    if (c == '\n' || c == '\r') c = ' ';
  pending_.devices[static_cast<std::size_t>(entry)] = device;
  ShowDevices();
}

void TFm2::Button1Click() {
  state_.settings.PortIndex = static_cast<std::int8_t>(RGcom->ItemIndex());
  // The settings go first and are written on every press. If the assignments fail after that, the
  // new port index is already on disk.
  const FileResult saved = SaveSettings(state_.settingsPath, state_.settings, state_.portAddresses);
  if (!saved) {
    boxes_.Error(this, BoxText(saved.error));
    return;  // the dialog stays open
  }
  if (!(pending_ == state_.portAssignments)) {
    const FileResult kept = SavePortAssignments(state_.portAssignmentsPath, pending_);
    if (!kept) {
      boxes_.Error(this, BoxText(state_.portAssignmentsPath + ": " + kept.error));
      return;
    }
    // Reached only after a successful write, so the shared state never holds assignments that the
    // file refused. On failure pending_ keeps them for another try.
    state_.portAssignments = pending_;
  }
  accept();
}

}  // namespace namelor
