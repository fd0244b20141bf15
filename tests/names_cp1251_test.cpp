/*
 * Checks the conversion between Windows-1251 and Unicode in both directions: over all 256 bytes,
 * on chosen characters, against the system's iconv and with malformed UTF-8. Every byte has a
 * UTF-8 form, while the way back can fail, so it takes a replacement character and can report
 * through a flag whether the result is exact.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "names/cp1251.h"

using namespace namelor;

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Starts at the wrong value, so the converter has to set it.
  bool exact = false;
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all), '?', &exact), all);
  EXPECT_TRUE(exact);
}

TEST(Cp1251, KnownCharacters) {
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xDB\xFF"), "АЫя");
  EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8\xB9\x88"), "Ёё№€");
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");  // the unassigned byte as U+0098
  EXPECT_EQ(Utf8ToCp1251("Привет, ЛОРИМ 17"), "\xCF\xF0\xE8\xE2\xE5\xF2, \xCB\xCE\xD0\xC8\xCC 17");
  EXPECT_EQ(Cp1251ToUnicode(0xC0), U'А');
  EXPECT_EQ(UnicodeToCp1251(U'ы'), std::optional<std::uint8_t>(0xFB));
  EXPECT_EQ(UnicodeToCp1251(U'Ω'), std::nullopt);
}

TEST(Cp1251, AgreesWithTheSystemConverter) {
  // One descriptor serves all bytes, as neither encoding keeps a state between characters.
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP1251 converter in this system";
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;  // unassigned in the code page
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    // iconv moves outp behind what it wrote, so out to outp is the converted character.
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << b;
    EXPECT_EQ(Cp1251ToUtf8(std::string(1, static_cast<char>(b))), std::string(out, outp)) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(Cp1251, MalformedUtf8IsReplacedNeverOverread) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Bytes that cannot form a sequence are replaced one by one, so the overlong E0 80 80 gives
  // three marks. A sequence cut short after a proper beginning, such as E2 82, gives one.
  const Case cases[] = {
      {"\xFF", "?"},                      // impossible byte
      {"\x80" "A", "?A"},                 // stray continuation byte
      {"\xC0\x80", "??"},                 // overlong NUL
      {"\xE0\x80\x80", "???"},            // overlong three-byte form
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xF4\x90\x80\x80", "????"},       // above U+10FFFF
      {"\xD0", "?"},                      // truncated at the end
      {"\xD0" "A", "?A"},                 // truncated before an ASCII letter
      {"\xE2\x82", "?"},                  // truncated three-byte sequence
      {"\xF0\x9F\x98\x80", "?"},          // valid, but not in the code page
      {"A\xD0\x90\xE2\x84\x96", "A\xC0\xB9"},  // "А" and "№"
  };
  for (const auto& c : cases) {
    bool exact = true;
    EXPECT_EQ(Utf8ToCp1251(c.in, '?', &exact), c.out);
    EXPECT_EQ(exact, c.in == "A\xD0\x90\xE2\x84\x96");
  }
  EXPECT_EQ(Utf8ToCp1251("\xFF" "B", '_'), "_B");
}
