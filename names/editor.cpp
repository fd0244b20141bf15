/*
 * Edits the records of state_.names in place and keeps the state that the window draws. Open has
 * to run before an entry can be edited: it builds the tabs, loads a chosen list file and takes the
 * snapshot used by Modified and DiscardChanges. A tab's layout maps an entry to up to three
 * records, and lines_, selected_ and number_ follow that mapping. Typed text waits in name_ until
 * Apply aligns and stores it. On the desktop tab a slot pairs a name record with a code record,
 * which TakeOverCode decodes and StoreDesktop composes.
 */
#include "names/editor.h"

#include <algorithm>
#include <cstdio>

#include "names/cp1251.h"
#include "names/csv_list.h"
#include "names/list_diff.h"
#include "platform/hex.h"
#include "platform/short_path.h"

namespace namelor {

namespace {

// An empty text counts as blank too, because the search then finds nothing and gives npos.
bool HasNonBlank(std::string_view text) {
  return text.find_first_not_of(static_cast<char>(kBlank)) != std::string_view::npos;
}

// Encodes one code point for the UTF-8 status text. U+0416, for example, takes the second branch:
// 0xC0 | 0x10 gives 0xD0 and 0x80 | 0x16 gives 0x96.
std::string CharToUtf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out = "\xEF\xBF\xBD";  // U+FFFD
  }
  return out;
}

constexpr int kEnterKey = 13;
constexpr int kCtrlEnterKey = 10;
constexpr int kBackspaceKey = 8;

}  // namespace

// ---------------------------------------------------------------------------
// Texts

std::string CounterText(std::string_view text) {
  const int n = static_cast<int>(text.size());
  // The limit is worked out from the text itself, so it must be asked for again after each edit
  // and not kept as a constant.
  const int limit = NameLimit(text);
  // Leaving here keeps the remaining count below from going negative.
  if (n > limit) return "";
  const char* word = n == 1 ? " символ" : (n <= 4 ? " символа" : " символов");
  return "Ввели " + std::to_string(n) + word + " -- осталось " + std::to_string(limit - n);
}

std::string TabCaption(NameCategory category) {
  switch (category) {
    case NameCategory::Sensors: return "датчики";
    case NameCategory::Pipelines: return "трубопроводы";
    case NameCategory::AllArchives: return "все архивы";
    case NameCategory::HourlyArchives: return "часовые архивы";
    case NameCategory::DailyArchives: return "суточные архивы";
    case NameCategory::MonthlyArchives: return "месячные архивы";
    case NameCategory::IntervalArchives: return "архивы интервалов";
    case NameCategory::Desktop: return "рабочий стол";
  }
  return "";
}

// Entry 7 gives " 07" and six blanks before the name. The number is formatted apart from the name,
// so a long name cannot be cut by the small buffer.
std::string EntryLine(int entry, std::string_view name) {
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d      ", entry);
  return std::string(buf) + std::string(name);
}

std::string DesktopLine(const NameList& list, int slot) {
  if (slot < 0 || slot >= kDesktopEntries) return "";
  const NameRecord& name = list[static_cast<std::size_t>(DesktopNameRecord(slot))];
  // The name record decides whether a slot counts as filled; a code left in a slot without a name
  // is not shown.
  if (name.Empty()) return EntryLine(slot, "");
  const NameRecord& code = list[static_cast<std::size_t>(DesktopCodeRecord(slot))];
  return " " + Hex2(code.Text[0]) + "/" + Hex2(code.Text[1]) + "  " + name.Str();
}

// Tries the ranges in order, so in a category with several ranges the name shown comes from the
// first one that reaches the entry, while Apply writes to each range that does.
int RecordOfEntry(const CategoryLayout& layout, int entry) {
  for (int k = 0; k < 3; ++k) {
    const int r = RecordOf(layout, k, entry);
    if (r >= 0) return r;
  }
  return -1;
}

std::string ListLine(const CategoryLayout& layout, const NameList& list, int entry) {
  if (layout.Category == NameCategory::Desktop) return DesktopLine(list, entry);
  const int r = RecordOfEntry(layout, entry);
  return EntryLine(entry, r >= 0 ? list[static_cast<std::size_t>(r)].Str() : std::string());
}

std::string SaveDialogFilter(DeviceModel model) {
  const std::string filter = ListFileFilter(model);
  // Keeps the part before the first '|'. Without a '|' find gives npos, and substr then returns
  // the whole text.
  return filter.substr(0, filter.find('|'));
}

std::string SaveDialogSuffix(DeviceModel model) {
  // The lower-case extension, so that the open dialog's "*.lab" finds the
  // file on a file system that tells the cases apart.
  return ListFileExtension(model);
}

// ---------------------------------------------------------------------------
// NameEditor

NameEditor::NameEditor(AppState& state, EditorPrompts& prompts) : state_(state), prompts_(prompts) {
  // Sets only the counter for the empty name; tabs, lines and selection come with Open. Both
  // references are kept, so the state and the prompts must outlive the editor.
  UpdateCounter();
}

// The pointer leads into tabs_, so it must not be held across Open, which replaces that vector. It
// is null before Open and when the model gives no tabs.
const CategoryLayout* NameEditor::CurrentLayout() const {
  if (current_ < 0 || current_ >= TabCount()) return nullptr;
  return &tabs_[static_cast<std::size_t>(current_)];
}

bool NameEditor::OnDesktop() const {
  const CategoryLayout* l = CurrentLayout();
  return l && l->Category == NameCategory::Desktop;
}

std::string NameEditor::TabCaptionAt(int tab) const {
  if (tab < 0 || tab >= TabCount()) return "";
  return TabCaption(tabs_[static_cast<std::size_t>(tab)].Category);
}

int NameEditor::EntryCount() const {
  const CategoryLayout* l = CurrentLayout();
  return l ? l->EntryCount() : 0;
}

int NameEditor::RecordOfEntry(int entry) const {
  const CategoryLayout* l = CurrentLayout();
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return l ? namelor::RecordOfEntry(*l, entry) : -1;
}

std::string NameEditor::LineOf(int entry) const {
  const CategoryLayout* l = CurrentLayout();
  return l ? ListLine(*l, state_.names, entry) : EntryLine(entry, "");
}

// --- Group list ---------------------------------------------------------

void NameEditor::FillGroups() {
  // The groups hold index ranges into state_.reference.Entries, so they have to be filled again if
  // that table is replaced. No parameter is chosen until FillParameters runs.
  groups_ = OfferedGroups(state_.reference);
  groupsFilled_ = true;
  group_ = groups_.empty() ? -1 : 0;
  parameter_ = -1;
}

std::vector<std::string> NameEditor::GroupNames() const {
  std::vector<std::string> out;
  for (const auto& g : groups_) out.push_back(g.Name);
  return out;
}

const ReferenceGroup* NameEditor::Group() const {
  if (group_ < 0 || group_ >= static_cast<int>(groups_.size())) return nullptr;
  return &groups_[static_cast<std::size_t>(group_)];
}

const ReferenceEntry* NameEditor::Parameter() const {
  const ReferenceGroup* g = Group();
  if (!g || parameter_ < 0) return nullptr;
  // parameter_ counts from the start of the group: with FirstParameter 12 and parameter_ 3 the
  // entry is 15. EndParameter is exclusive, and the size check covers a group that reaches past
  // the table.
  const int e = g->FirstParameter + parameter_;
  if (e >= g->EndParameter || e >= static_cast<int>(state_.reference.Entries.size())) return nullptr;
  return &state_.reference.Entries[static_cast<std::size_t>(e)];
}

std::vector<std::string> NameEditor::ParameterNames() const {
  std::vector<std::string> out;
  const ReferenceGroup* g = Group();
  if (!g) return out;
  const auto& entries = state_.reference.Entries;
  // Uses the same bounds as Parameter, so position i in this list is the entry that parameter_ ==
  // i selects.
  for (int e = g->FirstParameter; e < g->EndParameter && e < static_cast<int>(entries.size()); ++e)
    out.push_back(entries[static_cast<std::size_t>(e)].Name);
  return out;
}

// An index outside the list leaves the old choice alone; a valid one also moves the parameter back
// to the first of the group.
void NameEditor::ChooseGroup(int group) {
  if (group < 0 || group >= static_cast<int>(groups_.size())) return;
  group_ = group;
  FillParameters();
}

void NameEditor::FillParameters() {
  // With no group chosen the noun of group 0 is used, so the label is still filled.
  const std::string noun = GroupNoun(group_ < 0 ? 0 : group_);
  number_.Label = "Номер " + noun;
  number_.Hint = "Ввод номера " + noun;
  const bool any = !ParameterNames().empty();
  parameter_ = any ? 0 : -1;
  const ReferenceEntry* first = Parameter();
  const int highest = first ? first->HighestNumber : 0;
  // Maximum is one past the highest valid number, because ChangeNumber treats it as the point of
  // wrapping to 0. HighestNumber 15 gives 16, and a leftover Value of 20 becomes 0. HighestNumber
  // 0 gives 1, which leaves only 0 to choose, so the field is hidden.
  number_.Maximum = highest + 1;
  if (number_.Value >= number_.Maximum) number_.Value = 0;
  number_.Visible = highest > 0;
}

void NameEditor::ChooseParameter(int parameter) {
  if (parameter < 0 || parameter >= static_cast<int>(ParameterNames().size())) return;
  parameter_ = parameter;
  // The range check above has shown that this entry exists, so Parameter() cannot be null here.
  number_.Maximum = Parameter()->HighestNumber + 1;
  if (number_.Value >= number_.Maximum) number_.Value = 0;
  number_.Visible = number_.Maximum != 1;
}

// --- Opening --------------------------------------------------------------

void NameEditor::Open() {
  SetNameByProgram("");
  tabs_ = LayoutFor(state_.model(), state_.referenceLoaded);
  // With no current tab and no selection, nothing can be stored in the old entry while the list is
  // being replaced.
  current_ = -1;
  selected_ = -1;
  lines_.clear();
  number_.Minimum = -1;
  fileCaption_.reset();
  listFile_.reset();
  if (state_.listFromFile) {
    // The caption names the chosen file even if loading it fails; listFile_ is set only after a
    // successful load.
    fileCaption_ = std::string(kViewCaptionPrefix) + ShortenPath(state_.chosenListFile, kCaptionPathLimit);
    // A file that cannot be opened is silent: the list stays as it was.
    if (LoadListFile(state_.chosenListFile, state_.names)) listFile_ = state_.chosenListFile;
  }
  // Taken after the load, so names that came from the file do not count as unsaved changes.
  unchanged_ = state_.names;
  // The main window fills the group list at start-up; should that not have
  // happened, the same table gives the same list now.
  if (!groupsFilled_ && state_.referenceLoaded) FillGroups();
  if (tabs_.empty()) return;
  current_ = 0;
  FillList();
}

// --- Tabs ---------------------------------------------------------------

bool NameEditor::SelectTab(int tab) {
  if (tab < 0 || tab >= TabCount()) return false;
  // Choosing the current tab again neither asks a question nor refills the list, so the selection
  // stays.
  if (tab == current_) return true;
  // Has to come before current_ changes, because LeaveAllArchives works on the current layout.
  if (CurrentLayout() && CurrentLayout()->Category == NameCategory::AllArchives && !LeaveAllArchives())
    return false;
  current_ = tab;
  FillList();
  return true;
}

// Range 0 holds the hourly names, range 1 the daily and range 2 the monthly ones. The first pass
// only compares and the second copies, so a No leaves the records untouched.
bool NameEditor::LeaveAllArchives() {
  const CategoryLayout& l = *CurrentLayout();
  NameList& names = state_.names;
  const int count = l.Ranges[0].Count;
  for (int i = 0; i < count; ++i) {
    const NameRecord& hourly = names[static_cast<std::size_t>(RecordOf(l, 0, i))];
    const int daily = RecordOf(l, 1, i);
    const int monthly = RecordOf(l, 2, i);
    bool same = daily < 0 || SameName(hourly, names[static_cast<std::size_t>(daily)]);
    if (same && monthly >= 0) same = SameName(hourly, names[static_cast<std::size_t>(monthly)]);
    if (same) continue;
    const std::string text = "Несовпадение названий архивов  " + std::to_string(i) + " ." +
                             "При выполнении данного режима изменятся названия суточных и месячных архивов. " +
                             "Выполнить данный режим ?";
    if (!prompts_.AskYesNo(text)) return false;
    // One Yes covers the whole list: the question names the first entry that differs, and the rest
    // are not asked about.
    break;
  }
  // Copies whole records from the hourly range to the other two, skipping a range that does not
  // reach entry i.
  for (int i = 0; i < count; ++i) {
    const NameRecord hourly = names[static_cast<std::size_t>(RecordOf(l, 0, i))];
    for (int k = 1; k < 3; ++k) {
      const int r = RecordOf(l, k, i);
      if (r >= 0) names[static_cast<std::size_t>(r)] = hourly;
    }
  }
  return true;
}

// --- Filling the list -----------------------------------------------------

void NameEditor::FillList() {
  if (OnDesktop())
    FillDesktop();
  else
    FillEntries();
}

void NameEditor::FillEntries() {
  const CategoryLayout& l = *CurrentLayout();
  nameLabel_ = "Название " + l.Noun;
  nameHint_ = "Ввод названия " + l.Noun;
  // Set directly and not through ChangeNumber, which would move the selection while lines_ still
  // belongs to the previous tab.
  number_.Value = 0;
  number_.Visible = true;
  number_.Label = "Номер " + l.Noun;
  number_.Hint = "Ввод номера " + l.Noun;
  number_.Maximum = l.EntryCount();
  lines_.clear();
  // Makes the line count equal to Maximum, so a number and a list position mean the same entry on
  // these tabs.
  for (int i = 0; i < number_.Maximum; ++i) lines_.push_back(LineOf(i));
  deleteVisible_ = false;
  selected_ = lines_.empty() ? -1 : 0;
  ShowSelectedName();
}

void NameEditor::FillDesktop(int reselect) {
  nameLabel_ = "Название параметра";
  nameHint_ = "Ввод названия параметра";
  number_.Value = 0;
  // Gives the number field its label and range even if slot 0 has an empty code, in which case
  // TakeOverCode returns without touching them.
  FillParameters();
  lines_.clear();
  for (int i = 0; i < kDesktopEntries; ++i) lines_.push_back(LineOf(i));
  deleteVisible_ = true;
  selected_ = 0;
  // Slot 0 is decoded even when another slot is to be selected. If that slot's code is empty, the
  // group and parameter from slot 0 stay chosen.
  TakeOverCode(0);
  // The name is shown once, for the slot finally selected.
  if (reselect > 0 && reselect < kDesktopEntries) {
    selected_ = reselect;
    TakeOverCode(reselect);
  }
  ShowSelectedName();
}

// --- Desktop codes --------------------------------------------------------

void NameEditor::TakeOverCode(int slot) {
  if (slot < 0 || slot >= kDesktopEntries) return;
  const NameRecord& code = state_.names[static_cast<std::size_t>(DesktopCodeRecord(slot))];
  // An empty code keeps the current group, parameter and number, which a name stored in this slot
  // would then use.
  if (code.Empty()) return;
  const std::uint8_t a = code.Text[0];
  const std::uint8_t b = code.Text[1];
  // The top three bits of the first byte pick the group; the bits below them take part in the
  // number. For 0x45 the group bits are 0x40.
  const std::uint8_t groupBits = a & 0xE0;

  const auto& entries = state_.reference.Entries;
  int foundGroup = -1, foundParameter = -1;
  for (int g = 0; g < static_cast<int>(groups_.size()) && foundGroup < 0; ++g) {
    const ReferenceGroup& group = groups_[static_cast<std::size_t>(g)];
    const int end = std::min<int>(group.EndParameter, static_cast<int>(entries.size()));
    if (group.FirstParameter >= end) continue;
    // A group is recognised by its first parameter alone, so the group bits of the later ones are
    // not compared.
    if ((entries[static_cast<std::size_t>(group.FirstParameter)].CodeA & 0xE0) != groupBits) continue;
    for (int e = group.FirstParameter; e < end; ++e) {
      const ReferenceEntry& p = entries[static_cast<std::size_t>(e)];
      // A numbered parameter is matched by the second byte only, since its first byte varies with
      // the number. One without numbers must match both bytes. The first match wins.
      if (p.CodeB == b && (p.HighestNumber > 0 || p.CodeA == a)) {
        foundGroup = g;
        foundParameter = e - group.FirstParameter;
        break;
      }
    }
  }
  const bool matched = foundGroup >= 0;
  // An unknown code falls back to the first parameter of the first group, so the controls still
  // show a valid choice.
  if (!matched) {
    foundGroup = groups_.empty() ? -1 : 0;
    foundParameter = 0;
  }
  group_ = foundGroup;
  FillParameters();
  // Must follow FillParameters, which resets the choice to the first parameter.
  if (foundParameter < static_cast<int>(ParameterNames().size())) parameter_ = foundParameter;
  const ReferenceEntry* p = Parameter();
  // FillParameters sized the range for the first parameter, so it is set again for the one found,
  // before ChangeNumber clamps against it.
  number_.Maximum = (p ? p->HighestNumber : 0) + 1;
  number_.Visible = number_.Maximum != 1;
  // The number is what the code adds to the parameter's base code, the
  // inverse of the composition in StoreDesktop; for a base whose low six
  // bits are 0 that is A AND 0x3F. A code that matches nothing keeps
  // A AND 0x3F. A number at or above the maximum wraps to 0, as the field
  // does.
  const int number = matched && p ? ((a - p->CodeA) & 0xFF) : (a & 0x3F);
  // Code 0x45 on base 0x40 gives 5. A first byte below the base wraps to a large value, as 0x41 on
  // base 0x42 gives 255, which with a Maximum of 16 ends as 0.
  ChangeNumber(number);
}

// --- Selection ------------------------------------------------------------

void NameEditor::ShowSelectedName() {
  // Replaces the text in the name field without storing it; callers that need to keep typed text
  // must run Apply first.
  if (selected_ < 0) return;
  const int r = RecordOfEntry(selected_);
  SetNameByProgram(r >= 0 ? state_.names[static_cast<std::size_t>(r)].Str() : std::string());
}

void NameEditor::ClickEntry(int entry) {
  if (entry < 0 || entry >= static_cast<int>(lines_.size())) return;
  selected_ = entry;
  if (OnDesktop()) {
    TakeOverCode(entry);
  } else {
    // Set directly because the selection is already made and the name is shown once, below.
    number_.Value = entry;
  }
  ShowSelectedName();
}

void NameEditor::ChangeNumber(int value) {
  if (!CurrentLayout()) return;
  const int max = number_.Maximum;
  // Both ends wrap. With a Maximum of 16, -1 becomes 15, 16 becomes 0, and 20 is first clamped to
  // 16 and then also becomes 0.
  value = std::clamp(value, number_.Minimum, max);
  if (value == -1) value = max - 1;
  if (value == max) value = 0;
  number_.Value = value;
  if (OnDesktop()) return;  // here the number belongs to the parameter code
  // Catches an empty list, where Maximum is 0 and no entry can be selected.
  if (value < 0 || value >= static_cast<int>(lines_.size())) return;
  selected_ = value;
  ShowSelectedName();
}

// --- The name field -------------------------------------------------------

void NameEditor::UpdateCounter() { status_ = CounterText(name_); }

void NameEditor::NameChanged() {
  UpdateCounter();
  if (TooLong(name_)) prompts_.ShowError(std::string(kTooLongText));
}

// Putting in the text already shown refreshes the counter but does not raise the error box for a
// long text again.
void NameEditor::SetNameByProgram(std::string text) {
  // Like a text put into the field: a change only when the text differs.
  if (text == name_) {
    UpdateCounter();
    return;
  }
  name_ = std::move(text);
  NameChanged();
}

// Changes only the field and its counter; the record is written later by Apply.
void NameEditor::EditName(std::string text) {
  name_ = std::move(text);
  NameChanged();
}

// Gives a verdict only: name_ does not change for an accepted character until EditName is called
// with the new text.
KeyVerdict NameEditor::KeyPress(char32_t ch) {
  status_.clear();
  const auto byte = UnicodeToCp1251(ch);
  if (byte && IsNameChar(*byte)) return KeyVerdict::Insert;
  if (ch == kBackspaceKey) return KeyVerdict::Insert;
  if (ch == kCtrlEnterKey) {
    // Stores without going on to the next entry, so the result of Apply is not needed.
    Apply();
    return KeyVerdict::Drop;
  }
  if (ch == kEnterKey) {
    EnterKey();
    return KeyVerdict::Drop;
  }
  status_ = std::string(kRefusedCharText) + CharToUtf8(ch);
  return KeyVerdict::Drop;
}

void NameEditor::EnterKey() {
  // A refused text stays in the field for correction: no move.
  if (!Apply()) return;
  // Enter stops at the last entry, unlike the arrow keys, which wrap around.
  if (selected_ < 0 || selected_ + 1 >= static_cast<int>(lines_.size())) return;
  if (OnDesktop()) {
    // Apply may have moved the selection to an earlier free slot, and the step starts from there:
    // a name typed in slot 5 but stored in slot 2 leads on to slot 3.
    ++selected_;
    TakeOverCode(selected_);
    ShowSelectedName();
  } else {
    ChangeNumber(selected_ + 1);
  }
}

void NameEditor::ArrowKey(int delta) {
  // The name typed for the selected entry is kept there before the next
  // entry is shown; the name shown then is not rewritten.
  if (!Apply()) return;
  // On the desktop the number is part of the parameter code, so an arrow key stores the name but
  // does not move.
  if (OnDesktop()) return;
  ChangeNumber(number_.Value + delta);
}

bool NameEditor::Apply() {
  const CategoryLayout* l = CurrentLayout();
  // Having nothing to store counts as success, so callers are free to go on.
  if (!l || selected_ < 0) return true;
  const bool desktop = l->Category == NameCategory::Desktop;
  // A blank text does not empty a desktop slot; removing one is left to DeleteSlot, which also
  // closes the gap.
  if (desktop && !HasNonBlank(name_)) {
    SetNameByProgram("");
    return true;
  }
  status_.clear();
  UpdateCounter();
  if (TooLong(name_)) {
    prompts_.ShowError(std::string(kTooLongText));
    return false;
  }
  // Aligned through the field, so the user sees the text that is stored. A blank name is not
  // aligned and is stored as it stands.
  if (HasNonBlank(name_)) SetNameByProgram(AlignName(name_, alignment_));
  if (desktop) {
    StoreDesktop(selected_);
    return true;
  }
  const int a = selected_;
  // Writes each range that reaches the entry, so on the tab for all archives one edit sets the
  // hourly, daily and monthly names together.
  for (int k = 0; k < 3; ++k) {
    const int r = RecordOf(*l, k, a);
    if (r >= 0) StoreName(state_.names, r, name_);
  }
  lines_[static_cast<std::size_t>(a)] = LineOf(a);
  selected_ = a;
  return true;
}

void NameEditor::StoreDesktop(int selected) {
  NameList& names = state_.names;
  int target = selected;
  // Takes the first free slot before the selected one, so a new name does not leave a gap behind
  // it. With slots 0 to 2 filled and 3 empty, a name typed in slot 7 goes to slot 3, even if slot
  // 7 already had a name.
  for (int j = 0; j < selected; ++j) {
    if (names[static_cast<std::size_t>(DesktopNameRecord(j))].Empty()) {
      target = j;
      break;
    }
  }
  StoreName(names, DesktopNameRecord(target), name_);
  // Without a chosen parameter (no group offered) the slot keeps its code.
  if (const ReferenceEntry* p = Parameter()) {
    // The inverse of TakeOverCode: number 5 on base 0x40 gives 0x45.
    const std::uint8_t a = static_cast<std::uint8_t>((number_.Value + p->CodeA) & 0xFF);
    // The brace list makes a string of exactly two bytes, so a zero byte is kept and does not end
    // the text.
    const std::string code{static_cast<char>(a), static_cast<char>(p->CodeB)};
    StoreName(names, DesktopCodeRecord(target), code);
  }
  lines_[static_cast<std::size_t>(target)] = LineOf(target);
  selected_ = target;
}

// --- Alignment and buffer ---------------------------------------------------

void NameEditor::ChooseAlignment(NameAlignment alignment) {
  // The alignment stays chosen even if Apply refuses the text, and it also holds for names applied
  // later.
  alignment_ = alignment;
  Apply();
}

void NameEditor::Remember() { copyBuffer_ = name_.substr(0, kCopyBufferLimit); }

bool NameEditor::Paste() {
  if (!CurrentLayout()) return false;
  // With an empty buffer only the desktop stops here; on the other tabs the empty text goes on and
  // is applied to the selected entry.
  if (OnDesktop() && copyBuffer_.empty()) return true;
  SetNameByProgram(copyBuffer_);
  Apply();
  return false;
}

// --- Delete -----------------------------------------------------------------

void NameEditor::DeleteSlot() {
  if (!OnDesktop()) return;
  const int d = selected_;
  if (d < 0 || d >= kDesktopEntries) return;
  NameList& names = state_.names;
  if (names[static_cast<std::size_t>(DesktopNameRecord(d))].Empty()) return;
  // The list line is Windows-1251 while message boxes take UTF-8, hence the conversion.
  const std::string text = "Удалить параметр \"" + Cp1251ToUtf8(lines_[static_cast<std::size_t>(d)]) +
                           "\" из списка \"Рабочий стол\" ?";
  if (!prompts_.AskYesNo(text)) return;
  // Name and code move together so that each name keeps its parameter. Deleting slot 3 moves 4 to
  // 3, 5 to 4 and so on; the loop stops one short of the end because it reads slot j + 1.
  for (int j = d; j < kDesktopEntries - 1; ++j) {
    names[static_cast<std::size_t>(DesktopNameRecord(j))] = names[static_cast<std::size_t>(DesktopNameRecord(j + 1))];
    names[static_cast<std::size_t>(DesktopCodeRecord(j))] = names[static_cast<std::size_t>(DesktopCodeRecord(j + 1))];
  }
  // The last slot has been copied down, so it is emptied. Setting the length is enough, as
  // Modified ignores the bytes beyond it.
  names[static_cast<std::size_t>(DesktopNameRecord(kDesktopEntries - 1))].Length = 0;
  names[static_cast<std::size_t>(DesktopCodeRecord(kDesktopEntries - 1))].Length = 0;

  // Fill the list again (slot 0 and its code), then back to the same slot
  // number unless the last slot was deleted.
  FillDesktop(d != kDesktopEntries - 1 ? d : -1);
}

// --- Save -------------------------------------------------------------------

bool NameEditor::Save(const std::string& path) {
  const FileResult r = IsCsvPath(path) ? SaveCsvFile(path, state_.names, state_.model())
                                       : SaveListFile(path, state_.model(), state_.names);
  if (!r) {
    prompts_.ShowError(r.error);
    return false;
  }
  // Reached only after a successful write, so a failed save still leaves the list counted as
  // modified.
  unchanged_ = state_.names;
  listFile_ = path;
  return true;
}

bool NameEditor::Modified() const {
  // Only the characters of a name count: the bytes past its length are
  // left over from earlier names and are never shown.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kNameRecordCount); ++i) {
    const NameRecord& now = state_.names[i];
    const NameRecord& was = unchanged_[i];
    if (now.Length != was.Length) return true;
    // Length is a byte that can exceed the text array, so the comparison is limited to the array's
    // size.
    const std::size_t n = std::min<std::size_t>(now.Length, kNameTextSize);
    if (!std::equal(now.Text.begin(), now.Text.begin() + static_cast<std::ptrdiff_t>(n), was.Text.begin())) return true;
  }
  return false;
}

void NameEditor::DiscardChanges() {
  state_.names = unchanged_;
  // Refilling returns to the first entry and replaces the text in the name field with the restored
  // name.
  if (CurrentLayout()) FillList();
}

std::optional<std::vector<std::string>> NameEditor::CompareWithFile(const std::string& path) {
  // Loaded into a list of its own, so the names being edited are not touched.
  NameList other{};
  if (!LoadListFile(path, other)) {
    prompts_.ShowError("Файл " + path + " не прочитан");
    return std::nullopt;
  }
  // An empty result means that no differences were found; nullopt is kept for a file that was not
  // read.
  std::vector<std::string> lines;
  for (const NameDifference& d : DiffLists(state_.names, other, state_.model())) lines.push_back(FormatDifference(d));
  return lines;
}

}  // namespace namelor
