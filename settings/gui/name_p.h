// The serial-port dialog "Выбор СОМ-порта": which of Com1..Com4 the program uses.
#pragma once

#include <QDialog>

#include "state/app_state.h"
#include "platform/gui/message_boxes.h"
#include "settings/gui/radio_group.h"

class QPushButton;

namespace namelor {

class TFm2 : public QDialog {
  Q_OBJECT
 public:
  TFm2(AppState& state, MessageBoxes& boxes, QWidget* parent = nullptr);

  // The text of entry `index` of the port list ("Com1".."Com4"); empty when
  // the list has no such entry.
  QString PortName(int index) const;

  TRadioGroup* RGcom;    // "Номер последовательного порта"
  QPushButton* Button1;  // "Выход": saves and closes

 public slots:
  // Each time the dialog is shown: the selection from PortIndex.
  void FormActivate();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppState& state_;
  MessageBoxes& boxes_;
};

}  // namespace namelor
