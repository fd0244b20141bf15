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
class SaveFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  SaveFileDialog(QWidget* parent, const QString& caption, const QString& dir);
  // Shows the refusal (a warning box over the dialog); tests record it.
  std::function<void(const QString&)> refuse;

 public slots:
  void accept() override;
};

}  // namespace namelor
