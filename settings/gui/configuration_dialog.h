// The configuration dialog "Конфигурация ЛОРИМ": controller model, kind of
// line, exchange protocol and CRC mode. Its rules are those of
// settings/config_dialogs.h; this is only their window.
#pragma once

#include <QDialog>
#include <functional>

#include "state/app_state.h"
#include "platform/gui/message_boxes.h"
#include "settings/config_dialogs.h"
#include "settings/gui/radio_group.h"

class QFrame;
class QPushButton;
class QWidget;

namespace namelor {

class PortAddressDialog;

class ConfigurationDialog : public QDialog {
  Q_OBJECT
 public:
  ConfigurationDialog(AppState& state, MessageBoxes& boxes, QWidget* parent = nullptr);

  // The main window's ApplyModel, run by "Принять" before the save.
  void SetApplyModel(std::function<void()> applyModel) { applyModel_ = std::move(applyModel); }
  // The port-address dialog that "Адрес порта" opens.
  void SetPortAddressDialog(PortAddressDialog* dialog) { portAddressDialog_ = dialog; }

  // The controls as they stand, in the terms of the dialog's rules.
  ConfigChoice Choice() const;

  QFrame* Panel1;
  TRadioGroup* RadioGroup1;  // "ЛОРИМ"
  TRadioGroup* RGvs;         // "Вид связи"
  QWidget* Panel2;           // holds Rprot and RCRC
  TRadioGroup* Rprot;        // "Протокол обмена"
  TRadioGroup* RCRC;         // "Контрольная сумма CRC"
  QPushButton* Button1;      // "Принять"
  QPushButton* Button2;      // "Отмена"
  QPushButton* Button3;      // "Адрес порта"

 public slots:
  void FormActivate();
  void FillLinkKinds(int v);
  void RadioGroup1Click();
  void RGvsClick();
  void RprotClick();
  void AcceptClicked();
  void CancelClicked();
  void PortAddressClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppState& state_;
  MessageBoxes& boxes_;
  std::function<void()> applyModel_;
  PortAddressDialog* portAddressDialog_ = nullptr;
};

}  // namespace namelor
