// The name-list editor window: tabs per category, the list, the number and
// name fields, alignment, buffer, save, and on model 17 the desktop with
// its group and parameter lists.
//
// Every rule lives in NameEditor (names/editor.h); this window forwards the
// events of its controls there and shows the editor's state again.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "state/app_state.h"
#include "names/editor.h"
#include "platform/gui/message_boxes.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabBar;

namespace namelor {
class DisplayPreviewWidget;
}

namespace namelor {

class ListEditorWindow : public QDialog, private EditorPrompts {
  Q_OBJECT

 public:
  explicit ListEditorWindow(AppState& state, QWidget* parent = nullptr);
  ~ListEditorWindow() override;

  // Set by the main window before it shows the editor.
  void SetCaption(const QString& caption);
  void SetHelpContext(int context);
  int HelpContext() const { return helpContext_; }

  // The main window's start-up step: the group list gets the offered
  // groups of the reference table, the first one chosen.
  void FillGroups();

  NameEditor& Editor() { return editor_; }

  // The message boxes and the save dialog. They default to QMessageBox and
  // QFileDialog; a test puts its own answers here.
  std::function<bool(const QString& text)> askYesNo;
  std::function<void(const QString& text)> showError;
  // "Сохранить изменения в списке?" when the window is left with unsaved
  // changes ("Да", "Нет", "Отмена"); unset: QtMessageBoxes.
  std::function<YesNoCancel(const QString& text)> askSaveChanges;
  // Returns the chosen path, or an empty text when the user cancels.
  // A path ending in ".csv" saves the list as CSV text.
  std::function<QString(const QString& filter, const QString& suffix)> chooseSaveFile;
  // The filters the save dialog offers: the model's list file, "Текст CSV (*.csv)".
  QStringList SaveFilters() const;
  // "Сравнить с файлом": the file to compare with (empty: cancelled), and
  // the window that shows the differing entries.
  std::function<QString(const QString& filter)> chooseCompareFile;
  std::function<void(const QStringList& lines)> showComparison;
  // Where the save and compare dialogs start, and the list file just saved
  // or compared with, whose folder the next dialogs start in. Unset: the
  // dialogs start in the working folder and nothing is remembered.
  std::function<QString()> listFolder;
  std::function<void(const QString& path)> listFileUsed;

  DisplayPreviewWidget* PreviewWidget() const { return Preview; }

 signals:
  // F1: the help topic of the help context.
  void helpRequested(int context);

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing the window by its frame or by the desktop leaves it as "Выход" does.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // EditorPrompts
  bool AskYesNo(const std::string& text) override;
  void ShowError(const std::string& text) override;

  void BuildControls();
  void BuildListControls(const QFont& nameFont);
  void BuildFieldPanel(const QFont& nameFont);
  void BuildButtons();
  void LayOutControls();
  void ConnectControls();
  // Where the window opens: clear of the status bar of the main window
  // that owns it, else centred on the screen.
  void Place();
  void FormActivate();
  void Sync();

  // Handlers of the controls.
  void Tc1Change(int tab);
  void ListBox1Click(int row);
  void SpE1Change(int value);
  bool Edit1KeyPress(QKeyEvent* event);  // true when the key is eaten
  // Types `text` into the name field through the character filter.
  void PasteIntoName(const QString& text);
  void Edit1Edited(const QString& text);
  void Edit1Exit();
  void LCRClick(int id);
  void ComboBox1Change(int index);
  void ListBox2Click(int row);
  void SaveClicked();
  void ExitClicked();
  void RememberClicked();
  void PasteClicked();
  void DeleteClicked();
  void CompareClick();

  // The path for "Сохранить" from the save dialog; empty when cancelled.
  QString ChooseSavePath();
  // Saves the list to `path`; false, with the error shown, when not written.
  bool SaveTo(const QString& path);
  // Before the window closes: with unsaved changes asks whether to save
  // them. False when the window stays (the answer was "Отмена", or the save
  // was cancelled or failed).
  bool MayLeave();

  NameEditor editor_;
  int helpContext_ = 0;
  int busy_ = 0;  // inside a handler: the field's focus changes are not an exit

  QTabBar* Tc1 = nullptr;
  QLabel* TabHeading = nullptr;
  QLabel* ListHeader = nullptr;
  QListWidget* ListBox1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QListWidget* ListBox2 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* NumberCaption = nullptr;
  QFrame* Bevel2 = nullptr;
  QSpinBox* SpE1 = nullptr;
  QLabel* NameCaption = nullptr;
  QFrame* Bevel3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QGroupBox* LCR = nullptr;
  QButtonGroup* LCRButtons = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QLabel* PreviewLabel = nullptr;
  DisplayPreviewWidget* Preview = nullptr;
  QPushButton* CompareButton = nullptr;
  QStatusBar* SB1 = nullptr;
  QLabel* SB1Panel0 = nullptr;
  QLabel* SB1Panel1 = nullptr;
};

}  // namespace namelor
