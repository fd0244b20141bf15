#include "platform/gui/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace namelor {

QString QtFilter(const std::string& pairs) {
  const QStringList parts = QString::fromUtf8(pairs.c_str()).split(QLatin1Char('|'));
  QStringList lines;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString& pattern = parts[i + 1];
    if (description.contains(QLatin1Char('(')))
      lines << description;
    else
      lines << description + QStringLiteral(" (") + QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return lines.join(QStringLiteral(";;"));
}

std::optional<QString> QtFileDialogs::OpenFile(QWidget* parent, const QString& dir,
                                               const std::string& filter) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть"), dir, QtFilter(filter));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace namelor
