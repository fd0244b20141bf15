/*
 * Picks the folder by looking at the disk on each call, with nothing cached. ExecutableDirectory's
 * result can go straight into ProgramDirectory, which drops the trailing '/' for its checks and
 * puts one back. A folder that cannot be read counts as one without the file.
 */
#include "platform/program_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace namelor {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

bool HasReferenceFile(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "sprav.txt" && !it->is_directory(ec)) return true;
  }
  return false;
}

}  // namespace

std::string ProgramDirectory(const std::string& executableDir) {
  fs::path exe = executableDir.empty() ? fs::path(".") : fs::path(executableDir);
  while (exe.has_relative_path() && exe.filename().empty()) exe = exe.parent_path();  // drop a trailing '/'
  if (HasReferenceFile(exe)) return WithSlash(exe.string());
  if (exe.filename() == "bin") {
    const fs::path share = exe.parent_path() / "share" / "namelor";
    std::error_code ec;
    if (fs::is_directory(share, ec)) return WithSlash(share.string());
  }
  return WithSlash(exe.string());
}

std::string ExecutableDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating null, so the length comes from n.
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace namelor
