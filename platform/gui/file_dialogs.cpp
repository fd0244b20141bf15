/*
 * Provides the dialogs for opening and saving files, built on Qt's own dialog and not the
 * platform's. ProgramFileDialog puts a proxy between the file system model and the views, so that
 * sizes and dates follow the program's locale, and it sets the column widths whenever it is shown.
 * AskOpenFileName gives an empty string when the user cancels, which OpenFile turns into nothing.
 * SaveFileDialog tries the chosen folder first and closes only if a file can be made there.
 */
#include "platform/gui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryFile>

namespace namelor {

// "Text|*.txt;*.log" becomes "Text (*.txt *.log)", as Qt reads the patterns from the parentheses.
// A description that already has "(" is taken as it is and its pattern is ignored. A last part
// without a partner is dropped.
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

QString FileSizeText(qint64 bytes) {
  const QLocale locale;
  // Small sizes are written here to get the short unit; from 1024 on QLocale picks the unit in
  // steps of 1024, with one decimal.
  if (bytes < 1024) return QStringLiteral("%1 Б").arg(locale.toString(bytes));
  return locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

namespace {

// The dialog's file system model as the views see it, with the size and the
// date in the program's locale (the model itself takes the system's).
class ProgramLocaleFiles : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    enum { kSize = 1, kDate = 3 };  // QFileSystemModel's columns
    // Null when the source is another kind of model; the call then falls through to the plain
    // proxy answer.
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files && (index.column() == kSize || index.column() == kDate)) {
      // The index belongs to the proxy, and the source model understands only its own indexes.
      const QModelIndex source = mapToSource(index);
      if (index.column() == kSize) return files->isDir(source) ? QString() : FileSizeText(files->size(source));
      return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

ProgramFileDialog::ProgramFileDialog(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter)
    : QFileDialog(parent, caption, dir, filter) {
  // The proxy and the tree view that showEvent looks for belong to Qt's own dialog; a native one
  // would show neither.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setProxyModel(new ProgramLocaleFiles(this));
  resize(760, 460);
}

void ProgramFileDialog::showEvent(QShowEvent* event) {
  // After the dialog has put back the column widths it keeps per user.
  if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    // The name column takes the spare width instead of the last one, and the others fit their
    // contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  QFileDialog::showEvent(event);
}

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  ProgramFileDialog dialog(parent, caption, dir, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

std::optional<QString> QtFileDialogs::OpenFile(QWidget* parent, const QString& dir,
                                               const std::string& filter) {
  const QString path = AskOpenFileName(parent, QStringLiteral("Открыть"), dir, QtFilter(filter));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QString FolderRefusal(const QString& folder) {
  // Opening the probe really creates a file, so it also finds obstacles that permission bits do
  // not show, such as a read-only file system. Qt replaces the XXXXXX with a unique ending, and
  // the destructor removes the file on return.
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".namelor-XXXXXX")));
  if (probe.open()) return {};
  return QStringLiteral("Нельзя сохранить файл в папку %1: %2").arg(QDir::toNativeSeparators(folder), probe.errorString());
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption, const QString& dir)
    : ProgramFileDialog(parent, caption, dir) {
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setSizeGripEnabled(true);
}

void SaveFileDialog::accept() {
  const QStringList chosen = selectedFiles();
  if (!chosen.isEmpty()) {
    const QFileInfo file(chosen.first());
    // A folder typed as the name is opened by the dialog, not saved into.
    if (!file.isDir()) {
      // Tested before the base class's accept, so a refused folder is reported before any question
      // about overwriting a file.
      const QString refusal = FolderRefusal(file.absolutePath());
      if (!refusal.isEmpty()) {
        if (refuse)
          refuse(refusal);
        else
          QMessageBox::warning(this, windowTitle(), refusal + QStringLiteral("\nВыберите другую папку."));
        // Leaving without the base class's accept keeps the dialog open for another choice.
        return;
      }
    }
  }
  QFileDialog::accept();
}

}  // namespace namelor
