// The main window's commands without the windows: reading the controller's
// list ("Из ЛОРИМ"), writing a list file into it ("Запись", "загрузчик"),
// viewing a list file ("С диска") and creating a new list ("Создать новый").
// They hold only the order of the steps; the dialogs they show are the
// view's, so the windows and the command line run the same steps.
#pragma once

#include <optional>
#include <string>

#include "state/app_state.h"
#include "link/serial_port.h"
#include "transfer/views.h"

namespace namelor {

class CommandView : public MessageView {
 public:
  // The main window's open dialog with the model's list-file filter; nothing when cancelled.
  virtual std::optional<std::string> ChooseListFile() { return std::nullopt; }
  // The same dialog offering CSV texts as well ("С диска").
  virtual std::optional<std::string> ChooseListOrCsvFile() { return ChooseListFile(); }
  // The serial-port dialog (TFm2), shown modally; it sets and saves PortIndex.
  virtual void ShowPortDialog() {}
  // The link-parameters dialog (TFm5), shown modally; leaves selectedNetworkNumber.
  virtual void ShowLinkDialog() {}
  // The transfer window (TFm4) with its caption and help context, shown modally.
  virtual void ShowTransferWindow(const std::string& caption, int helpContext) {
    (void)caption;
    (void)helpContext;
  }
  // The list editor (TFm3) with its caption and help context, shown modally.
  virtual void ShowEditor(const std::string& caption, int helpContext) {
    (void)caption;
    (void)helpContext;
  }
  // A list file to be written that cannot be a list of the model
  // (ListFileCheckText's words): true to write it all the same. The windows
  // ask; the command line has refused such a file before unless told to go on.
  virtual bool WriteDoubtfulList(const std::string& warning) {
    (void)warning;
    return true;
  }
  virtual void SetLabel1(const std::string& text) { (void)text; }  // main window, service line
  virtual void SetLabel2(const std::string& text) { (void)text; }  // main window, "VS="
};

// Menu tags of the read and write items.
constexpr int kTagRead = 1;
constexpr int kTagWrite = 2;
constexpr int kTagLoader = 88;

// The write command's caption of the transfer window for a list file.
std::string WriteCaption(std::uint8_t model, const std::string& path);

class Commands {
 public:
  Commands(AppState& state, SerialPort& port, CommandView& view)
      : state_(state), port_(port), view_(view) {}

  // The read and write commands, told apart by the menu item's tag.
  void N8Click(int tag);
  // "С диска" and "Создать новый".
  void N10Click();
  void N12Click();

  // Asks for a list file, loads it into the list and builds the write image
  // (in service mode also Tuda.fil and the diagnostic line). False when the
  // dialog was cancelled or the file could not be read (the error is shown).
  bool BuildWriteImage();

 private:
  AppState& state_;
  SerialPort& port_;
  CommandView& view_;
};

}  // namespace namelor
