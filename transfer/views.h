// What the transfer procedures show and ask, as interfaces that the windows
// (and the command line's terminal) implement. The procedures report events:
// a block read or being written, a question of a given kind. The default
// handlers turn each event into the text the windows show and pass it to the
// text methods below, so a window that only shows texts shows them as always,
// and a view that must act on an event (the command line) overrides the event
// handler and never reads a text back. The defaults show nothing and answer
// No, so the procedures run headless in tests. Texts are UTF-8; a "\r" in a
// text is a line break.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui_hooks.h"

namespace namelor {

// The questions of the procedures.
enum class Question : std::uint8_t {
  Key,          // the electronic key is not in place: insert it?
  Restart,      // restart the controller?
  Overwrite,    // the names area was written before: write over it?
  ReplaceFile,  // the output list file exists: replace it? (the command line's own)
};

// The words of a question; `path` names the file of ReplaceFile.
std::string QuestionText(Question question, const std::string& path = {});

// A block of the names area: read, with the exchange's status code (0 = OK),
// or about to be written (no status: the write shows its address first).
struct BlockEvent {
  enum class Op : std::uint8_t { Read, Write };
  Op op = Op::Read;
  std::uint16_t address = 0;
  int status = 0;  // Read only
  bool Failed() const { return op == Op::Read && status != 0; }
};

// "Чтение списка имен по адресу  8000   OK", "Запись списка имен по адресу  8000".
std::string BlockText(const BlockEvent& block);

// Message boxes shared by the transfer windows.
class MessageView : public UiHooks {
 public:
  // An information box with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text) { (void)text; return false; }
  // A plain message box with OK.
  virtual void ShowMessage(const std::string& text) { (void)text; }
  // A box with the confirmation icon and OK.
  virtual void ShowConfirm(const std::string& text) { (void)text; }
  // A question of the procedures; by default asked in its words.
  virtual bool Ask(Question question) { return AskYesNo(QuestionText(question)); }
  // The port went away during the procedure (PortGoneText): the windows say
  // so in a box; the command line has said it in the status it prints.
  virtual void ShowPortGone(const std::string& text) { (void)text; }
};

// The transfer window's view.
class TransferView : public MessageView {
 public:
  virtual void SetStatus(const std::string& text) { (void)text; }      // status bar
  // A block read or about to be written; by default its text in the status bar.
  virtual void ShowBlock(const BlockEvent& block) { SetStatus(BlockText(block)); }
  virtual void SetReadHeading(const std::string& text) { (void)text; }  // heading of the read gauge
  virtual void ShowModeLine(const std::string& text) { (void)text; }   // mode line, notes
  virtual void ShowReadProgress(int percent) { (void)percent; }
  virtual void ShowWriteProgress(int percent) { (void)percent; }
  virtual void ShowWriteGauge(bool visible) { (void)visible; }        // the write gauge with its heading and frame
  virtual void ShowProgress(bool visible) { (void)visible; }          // the wait for a mode
  virtual void SetProgress(int position) { (void)position; }          // 0..17
  virtual void SetBusyCursor(bool busy) { (void)busy; }               // application-starting cursor
  virtual void EnableExit(bool enabled) { (void)enabled; }            // "Выход"
  virtual void StartTimer() {}                                        // the close timer, 500 ms
  // A write that ended before the list was in place (WriteStoppedMessage):
  // how far it came, the mode, the cause and what to do, for a box.
  virtual void ShowWriteStopped(const std::string& text) { (void)text; }
};

// The link-parameters dialog's view.
class LinkDialogView : public MessageView {
 public:
  virtual void SetStatus(const std::string& text) { (void)text; }      // status bar
  virtual void ShowTryingNumber(const std::string& text) { (void)text; }  // number being tried
  virtual void ShowTryingRate(const std::string& text) { (void)text; }  // rate being tried
  virtual void ShowLinkResult(const std::string& text) { (void)text; }  // "OK" / "не установлена"
  virtual void SetEdit1(const std::string& text) { (void)text; }       // network number field
  virtual void SetPassword(const std::string& text) { (void)text; }    // password field
  virtual void SetComboIndex(int index) { (void)index; }              // rate list
  virtual void ShowManualGroup(bool visible) { (void)visible; }
  virtual void ShowProgressGroup(bool visible) { (void)visible; }
  virtual void SetTimerRunning(bool running) { (void)running; }       // the dialog's timer, 1000 ms
  virtual void CloseDialog() {}
};

}  // namespace namelor
