// A titled group of radio buttons with a selected position, as the settings
// dialogs use it: setting a position beyond the last entry selects the last
// entry, a negative one selects none; the position of a group without a
// selection is -1. Entries run down the columns, column by column.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace namelor {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TRadioGroup(const QString& title, int columns = 1, QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  QStringList Items() const;
  int Count() const { return static_cast<int>(buttons_.size()); }

  int ItemIndex() const;
  void SetItemIndex(int position);

  QRadioButton* Button(int i) const;

 signals:
  // The user clicked an entry (not sent when the position is set in code).
  void Clicked();

 private:
  int columns_;
  QGridLayout* grid_;
  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};

}  // namespace namelor
