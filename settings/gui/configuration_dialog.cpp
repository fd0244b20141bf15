/*
 * Lets the user pick the controller model, line kind, protocol and CRC, and saves them. Each time
 * the dialog is opened, FormActivate loads the radio groups from state_; from then on they are the
 * working copy, and the click handlers just adjust what is shown. AcceptClicked reads them back
 * through Choice, updates state_ and writes the settings file. The rules themselves come from the
 * free functions of settings/config_dialogs.h, so this code mostly moves values between them and
 * the widgets.
 */
#include "settings/gui/configuration_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/gui/help.h"
#include "platform/gui/window_place.h"
#include "settings/gui/port_address_dialog.h"

namespace namelor {

namespace {

// fromStdString reads UTF-8, which the Cyrillic entry names need.
QStringList Texts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& t : texts) list << QString::fromStdString(t);
  return list;
}

// A hidden control keeps its place, as on a form with fixed positions.
}  // namespace

ConfigurationDialog::ConfigurationDialog(AppState& state, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), state_(state), boxes_(boxes) {
  setObjectName(QStringLiteral("Ftip"));
  setWindowTitle(QStringLiteral("Конфигурация ЛОРИМ"));
  SetHelpContext(this, 7);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  RadioGroup1 = new TRadioGroup(QStringLiteral("ЛОРИМ"), 1, Panel1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->SetItems({QStringLiteral("ЛОРИМ 10 Базовый"), QStringLiteral("ЛОРИМ 10 Минимальнй"),
                         QStringLiteral("ЛОРИМ 10 Расширяемый"), QStringLiteral("ЛОРИМ 17 ")});

  RGvs = new TRadioGroup(QStringLiteral("Вид связи"), 1, Panel1);
  RGvs->setObjectName(QStringLiteral("RGvs"));
  RGvs->SetItems(Texts(LinkKindNames()));  // the longest list sets the size

  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Rprot = new TRadioGroup(QStringLiteral("Протокол обмена"), 2, Panel2);
  Rprot->setObjectName(QStringLiteral("Rprot"));
  Rprot->SetItems({QStringLiteral("Традиционный"), QStringLiteral("FT1.2")});
  RCRC = new TRadioGroup(QStringLiteral("Контрольная сумма CRC"), 1, Panel2);
  RCRC->setObjectName(QStringLiteral("RCRC"));
  RCRC->SetItems({QStringLiteral("не расчитывается"), QStringLiteral("расчит. и передается дополнительно в данных"),
                  QStringLiteral("пердается вместо КС и конца кадра")});

  Button1 = new QPushButton(QStringLiteral("Принять"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Отмена"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3 = new QPushButton(QStringLiteral("Адрес порта"), Panel1);
  Button3->setObjectName(QStringLiteral("Button3"));
  const QString hint = QStringLiteral("Установить адрес последовательного порта");
  Button3->setStatusTip(hint);
  Button3->setToolTip(hint);
  // The casts give the braced list a single element type; with mixed pointer types the loop would
  // not compile.
  for (QWidget* w : {static_cast<QWidget*>(RGvs), Panel2, static_cast<QWidget*>(RCRC), static_cast<QWidget*>(Button3)})
    KeepPlaceWhenHidden(w);

  connect(RadioGroup1, &TRadioGroup::Clicked, this, &ConfigurationDialog::RadioGroup1Click);
  connect(RGvs, &TRadioGroup::Clicked, this, &ConfigurationDialog::RGvsClick);
  connect(Rprot, &TRadioGroup::Clicked, this, &ConfigurationDialog::RprotClick);
  connect(Button1, &QPushButton::clicked, this, &ConfigurationDialog::AcceptClicked);
  connect(Button2, &QPushButton::clicked, this, &ConfigurationDialog::CancelClicked);
  connect(Button3, &QPushButton::clicked, this, &ConfigurationDialog::PortAddressClicked);

  auto* panel2Layout = new QVBoxLayout(Panel2);
  panel2Layout->setContentsMargins(0, 0, 0, 0);
  panel2Layout->addWidget(Rprot);
  panel2Layout->addWidget(RCRC);
  panel2Layout->addStretch(1);

  auto* linkColumn = new QVBoxLayout;
  linkColumn->addWidget(RGvs);
  linkColumn->addStretch(1);
  linkColumn->addWidget(Button3);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch(1);

  auto* panelLayout = new QHBoxLayout(Panel1);
  auto* modelColumn = new QVBoxLayout;
  modelColumn->addWidget(RadioGroup1);
  modelColumn->addStretch(1);
  panelLayout->addLayout(modelColumn);
  panelLayout->addLayout(linkColumn);
  panelLayout->addWidget(Panel2, 1);
  panelLayout->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1);
  FixDialogSize(this, QSize(574, 177));
}

void ConfigurationDialog::showEvent(QShowEvent* event) {
  // Loading only when the program itself shows the dialog matters: a restore from the minimised
  // state also sends a show event, and reloading then would discard choices not yet accepted.
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

void ConfigurationDialog::FormActivate() {
  const ConfigChoice c = LoadConfigChoice(state_.currentModel, state_.settings);
  // The model must be set before FillLinkKinds below, which reads it back from RadioGroup1 to
  // choose the entries.
  RadioGroup1->SetItemIndex(c.model);
  Rprot->SetItemIndex(c.protocol);
  RCRC->setVisible(c.crcVisible);
  RCRC->SetItemIndex(c.crc);
  // c.link is not used: the position is worked out again here, together with the entries and the
  // visibility that go with it.
  FillLinkKinds(LinkPositionFor(state_.settings.Link));
}

void ConfigurationDialog::FillLinkKinds(int v) {
  // The namespace is required, because the member of the same name hides the free function.
  const LinkKinds k = namelor::FillLinkKinds(RadioGroup1->ItemIndex(), v);
  // Entries go in before the index, since the position counts within the new list.
  RGvs->SetItems(Texts(k.entries));
  RGvs->SetItemIndex(k.position);
  RGvs->setVisible(k.visible);
  Button3->setVisible(k.portAddressButton);
  Panel2->setVisible(k.protocolPanel);
}

// The current position serves as the request for the new model's list. With RS-485 (3) selected, a
// change to the two-entry model 1 gives 0, Rs-232, and Button3 disappears.
void ConfigurationDialog::RadioGroup1Click() { FillLinkKinds(RGvs->ItemIndex()); }

// Position 3 exists only in the full four-entry list, where it is RS-485; this matches
// portAddressButton in LinkKinds.
void ConfigurationDialog::RGvsClick() { Button3->setVisible(RGvs->ItemIndex() == 3); }

// With no protocol selected the index is -1, so the CRC group is shown, as LoadConfigChoice also
// has it.
void ConfigurationDialog::RprotClick() { RCRC->setVisible(Rprot->ItemIndex() != 0); }

ConfigChoice ConfigurationDialog::Choice() const {
  ConfigChoice c;
  c.model = RadioGroup1->ItemIndex();
  c.link = RGvs->ItemIndex();
  c.protocol = Rprot->ItemIndex();
  c.crc = RCRC->ItemIndex();
  // isHidden reads the group's own flag. isVisible would also be false whenever Panel2 is hidden,
  // as it is for model 0, or the dialog is not on screen.
  c.crcVisible = !RCRC->isHidden();
  return c;
}

// Order matters: the model goes into state_ first, so that applying it sees the new value, then
// the record is filled, and saving comes last so that the file receives all of it.
void ConfigurationDialog::AcceptClicked() {
  const ConfigChoice c = Choice();
  state_.currentModel = static_cast<std::uint8_t>(c.model);
  // A callback, when one is set, replaces the plain layout change and so has to apply the model
  // itself.
  if (applyModel_)
    applyModel_();
  else
    state_.ApplyModelLayout();
  StoreConfigChoice(c, state_.settings);
  // The port addresses are passed along with the settings, so accepting here saves both.
  const FileResult saved = SaveSettings(state_.settingsPath, state_.settings, state_.portAddresses);
  if (!saved) {
    boxes_.Error(this, BoxText(saved.error));
    return;  // the dialog stays open; memory keeps the new values
  }
  accept();
}

// Choices not accepted live only in the widgets, so nothing has to be undone; the next opening
// reloads them from state_.
void ConfigurationDialog::CancelClicked() { reject(); }

void ConfigurationDialog::PortAddressClicked() {
  // exec blocks until the address dialog closes. Its result is ignored, and this dialog stays open
  // with its selections unchanged.
  if (portAddressDialog_) portAddressDialog_->exec();
}

}  // namespace namelor
