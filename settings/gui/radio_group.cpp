/*
 * Lays out radio buttons in a grid and keeps each button's position in buttons_ equal to its id in
 * the exclusive group, so the group's checked id is the selected position. SetItems deletes the
 * old buttons and builds new ones, which leaves nothing selected. Buttons take their names from
 * the group's object name, so that name has to be set before SetItems runs.
 */
#include "settings/gui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "settings/config_dialogs.h"

namespace namelor {

TRadioGroup::TRadioGroup(const QString& title, int columns, QWidget* parent)
    : QGroupBox(title, parent), columns_(columns < 1 ? 1 : columns) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(8, 4, 8, 4);
  grid_->setVerticalSpacing(2);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::buttonClicked, this, [this] { emit Clicked(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
  for (QRadioButton* b : buttons_) {
    group_->removeButton(b);
    grid_->removeWidget(b);
    delete b;
  }
  buttons_.clear();
  const int n = static_cast<int>(items.size());
  // Rounded up, so five items in two columns give three rows: items 0 to 2 fill the first column,
  // 3 and 4 the second.
  const int perColumn = (n + columns_ - 1) / columns_;
  for (int i = 0; i < n; ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
    group_->addButton(b, i);
    grid_->addWidget(b, perColumn ? i % perColumn : 0, perColumn ? i / perColumn : 0);
    buttons_.push_back(b);
  }
}

QStringList TRadioGroup::Items() const {
  QStringList items;
  for (QRadioButton* b : buttons_) items << b->text();
  return items;
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int position) {
  const int p = RadioPosition(position, Count());
  if (p < 0) {
    // An exclusive group cannot uncheck its last checked button.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  buttons_[static_cast<std::size_t>(p)]->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int i) const {
  return i >= 0 && i < Count() ? buttons_[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace namelor
