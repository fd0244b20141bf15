// The about box "Информация": the program's title, what it is for, and the
// version, which the main window puts into `Version` when it is first shown.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace namelor {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);

  QLabel* ProgramIcon;
  QLabel* ProductName;  // shadowed title
  QLabel* Comments;
  QLabel* Version;
  QLabel* Purpose;
  QPushButton* OKButton;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace namelor
