// Windows-1251 <-> Unicode / UTF-8 conversion.
//
// Name texts are kept as Windows-1251 bytes everywhere in the core (records,
// list files, Sprav.TXT); they are converted only where they meet the screen,
// the terminal or UTF-8 input.
//
// The byte 0x98 has no character in Windows-1251. It is mapped to the C1
// control U+0098 and back (the mapping of the WHATWG "windows-1251" encoding),
// so that every one of the 256 bytes survives a round trip through UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace namelor {

// The Unicode character of a Windows-1251 byte (0x98 gives U+0098).
char32_t Cp1251ToUnicode(std::uint8_t byte);

// The Windows-1251 byte of a Unicode character; nothing when the code page
// has no such character.
std::optional<std::uint8_t> UnicodeToCp1251(char32_t ch);

// Windows-1251 bytes to UTF-8. Never fails.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 to Windows-1251 bytes. Every malformed UTF-8 sequence (a stray
// continuation byte, a truncated sequence, an overlong form, a surrogate, a
// value above U+10FFFF, the bytes 0xC0, 0xC1, 0xF5..0xFF) and every character
// that Windows-1251 does not have becomes one `replacement` byte, so the
// result is never longer than the input. `exact`, when given, is set to false
// when anything was replaced and to true otherwise.
std::string Utf8ToCp1251(std::string_view utf8, char replacement = '?', bool* exact = nullptr);

}  // namespace namelor
