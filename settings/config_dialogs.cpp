/*
 * Translates between the stored link record and radio button positions, with no window code.
 * LoadConfigChoice and FillLinkKinds turn stored bytes into valid selections, and
 * StoreConfigChoice does the reverse. The same link has different positions under different
 * models, so both directions depend on the model. The remaining functions read, filter and print
 * hexadecimal port addresses.
 */
#include "settings/config_dialogs.h"

#include <cstdio>

namespace namelor {

int RadioPosition(int requested, int entryCount) {
  if (requested < 0 || entryCount <= 0) return -1;
  return requested >= entryCount ? entryCount - 1 : requested;
}

const std::vector<std::string>& LinkKindNames() {
  static const std::vector<std::string> names = {"Rs-232", "ИРПС", "RS-485+", "RS-485"};
  return names;
}

LinkKinds FillLinkKinds(int modelPosition, int v) {
  const auto& all = LinkKindNames();
  LinkKinds k;
  switch (modelPosition) {
    case 0: k.entries = {all[0]}; k.visible = false; break;
    case 1: k.entries = {all[0], all[1]}; k.visible = true; break;
    case 2: k.entries = {all[1]}; k.visible = false; break;
    default: k.entries = all; k.visible = true; break;
  }
  int count = static_cast<int>(k.entries.size());
  // A request above the count falls back to the first entry, while one equal to it is clamped to
  // the last. With two entries, 3 gives 0 and 2 gives 1.
  k.position = RadioPosition(count < v ? 0 : v, count);
  k.portAddressButton = k.position == 3;
  k.protocolPanel = modelPosition != 0;
  return k;
}

int LinkPositionFor(std::uint8_t storedLink) {
  if (storedLink == 2) return 1;
  if (storedLink == 8) return 2;
  return storedLink;
}

ConfigChoice LoadConfigChoice(std::uint8_t currentModel, const LinkSettings& settings) {
  ConfigChoice c;
  c.model = RadioPosition(currentModel, 4);
  // The signed cast lets a stored 255 mean -1, no selection; unsigned, it would be clamped to 1.
  c.protocol = RadioPosition(static_cast<std::int8_t>(settings.Protocol), 2);
  c.crcVisible = c.protocol != 0;
  c.crc = c.protocol == 1 ? RadioPosition(static_cast<std::int8_t>(settings.Crc), 3) : 0;
  c.link = FillLinkKinds(c.model, LinkPositionFor(settings.Link)).position;
  return c;
}

void StoreConfigChoice(const ConfigChoice& choice, LinkSettings& settings) {
  settings.Model = static_cast<std::uint8_t>(choice.model);
  // Model 2 lists ИРПС alone, at position 0, yet its stored code is 1, so the position cannot be
  // stored directly.
  if (choice.model == 2)
    settings.Link = 1;
  else if (choice.link == 2)
    settings.Link = 8;
  else
    settings.Link = static_cast<std::uint8_t>(choice.link);
  settings.Protocol = choice.model == 0 ? 0 : static_cast<std::uint8_t>(choice.protocol);
  // Under another protocol the record keeps its earlier Crc.
  if (choice.protocol == 1) settings.Crc = static_cast<std::uint8_t>(choice.crc);
}

std::uint16_t ParseHex(const std::string& text) {
  std::uint16_t value = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else continue;
    // "2F8" runs through 2, 47 and 760; a fifth digit pushes the first one out.
    value = static_cast<std::uint16_t>(value * 16 + d);
  }
  return value;
}

bool IsAddressKey(char c) {
  return c == 0x08 || c == 0x0D || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

std::string FormatAddress(std::uint16_t address) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", address);
  return buf;
}

}  // namespace namelor
