// File dialogs of the windows, behind one small interface so that tests
// choose the files.
#pragma once

#include <QString>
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

}  // namespace namelor
