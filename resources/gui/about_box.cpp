/*
 * Builds a modal-style information window whose text is fixed except for the version. The
 * constructor creates the widgets, gives them object names and nests the layouts; the icon is
 * painted in code by DisplayPicture, so no image file has to be loaded. Version starts empty and
 * is public so that the text can be set from outside. Showing the window centres it first, and OK
 * closes it through accept.
 */
#include "resources/gui/about_box.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/gui/window_place.h"

namespace namelor {

namespace {

// A small picture of the controller's display line showing a name.
QPixmap DisplayPicture() {
  QPixmap pm(72, 56);
  // A new pixmap holds undefined pixels, so it is cleared before painting; the corners outside the
  // rounded body stay transparent.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 2));
  p.setBrush(QColor(200, 200, 200));
  p.drawRoundedRect(QRectF(2, 2, 68, 52), 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 90, 40));
  p.drawRect(QRectF(9, 10, 54, 18));
  p.setPen(QColor(170, 240, 150));
  QFont f = p.font();
  // A size in pixels, not points, keeps the text inside the 18-pixel bar whatever the screen's
  // DPI.
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(9, 10, 54, 18), Qt::AlignCenter, QStringLiteral("T1=70.5"));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 90, 90));
  // The left edges fall at 12, 25, 38 and 51; the last circle ends at 59, inside the body, which
  // spans 2 to 70.
  for (int i = 0; i < 4; ++i) p.drawEllipse(QRectF(12 + i * 13, 36, 8, 8));
  return pm;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Информация"));

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  ProgramIcon = new QLabel(panel);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(DisplayPicture());

  ProductName = new QLabel(QStringLiteral("Список наименований"), panel);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont title = ProductName->font();
  // Scaled from the default font, so the title follows the user's font setting: 10 points become
  // 16.
  title.setPointSizeF(title.pointSizeF() * 1.6);
  title.setBold(true);
  ProductName->setFont(title);
  ProductName->setStyleSheet(QStringLiteral("color: #1f3f7f;"));
  auto* shadow = new QGraphicsDropShadowEffect(ProductName);
  shadow->setOffset(2, 2);
  // With no blur the shadow is a hard-edged copy of the letters, 2 pixels right and down. The
  // label takes ownership of the effect.
  shadow->setBlurRadius(0);
  shadow->setColor(QColor(150, 150, 150));
  ProductName->setGraphicsEffect(shadow);

  Comments = new QLabel(QStringLiteral("Чтение, просмотр, редактирование и запись\n"
                                       "названий параметров, которые показывает\n"
                                       "индикатор контроллера ЛОРИМ"),
                        panel);
  Comments->setObjectName(QStringLiteral("Comments"));

  Version = new QLabel(panel);
  Version->setObjectName(QStringLiteral("Version"));

  Purpose = new QLabel(QStringLiteral("Для сервисного обслуживания\n"
                                      "ЛОРИМ 10 (базовый, минимальный и расширяемый\n"
                                      "комплекты) и ЛОРИМ-17"),
                       panel);
  Purpose->setObjectName(QStringLiteral("Purpose"));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addWidget(ProgramIcon, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->addWidget(ProductName);
  titles->addWidget(Comments);
  head->addLayout(titles, 1);

  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->addLayout(head);
  panelLayout->addSpacing(8);
  panelLayout->addWidget(Version);
  panelLayout->addWidget(Purpose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // The dialog stays at its layout's size hint: the user cannot resize it, and it grows by itself
  // when Version receives its text.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutBox::showEvent(QShowEvent* event) {
  // A spontaneous event comes from the window system, as on restoring a minimised window; centring
  // then would undo a move by the user.
  if (!event->spontaneous()) CenterOnScreen(this);
  QDialog::showEvent(event);
}

}  // namespace namelor
