// The controller's 16-position display line drawn under the editor's name
// field: one cell per position with the character read back from its code;
// "Ы" and "ы" drawn across their two positions.
#pragma once

#include <QWidget>

#include "names/display_preview.h"

namespace namelor {

class DisplayPreviewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DisplayPreviewWidget(QWidget* parent = nullptr);
  void SetPreview(const DisplayPreview& preview);
  const DisplayPreview& Preview() const { return preview_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int CellWidth() const;
  DisplayPreview preview_;
};

}  // namespace namelor
