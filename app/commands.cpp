/*
 * Runs the read, write, view and create commands as fixed sequences of steps, leaving dialogs and
 * windows to view_ and passing results through state_. ReadOrWrite prepares the image first when
 * writing, then settles the port, the link and the network number before the transfer window
 * opens; a list read successfully goes on to the editor. The viewing commands end in the editor
 * too, and listFromFile tells it whether to load chosenListFile or show the names already in
 * state_. A cancelled dialog or a failed step ends the command at once, so later steps can count
 * on the earlier ones.
 */
#include "app/commands.h"

#include <cerrno>

#include "app/model_texts.h"
#include "link/exchange.h"
#include "link/probes.h"
#include "names/csv_list.h"
#include "names/editor.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "platform/short_path.h"

namespace namelor {

namespace {
// Ends in "\r" because each caller appends its own second line about what is unavailable for model
// 3.
const char* const kReferenceMissing = "В каталоге отсутствует справочный файл SPRAV.TXT\r";
}

std::string WriteCaption(std::uint8_t model, const std::string& path) {
  return "Запись списка имен в ЛОРИМ" + CommandCaptionSuffix(model) + "   --  " + ShortenPath(path, 25);
}

bool Commands::BuildWriteImage() {
  auto path = view_.ChooseListFile();
  if (!path) return false;
  state_.chosenListFile = *path;
  // The check comes before loading, so a refused file leaves the names and the write image as they
  // were.
  if (const ListFileCheck check = CheckListFile(*path, state_.model()); !check.Ok()) {
    if (!view_.WriteDoubtfulList(ListFileCheckText(check))) return false;
  }
  ImageChecksum checksum{};
  FileResult loaded = LoadListAndBuildImage(*path, state_.model(), state_.layout, state_.names,
                                            state_.writeImage, &checksum);
  if (!loaded) {
    view_.ShowError(loaded.error);
    return false;
  }
  if (state_.serviceMode) {
    // A dump that cannot be saved stops the write as well, although the image itself is already
    // built.
    FileResult dumped = SaveImageDump("Tuda.fil", state_.writeImage, state_.layout);
    if (!dumped) {
      view_.ShowError(dumped.error);
      return false;
    }
    view_.ShowDiagnosticLine(ImageDiagnosticLine(state_.model(), state_.layout, checksum));
  }
  return true;
}

namespace {
// Closes a shared (network) port when the command ends, however it ends: the
// connection is made when the command opens the port and kept only while the
// command runs. This includes the transfer window's "Повтор" in service mode,
// which repeats the run on the same connection while the window is open.
class SharedPortRelease {
 public:
  explicit SharedPortRelease(SerialPort& port) : port_(port) {}
  ~SharedPortRelease() { port_.ReleaseIfShared(); }
  // Copying is deleted because a second guard would release the same port a second time, possibly
  // while the first is still in use.
  SharedPortRelease(const SharedPortRelease&) = delete;
  SharedPortRelease& operator=(const SharedPortRelease&) = delete;

 private:
  SerialPort& port_;
};
}  // namespace

void Commands::ReadOrWrite(int tag) {
  // Declared before anything else so that each early return below also passes through its
  // destructor.
  const SharedPortRelease release(port_);
  state_.loaderMode = tag == kTagLoader;
  const bool write = tag == kTagWrite || tag == kTagLoader;
  std::string caption;
  int helpContext;
  if (write) {
    bool goOn = BuildWriteImage();
    // The flag and caption are set even when the build was refused; the return below is what keeps
    // the port from being opened.
    state_.listFromFile = true;
    caption = WriteCaption(state_.currentModel, state_.chosenListFile);
    helpContext = 16;
    if (!goOn) return;
  } else {
    caption = "Чтение списка имен из ЛОРИМ" + CommandCaptionSuffix(state_.currentModel);
    state_.listFromFile = false;
    helpContext = 11;
  }

  // The settings are read afresh for each command. A negative PortIndex means no port is chosen
  // yet; the dialog gets one chance to set it, and a value still negative afterwards ends the
  // command quietly.
  ReadSettings(state_.settingsPath, state_.settings);
  if (state_.settings.PortIndex < 0) view_.ShowPortDialog();
  if (state_.settings.PortIndex < 0) return;
  // PortIndex counts from zero: 3 is Com4 and is accepted, 4 would be Com5 and is refused with
  // that name.
  if (state_.settings.PortIndex > 3) {
    view_.ShowError("Нет последовательного порта Com" + std::to_string(state_.settings.PortIndex + 1) +
                    " (допустимы Com1..Com4)");
    return;
  }
  // Cleared so that kListRead left by an earlier read cannot open the editor after a transfer that
  // brought nothing.
  state_.transferResult = 0;
  if (!OpenChosenPort()) return;

  if (!state_.loaderMode) {
    LinkType link = state_.settings.link();
    // The probe's answer replaces the configured link in memory, so the checks and dialogs that
    // follow see the detected kind. The loader skips this whole block, network number included.
    if (link == LinkType::CurrentLoop || link == LinkType::CurrentLoopTwoWire)
      state_.settings.Link = static_cast<std::uint8_t>(ProbeEcho(port_, link));
    view_.ShowLinkKind("VS=" + std::to_string(state_.settings.Link));
    // Tests the link just probed, not the configured one. Models 0 to 2 are refused on two wires
    // when writing; model 3 passes, and so does reading.
    if (state_.listFromFile && state_.settings.link() == LinkType::CurrentLoopTwoWire &&
        state_.currentModel < 3) {
      view_.ShowMessage("Запись имен в ЛОРИМ 10 возможна только \rпо четырехпроводной линии связи");
      return;
    }
    if (port_.Hooks().WaitsStopped()) return;  // the program is closing
    view_.ShowLinkDialog();
    // 255 left by the link dialog means no controller was selected, so there is nothing to
    // exchange with.
    if (state_.selectedNetworkNumber == 255) return;
  }

  // Closing may have begun while the link dialog was open, and the loader arrives here without the
  // earlier check.
  if (port_.Hooks().WaitsStopped()) return;
  view_.ShowTransferWindow(caption, helpContext);
  // The guard will release again on return; this earlier call frees a shared port before the
  // editor, which may stay open for long.
  port_.ReleaseIfShared();  // the exchanges are over; the editor needs no port

  if (state_.transferResult != kListRead || port_.Hooks().WaitsStopped()) return;
  if (state_.serviceMode) {
    FileResult dumped = SaveImageDump("OtTuda.fil", state_.readImage, state_.layout);
    if (!dumped) {
      view_.ShowError(dumped.error);
      return;
    }
  }
  state_.listFromFile = false;
  view_.ShowEditor("Просмотр списка имен , считаных с ЛОРИМ" + CommandCaptionSuffix(state_.currentModel),
                   13);
}

namespace {
// The errors of an open that say the device is not there.
bool DeviceAbsent(const PortOpenFailure& failure) {
  // An empty device name never counts as absent, whatever the error code, so that failure goes to
  // the hooks instead of the dialog.
  return !failure.device.empty() && (failure.error == ENOENT || failure.error == ENODEV || failure.error == ENXIO);
}
}  // namespace

bool Commands::OpenChosenPort() {
  // Each pass rebuilds the name from PortIndex, since the dialog may have changed it. For example,
  // index 0 fails as Com1, the user picks index 2, and the next pass tries Com3.
  for (;;) {
    const std::string portName = "Com" + std::to_string(state_.settings.PortIndex + 1);
    PortOpenFailure failure;
    if (port_.TryOpenPort(portName, 5, 1, failure)) return true;
    if (DeviceAbsent(failure)) {
      const PortOffer offer = view_.OfferPortDialog(failure);
      if (offer == PortOffer::Cancelled) return false;
      if (offer == PortOffer::ChosenAgain) {
        // The dialog can leave PortIndex outside Com1..Com4, and ReadOrWrite's range check has
        // already been passed, so it is repeated here.
        if (state_.settings.PortIndex < 0 || state_.settings.PortIndex > 3) return false;
        continue;
      }
    }
    port_.Hooks().PortOpenFailed(failure);
    return true;
  }
}

void Commands::ViewListFromDisk() {
  if (state_.currentModel == 3 && !state_.referenceLoaded)
    view_.ShowMessage(std::string(kReferenceMissing) +
                      "редактирование названий рабочего стола ЛОРИМ-17 запрещается");
  auto path = view_.ChooseListOrCsvFile();
  if (!path) return;
  state_.chosenListFile = *path;
  if (IsCsvPath(*path)) {
    // A CSV text is read here, and only when every row is accepted; the
    // editor then opens on the list as it stands, not on the file.
    const CsvImportResult imported = ImportCsvFile(*path, state_.model(), state_.names);
    if (!imported.Ok()) {
      // Trailing line breaks are stripped so the error box does not end in blank lines.
      std::string text = RefusalText(imported);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      view_.ShowError(text);
      return;
    }
    state_.listFromFile = false;
    view_.ShowEditor(std::string(kViewCaptionPrefix) + ShortenPath(*path, kCaptionPathLimit), 14);
    return;
  }
  ViewListFile(*path);
}

void Commands::ViewListFile(const std::string& path) {
  state_.listFromFile = true;
  // Only a warning: unlike BuildWriteImage, viewing goes on to the editor whatever the check
  // found.
  if (const ListFileCheck check = CheckListFile(path, state_.model()); !check.Ok())
    view_.ShowMessage(ListFileCheckText(check));
  view_.ShowEditor("", 14);  // the editor sets its caption from the file it loads
}

void Commands::OpenListFile(const std::string& path) {
  // The model is switched before the reference warning and the file check, since both depend on
  // it. A file whose extension names no model keeps the current one.
  if (auto model = ModelOfListFile(path); model && static_cast<std::uint8_t>(*model) != state_.currentModel) {
    state_.currentModel = static_cast<std::uint8_t>(*model);
    view_.ModelChanged();
  }
  if (state_.currentModel == 3 && !state_.referenceLoaded)
    view_.ShowMessage(std::string(kReferenceMissing) +
                      "редактирование названий рабочего стола ЛОРИМ-17 запрещается");
  state_.chosenListFile = path;
  ViewListFile(path);
}

void Commands::CreateNewList() {
  if (state_.currentModel == 3 && !state_.referenceLoaded)
    view_.ShowMessage(std::string(kReferenceMissing) + "названия рабочего стола ЛОРИМ-17 создаватся не будут");
  std::string caption = "Создание нового списка имен" + NewListPhrase(state_.currentModel);
  state_.listFromFile = false;
  // The editor is told not to load a file, so the names must be emptied here or the previous list
  // would appear as the new one.
  ClearNames(state_.names);
  view_.ShowEditor(caption, 15);
}

}  // namespace namelor
