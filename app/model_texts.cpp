#include "app/model_texts.h"

#include <vector>

namespace namelor {

std::string MainCaption(std::uint8_t model) {
  switch (model) {
    case 0: return "Запись списка названий в базовый комплект ЛОРИМ 10";
    case 1: return "Запись списка названий в минимальный комплект ЛОРИМ 10";
    case 2: return "Запись списка названий в расширяемый комплект ЛОРИМ 10";
    case 3: return "Запись списка названий в ЛОРИМ-17";
    default: return "";
  }
}

std::string CommandCaptionSuffix(std::uint8_t model) { return model == 3 ? "-17" : " 10"; }

std::string NewListPhrase(std::uint8_t model) {
  switch (model) {
    case 0: return " для базового комплекта ЛОРИМ 10";
    case 1: return " для минимального комплекта ЛОРИМ 10";
    case 2: return " для расширяемого комплекта ЛОРИМ 10";
    case 3: return " для ЛОРИМ-17";
    default: return "";
  }
}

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
