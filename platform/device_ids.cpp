#include "platform/device_ids.h"

#include <cctype>
#include <vector>

namespace namelor {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// "VID_0403" with `key` "VID_": "0403" in lower case; nothing unless four
// hex digits follow the key.
std::optional<std::string> HexId(std::string_view field, std::string_view key) {
  if (field.size() != key.size() + 4 || !StartsWithNoCase(field, key)) return std::nullopt;
  std::string id;
  for (char c : field.substr(key.size())) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    id.push_back(Lower(c));
  }
  return id;
}

// The fields "VID_xxxx", "PID_yyyy" (and "MI_nn", "REV_nnnn"...) of one part
// of an id, split at `separator`.
std::optional<UsbDeviceIds> IdsOf(std::string_view part, char separator) {
  UsbDeviceIds ids;
  for (std::string_view field : Split(part, separator)) {
    if (auto v = HexId(field, "VID_")) ids.vendorId = *v;
    else if (auto p = HexId(field, "PID_")) ids.productId = *p;
    else if (StartsWithNoCase(field, "MI_")) ids.interfaceOfComposite = true;
  }
  if (ids.vendorId.empty() || ids.productId.empty()) return std::nullopt;
  return ids;
}

}  // namespace

std::optional<UsbDeviceIds> ParseUsbDeviceId(std::string_view id) {
  const std::vector<std::string_view> parts = Split(id, '\\');
  if (parts.size() < 2) return std::nullopt;
  if (EqualNoCase(parts[0], "USB")) {
    std::optional<UsbDeviceIds> ids = IdsOf(parts[1], '&');
    if (!ids) return std::nullopt;
    // The instance part is the adapter's serial number, unless Windows made
    // one up for an adapter that has none: those hold '&'.
    if (parts.size() == 3 && !ids->interfaceOfComposite && !parts[2].empty() &&
        parts[2].find('&') == std::string_view::npos)
      ids->serial = std::string(parts[2]);
    return ids;
  }
  if (EqualNoCase(parts[0], "FTDIBUS")) {
    // "VID_0403+PID_6001+A10K5Z3BA": the serial number with the letter of
    // the chip's port after it (A for a single-port chip); a hardware id
    // "FTDIBUS\COMPORT&VID_0403&PID_6001" has the ids only.
    const std::vector<std::string_view> fields = Split(parts[1], '+');
    if (fields.size() >= 2) {
      std::optional<UsbDeviceIds> ids = IdsOf(parts[1], '+');
      if (!ids) return std::nullopt;
      if (fields.size() >= 3 && fields[2].size() >= 2) ids->serial = std::string(fields[2].substr(0, fields[2].size() - 1));
      return ids;
    }
    return IdsOf(parts[1], '&');
  }
  return std::nullopt;
}

std::string PortDescription(std::string_view friendlyName, std::string_view portName) {
  std::string_view text = friendlyName;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!portName.empty() && text.size() > portName.size() + 2 && text.back() == ')') {
    const std::string_view inner = text.substr(text.size() - portName.size() - 1, portName.size());
    const std::size_t open = text.size() - portName.size() - 2;
    if (text[open] == '(' && EqualNoCase(inner, portName)) {
      text = text.substr(0, open);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (!text.empty()) return std::string(text);
    }
  }
  return std::string(friendlyName);
}

}  // namespace namelor
