// The user's folders on Windows: the application-data folders of the
// user's profile and the documents folder, as the shell names them.
#include "platform/user_dirs.h"

#include "platform/win/win32.h"  // windows.h before the shell's headers

#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cerrno>
#include <cctype>

namespace namelor {

namespace {

constexpr const char* kFolderName = "NameLor";

// "C:\..." or "C:/...", or a network path "\\server\share\...".
bool AbsolutePath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide)) && wide) path = win::Utf8(wide);
  CoTaskMemFree(wide);
  return path;
}

// NameLor in the folder the variable names when it is an absolute path,
// else in the known folder.
std::string ProfileFolder(const EnvLookup& env, const char* variable, REFKNOWNFOLDERID id) {
  std::string base;
  if (env) {
    if (const std::optional<std::string> value = env(variable); value && AbsolutePath(*value)) base = *value;
  }
  if (base.empty()) base = KnownFolder(id);
  if (base.empty()) return {};
  return FileInFolder(WithoutTrailingSeparators(base), kFolderName);
}

// Makes the folder and those above it that are missing: 0 or an errno.
int MakeFolderChain(const std::string& folder) {
  if (folder.empty()) return 0;
  // The shell's call takes full paths only.
  const std::wstring given = win::Wide(folder);
  const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return ENOENT;
  std::wstring full(n, L'\0');
  full.resize(GetFullPathNameW(given.c_str(), n, full.data(), nullptr));
  const int rc = SHCreateDirectoryExW(nullptr, full.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
  switch (rc) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ENOTDIR;  // a file in the way, further up
    default: return EIO;
  }
}

bool MakeFolders(const std::string& folder) { return MakeFolderChain(folder) == 0; }

bool InstalledReadOnly(const std::string& programDir) {
  return !programDir.empty() && !FolderWritable(programDir);
}

}  // namespace

std::string UserConfigFolder(const EnvLookup& env) { return ProfileFolder(env, "APPDATA", FOLDERID_RoamingAppData); }

std::string UserStateFolder(const EnvLookup& env) {
  return ProfileFolder(env, "LOCALAPPDATA", FOLDERID_LocalAppData);
}

std::string FileInFolder(const std::string& folder, const std::string& file) {
  if (folder.empty()) return {};
  return folder.back() == '\\' || folder.back() == '/' ? folder + file : folder + '\\' + file;
}

int MakeParentFolders(const std::string& filePath) {
  const std::size_t slash = filePath.find_last_of("\\/");
  return slash == std::string::npos ? 0 : MakeFolderChain(filePath.substr(0, slash));
}

bool FolderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  // A name of this process's own, removed by the system with the handle.
  static std::atomic<unsigned> serial{0};
  const std::string probe = FileInFolder(folder, "NameLor-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                     std::to_string(serial++) + ".tmp");
  HANDLE h = CreateFileW(win::Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string SettingsFilePath(const std::string& programDir, const EnvLookup& env) {
  if (!InstalledReadOnly(programDir)) return "Name.Cfg";
  const std::string folder = UserConfigFolder(env);
  // No folder of the user's: the current directory as everywhere else.
  if (folder.empty() || !MakeFolders(folder)) return "Name.Cfg";
  return FileInFolder(folder, "Name.Cfg");
}

std::string DefaultListFolder(const std::string& programDir, const std::string& documents) {
  if (documents.empty() || !InstalledReadOnly(programDir)) return {};
  const std::string folder = FileInFolder(WithoutTrailingSeparators(documents), kFolderName);
  return MakeFolders(folder) ? folder : std::string();
}

std::string DocumentsFolder() { return KnownFolder(FOLDERID_Documents); }

}  // namespace namelor
