// File dialogs of the windows, behind one small interface so that tests
// choose the files.
#pragma once

#include <QFileDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace namelor {

// A filter in the "description|pattern|description|pattern" notation as a
// Qt file dialog takes it: one "description (pattern)" line per pair (the
// description alone when it already names its pattern in brackets).
QString QtFilter(const std::string& pairs);

// The file size as the file dialogs show it, in the program's locale:
// "512 Б", "4,2 кБ", "2,9 МБ" (units of 1024).
QString FileSizeText(qint64 bytes);

// Qt's own file dialog, whose texts are the program's, showing sizes and
// dates in the program's locale (QLocale()) whatever the system's is, with
// the columns of its detail view wide enough for their texts.
class ProgramFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  ProgramFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter = {});

 protected:
  void showEvent(QShowEvent* event) override;
};

// Asks for a file to open in a ProgramFileDialog; empty when cancelled.
// `filter` in Qt's notation.
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The file chosen to open, or nothing when the user cancelled.
  // `dir`: the folder to start in; `filter`: "description|pattern" pairs.
  virtual std::optional<QString> OpenFile(QWidget* parent, const QString& dir,
                                          const std::string& filter) = 0;
};

class QtFileDialogs : public FileDialogs {
 public:
  std::optional<QString> OpenFile(QWidget* parent, const QString& dir,
                                  const std::string& filter) override;
};

// Why a new file cannot be made in `folder` ("Нельзя сохранить файл в папку
// ...: <the system's reason>"); empty when it can. Tried with a scratch file,
// which is removed at once.
QString FolderRefusal(const QString& folder);

// The save dialog of the windows: asks before replacing a file, and refuses
// a folder that cannot take a new file, saying so while it stays open for
// another choice.
class SaveFileDialog : public ProgramFileDialog {
  Q_OBJECT
 public:
  SaveFileDialog(QWidget* parent, const QString& caption, const QString& dir);
  // Shows the refusal (a warning box over the dialog); tests record it.
  std::function<void(const QString&)> refuse;

 public slots:
  void accept() override;
};

}  // namespace namelor
