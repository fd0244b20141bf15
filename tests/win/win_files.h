// Folder and file reads of the Windows tests, through the system's UTF-16
// names, as the program's own files are written.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/win32.h"

namespace namelor::testing {

// The folder's entries, as the system names them (UTF-16 back to UTF-8).
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(win::Wide(dir)))
    out.push_back(win::Utf8(e.path().filename().wstring()));
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string ReadAll(const std::string& utf8Path) {
  std::ifstream in(std::filesystem::path(win::Wide(utf8Path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace namelor::testing
