// The program-wide state as the list editor's tests (the core's and the
// window's) start it: a model chosen, and the sample reference file beside
// the tests' data.
#pragma once

#include <filesystem>
#include <string>

#include "state/app_state.h"
#include "names/list_files.h"

namespace namelor::editorsetup {

// tests/data/editor: Sprav.TXT and a Model 17 list file. The build names the
// data folder with its absolute path (__FILE__ may be relative, e.g. under ccache).
inline const std::string kDataDir = (std::filesystem::path(NAMELOR_TEST_DATA) / "editor").string();

inline void UseModel(AppState& state, DeviceModel m) {
  state.currentModel = static_cast<std::uint8_t>(m);
  state.ApplyModelLayout();
}

// Model 17 with the sample reference file read, as the main window does at
// start-up. False when the file could not be read.
inline bool UseModel17WithReference(AppState& state) {
  UseModel(state, DeviceModel::Model17);
  state.referenceLoaded = LoadReferenceFile(kDataDir, state.reference);
  return state.referenceLoaded;
}

}  // namespace namelor::editorsetup
