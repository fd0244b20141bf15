#include <gtest/gtest.h>

#include "settings/config_dialogs.h"

using namespace namelor;

TEST(ConfigDialogs, FillLinkKindsFollowsModelAndRadioRule) {
  struct Case {
    int model, v;
    std::size_t entries;
    int position;
    bool visible, button, panel;
  } cases[] = {
      {0, 0, 1, 0, false, false, false},
      {1, 2, 2, 1, true, false, true},   // RS-485+ then minimal: position 2 == count selects the last, "ИРПС"
      {1, 3, 2, 0, true, false, true},   // RS-485 then minimal: count < v selects "Rs-232"
      {2, 1, 1, 0, false, false, true},
      {3, 3, 4, 3, true, true, true},    // "Адрес порта" only for RS-485
      {3, 2, 4, 2, true, false, true},
      {-1, 1, 4, 1, true, false, true},  // no model selected: the full list
      {3, 9, 4, 0, true, false, true},
  };
  for (const auto& c : cases) {
    auto k = FillLinkKinds(c.model, c.v);
    EXPECT_EQ(k.entries.size(), c.entries) << c.model << "/" << c.v;
    EXPECT_EQ(k.position, c.position) << c.model << "/" << c.v;
    EXPECT_EQ(k.visible, c.visible) << c.model << "/" << c.v;
    EXPECT_EQ(k.portAddressButton, c.button) << c.model << "/" << c.v;
    EXPECT_EQ(k.protocolPanel, c.panel) << c.model << "/" << c.v;
  }
  EXPECT_EQ(FillLinkKinds(1, 1).entries[1], "ИРПС");
}

TEST(ConfigDialogs, AcceptStoresLinkProtocolAndCrc) {
  LinkSettings s;
  s.Crc = 2;
  // Extensible stores Link 1 whatever RGvs shows, and the protocol position.
  StoreConfigChoice({2, 0, 1, 1, true}, s);
  EXPECT_EQ(s.Model, 2);
  EXPECT_EQ(s.Link, 1);
  EXPECT_EQ(s.Protocol, 1);
  EXPECT_EQ(s.Crc, 1);
  // Base stores protocol 0; Crc changes only if the hidden Rprot shows FT1.2.
  StoreConfigChoice({0, 0, 0, 2, false}, s);
  EXPECT_EQ(s.Link, 0);
  EXPECT_EQ(s.Protocol, 0);
  EXPECT_EQ(s.Crc, 1);
  StoreConfigChoice({0, 0, 1, 2, true}, s);
  EXPECT_EQ(s.Protocol, 0);
  EXPECT_EQ(s.Crc, 2);
  // Model 17 with RS-485+ stores 8.
  StoreConfigChoice({3, 2, 0, 0, false}, s);
  EXPECT_EQ(s.Link, 8);
}

TEST(ConfigDialogs, LoadShowsStoredValuesByRadioRule) {
  LinkSettings s;
  s.Link = 2;  // stored after a probe: shown as "ИРПС", accepted as 1
  s.Protocol = 1;
  s.Crc = 7;
  auto c = LoadConfigChoice(3, s);
  EXPECT_EQ(c.link, 1);
  EXPECT_EQ(c.protocol, 1);
  EXPECT_TRUE(c.crcVisible);
  EXPECT_EQ(c.crc, 2);
  StoreConfigChoice(c, s);
  EXPECT_EQ(s.Link, 1);

  s.Link = 8;
  s.Protocol = 0;
  c = LoadConfigChoice(3, s);
  EXPECT_EQ(c.link, 2);
  EXPECT_FALSE(c.crcVisible);
  EXPECT_EQ(c.crc, 0);
  s.Link = 5;  // neither a list position nor 8: larger than the list selects the first
  EXPECT_EQ(LoadConfigChoice(3, s).link, 0);
}

TEST(ConfigDialogs, ParseHexAndAddressGrid) {
  EXPECT_EQ(ParseHex("3f8"), 0x3F8);
  EXPECT_EQ(ParseHex("123F8"), 0x23F8);
  EXPECT_EQ(ParseHex(""), 0);
  EXPECT_EQ(ParseHex("xyz"), 0);
  EXPECT_EQ(ParseHex(" 2 e-8"), 0x2E8);
  EXPECT_EQ(FormatAddress(0x3F8), "3F8");
  EXPECT_EQ(FormatAddress(0), "00");
  EXPECT_TRUE(IsAddressKey('f'));
  EXPECT_TRUE(IsAddressKey('\b'));
  EXPECT_FALSE(IsAddressKey('g'));
  EXPECT_FALSE(IsAddressKey(' '));
}
