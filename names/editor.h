// The behaviour of the name-list editor window, without the window.
//
// NameEditor works directly on the program's NameList: there is no copy and
// no undo. The window (names/gui/list_editor_window.h) forwards every event of its
// controls to one method here and then shows the state that the getters
// give; it holds no rules of its own. Questions and error boxes go through
// EditorPrompts, so that they can be answered without a screen.
//
// Texts: names, list lines, group and parameter names and the copy buffer
// are Windows-1251 bytes, as in the records; captions, labels, hints, the
// status text and the texts of the message boxes are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "names/display_preview.h"
#include "names/list_files.h"
#include "names/name_list.h"

namespace namelor {

// The editor's message boxes.
class EditorPrompts {
 public:
  virtual ~EditorPrompts() = default;
  // Information icon with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Error icon with an OK button.
  virtual void ShowError(const std::string& text) = 0;
};

// Texts the editor shows.
inline constexpr std::string_view kTooLongText = "Слишком длинная строка";
inline constexpr std::string_view kRefusedCharText = "Недопустимый символ  ";
inline constexpr std::string_view kViewCaptionPrefix = "Просмотр и редактирование списка имен   --  ";
inline constexpr int kCaptionPathLimit = 13;
inline constexpr int kCopyBufferLimit = 20;

// What the name field does with a typed character.
enum class KeyVerdict {
  Insert,  // the field takes the character (or the Backspace) as usual
  Drop,    // the character is not inserted (refused, or Enter / Ctrl+Enter handled)
};

// The number field SpE1 with its label and hint.
struct NumberField {
  int Value = 0;
  int Minimum = -1;
  int Maximum = 0;
  bool Visible = true;
  std::string Label;  // "Номер датчика"
  std::string Hint;   // "Ввод номера датчика"
};

// The counter of the status bar: "Ввели 2 символа -- осталось 12"; empty
// when the text is too long. `text` is Windows-1251.
std::string CounterText(std::string_view text);

// The tab caption of a category ("датчики" ... "рабочий стол").
std::string TabCaption(NameCategory category);

// A list line " %02d      name" (Windows-1251; the name as it is stored).
std::string EntryLine(int entry, std::string_view name);

// The list line of desktop slot `slot`: " AA/BB  name" with the code
// record's bytes 1 and 2 in upper-case hexadecimal, or the empty entry line
// when the slot has no name.
std::string DesktopLine(const NameList& list, int slot);

// The record of entry `entry` of a category: from the first of its ranges
// that reaches the entry; -1 for none.
int RecordOfEntry(const CategoryLayout& layout, int entry);
// The list line of entry `entry` of a category as the editor lists it
// (Windows-1251): a desktop line, or an entry line with the record's name.
std::string ListLine(const CategoryLayout& layout, const NameList& list, int entry);

// The save dialog's filter in the Qt notation ("Список названий (*.lab)")
// and the suffix it adds when the user types none ("lab").
std::string SaveDialogFilter(DeviceModel model);
std::string SaveDialogSuffix(DeviceModel model);

class NameEditor {
 public:
  NameEditor(AppState& state, EditorPrompts& prompts);

  AppState& State() { return state_; }

  // --- Group list (ComboBox1) ------------------------------------------
  // The main window fills the group list once at start-up when the
  // reference file was read: the offered groups, the first one chosen.
  void FillGroups();
  bool GroupsFilled() const { return groupsFilled_; }
  std::vector<std::string> GroupNames() const;  // Windows-1251
  int ChosenGroup() const { return group_; }
  // ComboBox1Change.
  void ChooseGroup(int group);

  // --- Opening (FormActivate) ------------------------------------------
  // Rebuilds the tabs for the configured model, loads the chosen list file
  // when the list comes from a file, and starts on the first tab.
  void Open();
  // The caption the window takes when the list comes from a file (UTF-8);
  // nothing when the caller's caption stays.
  const std::optional<std::string>& FileCaption() const { return fileCaption_; }

  // --- Tabs (Tc1) --------------------------------------------------------
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  std::string TabCaptionAt(int tab) const;
  int CurrentTab() const { return current_; }
  const CategoryLayout* CurrentLayout() const;
  bool OnDesktop() const;
  // Tc1Changing, then Tc1Change. Leaving "все архивы" may ask; false when
  // the tab stays (the answer was No, or the index is not a tab).
  bool SelectTab(int tab);

  // --- The list (ListBox1) ----------------------------------------------
  const std::vector<std::string>& Lines() const { return lines_; }  // Windows-1251
  int SelectedEntry() const { return selected_; }
  // ListBox1Click.
  void ClickEntry(int entry);

  // --- The number field (SpE1) ------------------------------------------
  const NumberField& Number() const { return number_; }
  // SpE1Change, by the buttons, typing or the program.
  void ChangeNumber(int value);

  // --- The name field (Edit1) -------------------------------------------
  const std::string& NameText() const { return name_; }  // Windows-1251
  const std::string& NameLabel() const { return nameLabel_; }
  const std::string& NameHint() const { return nameHint_; }
  // Edit1KeyPress: what the field does with the typed character.
  KeyVerdict KeyPress(char32_t ch);
  // Edit1Change after the user's own edit (typing, Backspace, Delete).
  void EditName(std::string text);
  // Edit1KeyDown with Up (-1) or Down (+1).
  void ArrowKey(int delta);
  // Edit1Exit.
  void LeaveNameField() { Apply(); }
  // Applies the name field to the selected entry. False when nothing was
  // stored because the text is too long (the error box was shown).
  bool Apply();

  // --- Alignment (LCR) ----------------------------------------------------
  NameAlignment Alignment() const { return alignment_; }
  // LCRClick: takes the alignment and applies the name field.
  void ChooseAlignment(NameAlignment alignment);

  // --- Buffer ------------------------------------------------------------
  const std::string& CopyBuffer() const { return copyBuffer_; }  // Windows-1251
  // "Запомнить".
  void Remember();
  // "Вставить". True when the window should only give the name field the
  // keyboard focus (the desktop with an empty buffer).
  bool Paste();

  // --- Status bar ----------------------------------------------------------
  const std::string& Status() const { return status_; }  // UTF-8

  // --- Desktop (ComboBox1, ListBox2, Button5) ----------------------------
  bool GroupControlsVisible() const { return OnDesktop(); }
  bool DeleteVisible() const { return deleteVisible_; }
  std::vector<std::string> ParameterNames() const;  // Windows-1251
  int ChosenParameter() const { return parameter_; }
  // ListBox2Click.
  void ChooseParameter(int parameter);
  // "Удалить".
  void DeleteSlot();

  // --- Save ("Сохранить") --------------------------------------------------
  std::string SaveFilter() const { return SaveDialogFilter(state_.model()); }
  std::string SaveSuffix() const { return SaveDialogSuffix(state_.model()); }
  // Saves the whole list to `path` (as CSV text when the path ends in
  // ".csv"); an error is shown with the system's text. Returns whether the
  // file was written.
  bool Save(const std::string& path);

  // --- Unsaved changes -------------------------------------------------------
  // Whether a name differs from the list as it was opened or last saved.
  bool Modified() const;
  // Puts the list back as it was opened or last saved.
  void DiscardChanges();
  // The file the list was loaded from or last saved to; nothing for a list
  // read from the controller, made new or taken from a CSV text.
  const std::optional<std::string>& ListFile() const { return listFile_; }

  // --- Display preview -----------------------------------------------------
  // The name field as the controller's display line will show it.
  DisplayPreview Preview() const { return PreviewName(name_); }

  // --- Comparison with a list file -------------------------------------------
  // One UTF-8 line per entry whose name differs between the list and the
  // list file `path` (read as the editor loads a file); nothing, with the
  // error shown, when the file cannot be opened.
  std::optional<std::vector<std::string>> CompareWithFile(const std::string& path);

 private:
  const ReferenceGroup* Group() const;
  const ReferenceEntry* Parameter() const;
  int EntryCount() const;
  int RecordOfEntry(int entry) const;  // the first range that holds the entry
  std::string LineOf(int entry) const;

  void FillList();
  void FillEntries();
  void FillDesktop(int reselect = -1);
  void FillParameters();
  void TakeOverCode(int slot);
  void ShowSelectedName();
  void SetNameByProgram(std::string text);
  void NameChanged();
  void UpdateCounter();
  void StoreDesktop(int selected);
  void EnterKey();
  bool LeaveAllArchives();

  AppState& state_;
  EditorPrompts& prompts_;

  std::vector<CategoryLayout> tabs_;
  int current_ = -1;
  std::optional<std::string> fileCaption_;
  NameList unchanged_{};  // the list as opened or last saved
  std::optional<std::string> listFile_;

  std::vector<std::string> lines_;
  int selected_ = -1;
  NumberField number_;
  std::string name_;
  std::string nameLabel_;
  std::string nameHint_;
  std::string status_;
  NameAlignment alignment_ = NameAlignment::AlignLeft;
  std::string copyBuffer_;
  bool deleteVisible_ = false;

  std::vector<ReferenceGroup> groups_;
  bool groupsFilled_ = false;
  int group_ = -1;
  int parameter_ = -1;  // index within the chosen group's parameters
};

}  // namespace namelor
