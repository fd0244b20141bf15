#include "platform/short_path.h"

#include <vector>

namespace namelor {

namespace {
// Byte offsets of the code points of a UTF-8 text (a stray byte counts as one).
std::vector<std::size_t> CodePointStarts(const std::string& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}
}  // namespace

std::string ShortenPath(const std::string& path, int limit) {
  if (limit < 0) limit = 0;
  auto starts = CodePointStarts(path);
  if (starts.size() <= static_cast<std::size_t>(limit)) return path;
  std::string tail = path.substr(starts[starts.size() - static_cast<std::size_t>(limit)]);
  auto p = tail.find_first_of("\\/");
  if (p == std::string::npos) return "..." + tail;
  return "..." + tail.substr(p);
}

}  // namespace namelor
