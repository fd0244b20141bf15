// The rules of the configuration, serial-port and port-address dialogs,
// without the windows: which kinds of line a model offers, how the stored
// Link maps to a radio position, what "Принять" stores, and ParseHex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/link_settings.h"

namespace namelor {

// A radio group's position for a requested value: beyond the last entry
// selects the last entry; a negative value selects none (-1).
int RadioPosition(int requested, int entryCount);

// "Rs-232", "ИРПС", "RS-485+", "RS-485".
const std::vector<std::string>& LinkKindNames();

struct LinkKinds {
  std::vector<std::string> entries;
  int position = -1;        // selected entry of RGvs, -1 = none
  bool visible = false;     // RGvs shown
  bool portAddressButton = false;  // "Адрес порта" shown
  bool protocolPanel = false;      // Panel2 (protocol and CRC) shown
};

// FillLinkKinds: the entries and selection of "Вид связи" for the model
// position of RadioGroup1 (-1 = none) and a requested position v.
LinkKinds FillLinkKinds(int modelPosition, int v);

// The RGvs position shown for a stored Link: 2 gives 1, 8 gives 2, others as they are.
int LinkPositionFor(std::uint8_t storedLink);

// The state of the configuration dialog's controls.
struct ConfigChoice {
  int model = -1;     // RadioGroup1
  int link = -1;      // RGvs
  int protocol = -1;  // Rprot
  int crc = -1;       // RCRC
  bool crcVisible = false;
};

// The configuration dialog's FormActivate: the controls as loaded from the model in force and the record.
ConfigChoice LoadConfigChoice(std::uint8_t currentModel, const LinkSettings& settings);

// The configuration dialog's "Принять", steps 3 to 6: puts the choice into the record (the caller has
// already set CurrentModel to choice.model and applied it; then it saves).
void StoreConfigChoice(const ConfigChoice& choice, LinkSettings& settings);

// ParseHex: hexadecimal digits of a text, modulo 65536; other characters skipped.
std::uint16_t ParseHex(const std::string& text);
// A character the address grid accepts as typed.
bool IsAddressKey(char c);
// An address as the grid shows it: upper-case hex, at least two digits.
std::string FormatAddress(std::uint16_t address);

}  // namespace namelor
