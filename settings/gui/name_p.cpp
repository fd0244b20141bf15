#include "settings/gui/name_p.h"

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

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RGcom, 1);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  FixDialogSize(this, QSize(188, 132));
}

QString TFm2::PortName(int index) const {
  if (const QRadioButton* b = RGcom->Button(index)) return b->text();
  return {};
}

void TFm2::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

void TFm2::FormActivate() { RGcom->SetItemIndex(state_.settings.PortIndex); }

void TFm2::Button1Click() {
  state_.settings.PortIndex = static_cast<std::int8_t>(RGcom->ItemIndex());
  const FileResult saved = SaveSettings(state_.settingsPath, state_.settings, state_.portAddresses);
  if (!saved) {
    boxes_.Error(this, BoxText(saved.error));
    return;  // the dialog stays open
  }
  accept();
}

}  // namespace namelor
