// The port-address dialog "Адреса портов": the I/O addresses of Com1..Com8
// in hexadecimal. It changes the record in memory only; the addresses reach
// Name.Cfg with the next save of the serial-port or configuration dialog.
#pragma once

#include <QDialog>
#include <QTableWidget>

#include "state/app_state.h"

class QPushButton;

namespace namelor {

// The address grid: 2 columns x 9 rows, the first row and column fixed.
// Typed characters other than hexadecimal digits, backspace and carriage
// return are discarded, in the grid and in its cell editor.
class TStringGrid : public QTableWidget {
  Q_OBJECT
 public:
  TStringGrid(int columns, int rows, QWidget* parent = nullptr);
  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);
  // Ends an edit in progress, keeping the text typed so far.
  void CommitEdit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class PortAddressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PortAddressDialog(AppState& state, QWidget* parent = nullptr);

  TStringGrid* StringGrid1;
  QPushButton* Button1;  // "Сохранить"
  QPushButton* Button2;  // "Отмена"

 public slots:
  void FormCreate();    // the fixed cells
  void FormActivate();  // the addresses from the record, each time shown
  void SaveClicked();
  void CancelClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppState& state_;
};

}  // namespace namelor
