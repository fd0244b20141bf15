#include "platform/gui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryFile>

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

QString FolderRefusal(const QString& folder) {
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".namelor-XXXXXX")));
  if (probe.open()) return {};
  return QStringLiteral("Нельзя сохранить файл в папку %1: %2").arg(QDir::toNativeSeparators(folder), probe.errorString());
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption, const QString& dir)
    : QFileDialog(parent, caption, dir) {
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // The check below needs the dialog's own accept.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setSizeGripEnabled(true);
}

void SaveFileDialog::accept() {
  const QStringList chosen = selectedFiles();
  if (!chosen.isEmpty()) {
    const QFileInfo file(chosen.first());
    // A folder typed as the name is opened by the dialog, not saved into.
    if (!file.isDir()) {
      const QString refusal = FolderRefusal(file.absolutePath());
      if (!refusal.isEmpty()) {
        if (refuse)
          refuse(refusal);
        else
          QMessageBox::warning(this, windowTitle(), refusal + QStringLiteral("\nВыберите другую папку."));
        return;
      }
    }
  }
  QFileDialog::accept();
}

}  // namespace namelor
