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

// What became of the serial-port dialog offered after an open failure.
enum class PortOffer : std::uint8_t {
  NotOffered,   // the view has no such dialog: the failure is told as usual
  ChosenAgain,  // the user closed it with "Выход": the port chosen is opened again
  Cancelled,    // the user dismissed it: the command ends
};

class CommandView : public MessageView {
 public:
  // The main window's open dialog with the model's list-file filter; nothing when cancelled.
  virtual std::optional<std::string> ChooseListFile() { return std::nullopt; }
  // The same dialog offering CSV texts as well ("С диска").
  virtual std::optional<std::string> ChooseListOrCsvFile() { return ChooseListFile(); }
  // The serial-port dialog, shown modally; it sets and saves PortIndex.
  virtual void ShowPortDialog() {}
  // The device of the chosen port is absent (an adapter not plugged in):
  // the serial-port dialog with the reason, where the user assigns another
  // device to the entry, chooses another entry, or plugs the adapter in.
  virtual PortOffer OfferPortDialog(const PortOpenFailure& failure) {
    (void)failure;
    return PortOffer::NotOffered;
  }
  // The link-parameters dialog, shown modally; leaves selectedNetworkNumber.
  virtual void ShowLinkDialog() {}
  // The transfer window with its caption and help context, shown modally.
  virtual void ShowTransferWindow(const std::string& caption, int helpContext) {
    (void)caption;
    (void)helpContext;
  }
  // The list editor with its caption and help context, shown modally.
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
  // The current model was changed: the caption, filters and layout follow it.
  virtual void ModelChanged() {}
  virtual void ShowDiagnosticLine(const std::string& text) { (void)text; }  // main window, service line
  virtual void ShowLinkKind(const std::string& text) { (void)text; }  // main window, "VS="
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
  void ReadOrWrite(int tag);
  // "С диска" and "Создать новый".
  void ViewListFromDisk();
  void CreateNewList();
  // A list file named on the program's command line (a file opened from the
  // desktop): the editor on it, as "С диска" opens it. The model follows the
  // file's extension for this run; the configured model is not changed.
  void OpenListFile(const std::string& path);

  // Asks for a list file, loads it into the list and builds the write image
  // (in service mode also Tuda.fil and the diagnostic line). False when the
  // dialog was cancelled or the file could not be read (the error is shown).
  bool BuildWriteImage();

 private:
  // Opens the port PortIndex chooses. An absent device is offered to the
  // view's port dialog, and the port chosen there opened again; any other
  // failure is told through the port's hooks and the command goes on (its
  // link search then finds no controller). False when the command ends.
  bool OpenChosenPort();
  // The editor on a list file that was chosen or named.
  void ViewListFile(const std::string& path);

  AppState& state_;
  SerialPort& port_;
  CommandView& view_;
};

}  // namespace namelor
