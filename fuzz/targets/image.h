// The image codec: the slot decoders and the encoder on fuzzed slots,
// DecodeSlotsIntoList on fuzzed blocks from any first record, and
// BuildImageFromList on a fuzzed NameList with the model's layout or a
// fuzzed one.
//
// Input: byte 0 chooses the part (0: slots, 1: blocks into the list,
// 2: image build); the rest is read by that part.
#pragma once

#include <algorithm>
#include <cstring>

#include "fuzz/targets/list_file.h"
#include "fuzz/targets/support.h"
#include "names/image_codec.h"
#include "names/name_list.h"

namespace namelor::fuzz {

inline bool AllNameChars(std::string_view text) {
  // The cast matters where char is signed: a byte above 0x7F would otherwise turn negative before
  // the lookup. An empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return IsNameChar(static_cast<std::uint8_t>(c)); });
}

inline std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Goes through StoreName rather than filling the fields by hand, so the round trips below start
// from a record as the list itself stores it.
inline NameRecord RecordOf(std::string_view text) {
  NameList one;
  StoreName(one, 0, text);
  return one[0];
}

// A text the encoder keeps whole: name characters only, no trailing blank, fitting the display.
inline bool KeptWhole(std::string_view text) {
  return AllNameChars(text) && !TooLong(text) && (text.empty() || text.back() != ' ');
}

// Picks the decoder the list and image checks expect: the base one for Model10Base, the paged one
// for every other value, including bytes that name no model.
inline std::string DecodeFor(DeviceModel model, SlotView slot) {
  return model == DeviceModel::Model10Base ? DecodeNameBase(slot) : DecodeNamePaged(slot);
}

// Takes any bytes as a slot and puts them through both decoders, whichever model they might belong
// to. What comes out must fit the display, use only table characters and survive being encoded and
// decoded again.
inline void CheckSlot(SlotView slot, const std::string& at, Report& report) {
  const std::string base = DecodeNameBase(slot);
  const std::string paged = DecodeNamePaged(slot);
  for (const auto* text : {&base, &paged}) {
    const char* which = text == &base ? "base" : "paged";
    report.Check(text->size() <= kDisplayWidth, at + which + " text of " + std::to_string(text->size()) + " bytes");
    report.Check(AllNameChars(*text), at + which + " text with a character outside the table");
    // The text read back from its own encoding is itself, less trailing blanks.
    const std::string kept = WithoutTrailingBlanks(*text);
    const EncodedName enc = EncodeName(RecordOf(kept));
    const std::string again = text == &base ? DecodeNameBase(enc.Bytes) : DecodeNamePaged(enc.Bytes);
    if (again != kept) report.Check(false, at + which + " text \"" + kept + "\" reads back as \"" + again + "\"");
  }
  if (slot[0] == 0xFF) report.Check(paged.empty(), at + "paged text of a slot starting with 0xFF");
  if (!SlotHoldsName(slot)) report.Check(base.empty() && paged.empty(), at + "a slot without a name decodes to text");
  // A code slot is two raw characters, not display codes: 0x41 0x42 at its start must give "AB". A
  // first byte of 0xFF means no code at all.
  const std::string code = DecodeCodeSlot(slot);
  report.Check(slot[0] == 0xFF ? code.empty()
                               : code.size() == 2 && static_cast<std::uint8_t>(code[0]) == slot[0] &&
                                     static_cast<std::uint8_t>(code[1]) == slot[1],
               at + "code slot");
}

// The record may be malformed, since RunSlots sets its length byte and text straight from the
// input. The encoding must still be made of valid display codes with a matching sum; reading back
// is asked only of texts the encoder keeps whole.
inline void CheckEncoding(const NameRecord& record, const std::string& at, Report& report) {
  const EncodedName enc = EncodeName(record);
  unsigned sum = 0;
  for (auto v : enc.Bytes) sum += v;
  // The sum is kept modulo 256: bytes adding up to 0x1F4 must give 0xF4.
  report.Check(enc.Sum == static_cast<std::uint8_t>(sum), at + "sum of the encoding");
  if (record.Empty()) {
    report.Check(std::all_of(enc.Bytes.begin(), enc.Bytes.end(), [](auto v) { return v == 0xFF; }),
                 at + "empty record not 0xFF");
    return;
  }
  for (std::size_t p = 0; p < enc.Bytes.size(); ++p) {
    const std::uint8_t v = enc.Bytes[p];
    // The bar code is accepted without a table lookup only right behind 0x62 or 0x06; anywhere
    // else it must stand for a character like any other byte. The test p > 0 keeps p - 1 inside
    // the slot.
    const bool bar = v == kBarCode && p > 0 && (enc.Bytes[p - 1] == 0x62 || enc.Bytes[p - 1] == 0x06);
    report.Check(bar || CharOfDisplayCode(v).has_value(), at + "display byte " + HexOf(std::array{v}) +
                                                              " at " + std::to_string(p));
  }
  const std::string text = record.Str();
  // A Latin and a Cyrillic letter may share a display code, so a name reads
  // back as the text that shows the same: it writes the same slot again.
  if (KeptWhole(text)) {
    // EncodeName is not told the model, so the same bytes have to read back through both decoders.
    report.Check(EncodeName(RecordOf(DecodeNamePaged(enc.Bytes))).Bytes == enc.Bytes,
                 at + "\"" + text + "\" does not read back (paged)");
    report.Check(EncodeName(RecordOf(DecodeNameBase(enc.Bytes))).Bytes == enc.Bytes,
                 at + "\"" + text + "\" does not read back (base)");
  }
}

inline void RunSlots(InputReader& in, Report& report) {
  int n = 0;
  while (!in.AtEnd()) {
    // Zeroed for each round, so a last piece shorter than a slot is filled up with zeros instead
    // of bytes of the slot before.
    Slot slot{};
    const auto bytes = in.Take(kSlotSize);
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    const std::string at = "slot " + std::to_string(n++) + " " + HexOf(slot) + ": ";
    CheckSlot(slot, at, report);
    NameRecord record;
    // The same bytes serve again as a record: the first becomes the length, unchecked, and the
    // others the text. The first two are repeated at Text[15] and Text[16], so the text behind one
    // slot's worth of bytes varies with the input too.
    record.Length = slot[0];
    std::copy(slot.begin() + 1, slot.end(), record.Text.begin());
    record.Text[15] = slot[0];
    record.Text[16] = slot[1];
    CheckEncoding(record, at + "record: ", report);
  }
}

// Compares every record of the list with its seeded copy: those that got a slot must hold its
// decoded text, all others must be unchanged byte for byte.
inline void RunBlocksIntoList(InputReader& in, Report& report) {
  const auto model = static_cast<DeviceModel>(in.Byte());
  // Read as signed, so the blocks can start before the list: 0xFFFF is -1, slot 0 then falls
  // outside and record 0 takes slot 1.
  const int firstRecord = static_cast<std::int16_t>(in.Word());
  const NameList before = SeededList(in.Byte());
  const auto bytes = in.Rest();
  NameList list = before;
  DecodeSlotsIntoList(bytes, firstRecord, model, list);
  // An incomplete slot at the end does not count, and no record may change because of it.
  const long slots = static_cast<long>(bytes.size() / kSlotSize);
  for (int r = 0; r < kNameRecordCount; ++r) {
    const NameRecord& got = list[static_cast<std::size_t>(r)];
    const NameRecord& old = before[static_cast<std::size_t>(r)];
    const std::string at = "first " + std::to_string(firstRecord) + ", record " + std::to_string(r) + ": ";
    const long s = static_cast<long>(r) - firstRecord;
    if (s < 0 || s >= slots) {
      report.Check(std::memcmp(&got, &old, sizeof got) == 0, at + "changed outside the slots given");
      continue;
    }
    const SlotView slot(bytes.data() + s * kSlotSize, kSlotSize);
    // From record 252 on, model 17 keeps codes in the odd records (253, 255 and so on) and names
    // in the even ones, so the expected decoder and the length limit change with r.
    const bool code = model == DeviceModel::Model17 && r >= 252 && r % 2 == 1;
    const std::string want = code ? DecodeCodeSlot(slot) : DecodeFor(model, slot);
    report.Check(got.Str() == want, at + "holds \"" + got.Str() + "\", decoded \"" + want + "\"");
    report.Check(got.Length <= (code ? 2 : kDisplayWidth), at + "length " + std::to_string(got.Length));
    // Only the text itself may be written; what lay behind it in the record stays. The seeded
    // contents are what make a stray write there visible.
    report.Check(std::memcmp(got.Text.data() + got.Size(), old.Text.data() + got.Size(),
                             static_cast<std::size_t>(kNameTextSize - got.Size())) == 0,
                 at + "bytes behind the text changed");
  }
}

// Builds an image and checks it region by region: zero blocks behind the built ones, the checksum,
// the name slots, the fill between them and the checksum, and last the desktop slots.
inline void RunBuild(InputReader& in, Report& report) {
  const std::uint8_t modelByte = in.Byte();
  const auto model = static_cast<DeviceModel>(modelByte);
  const std::uint8_t layoutChoice = in.Byte();
  // A byte that names no model gets a default layout instead of ending the run.
  ModelLayout layout = ModelLayoutFor(modelByte).value_or(ModelLayout{});
  const bool ownLayout = layoutChoice < 0x80;
  // Braces evaluate their items left to right, so the four words are read in member order and an
  // input always gives the same layout.
  if (!ownLayout) layout = ModelLayout{in.Word(), in.Word(), in.Word(), in.Word()};
  // The list: the rest of the input, repeated; all zero when there is none.
  const auto listBytes = in.Rest();
  NameList list;
  if (!listBytes.empty())
    for (std::size_t i = 0; i < sizeof(NameList); ++i) list.Bytes()[i] = listBytes[i % listBytes.size()];

  DeviceImage image;
  // A block the build does not clear would keep this value and fail the zero check below.
  image.Bytes.fill(0x3C);  // an earlier build's leftovers
  const ImageChecksum checksum = BuildImageFromList(list, model, layout, image);
  const std::string at = "model " + std::to_string(modelByte) + ", layout " + std::to_string(layout.NameCount) +
                         "/" + std::to_string(layout.NameBlockCount) + "/" + std::to_string(layout.ExtraBlockCount) +
                         "/" + std::to_string(layout.ExtraRecordCount) + ": ";

  // A fuzzed layout may ask for more blocks than the image has, so the checks count only those
  // that fit.
  const int nameBlocks = std::min<int>(layout.NameBlockCount, kImageBlocks);
  // Extra blocks count for model 17 alone; for the others everything behind the name blocks must
  // be zero.
  const int built = model == DeviceModel::Model17
                        ? std::min<int>(nameBlocks + layout.ExtraBlockCount, kImageBlocks)
                        : nameBlocks;
  // Blocks are numbered from 1, so with nothing built the check starts at block 1.
  for (int b = std::max(built, 0) + 1; b <= kImageBlocks; ++b) {
    const auto block = image.Block(b);
    report.Check(std::all_of(block.begin(), block.end(), [](auto v) { return v == 0; }),
                 at + "block " + std::to_string(b) + " is not left zero");
  }
  // Without a name block there is no checksum byte, and checksumAt below would wrap around.
  if (nameBlocks <= 0) return;
  unsigned sum = 0;
  for (int b = 1; b <= nameBlocks; ++b)
    for (auto v : image.Block(b)) sum += v;
  // The checksum byte is the complement of the sum of the other bytes. If those add up to 0x134,
  // Sum is 0x34 and the checksum 0xCB, and together they end in 0xFF.
  report.Check((sum & 0xFF) == 0xFF, at + "names part sums to " + std::to_string(sum & 0xFF));
  const std::size_t checksumAt = static_cast<std::size_t>(nameBlocks) * kBlockSize - 1;
  report.Check(image.Bytes[checksumAt] == checksum.Checksum && checksum.Checksum == static_cast<std::uint8_t>(~checksum.Sum),
               at + "checksum byte");

  // The last slot of the name blocks holds the checksum byte and so takes no name, hence the - 1.
  // The list's own size limits the count as well.
  const int names = std::min<int>({layout.NameCount, nameBlocks * kSlotsPerBlock - 1, kNameRecordCount});
  for (int i = 0; i < names; ++i) {
    const NameRecord& r = list[static_cast<std::size_t>(i)];
    const auto slot = image.RecordSlot(i);
    const std::string text = DecodeFor(model, slot);
    const std::string rat = at + "record " + std::to_string(i) + ": ";
    report.Check(text.size() <= kDisplayWidth && AllNameChars(text), rat + "slot decodes to \"" + text + "\"");
    // A record that is neither empty nor kept whole by the encoder is held only to the check
    // above, that its slot decodes to a valid text.
    if (r.Empty())
      report.Check(std::all_of(slot.begin(), slot.end(), [](auto v) { return v == 0xFF; }), rat + "empty record not 0xFF");
    else if (KeptWhole(r.Str()))
      report.Check(std::ranges::equal(EncodeName(RecordOf(text)).Bytes, slot),
                   rat + "\"" + r.Str() + "\" reads back as \"" + text + "\"");
  }
  const std::uint8_t fill = FillByte(model);
  // Runs from behind the last name up to the checksum byte, which is left out. It stops at the
  // first wrong byte, so one fault does not produce a report for each byte.
  for (std::size_t k = static_cast<std::size_t>(std::max(names, 0)) * kSlotSize; k < checksumAt; ++k)
    if (image.Bytes[k] != fill) {
      report.Check(false, at + "unused slot byte " + std::to_string(k) + " is not the fill byte");
      break;
    }

  // The desktop of the real model 17 layout: name and code slots in turn up
  // to the first empty name, 0xFF from there on.
  if (model == DeviceModel::Model17 && ownLayout && nameBlocks == 32) {
    // Once cleared it stays cleared. If the name at k = 2 is empty, slots 2 to 31 must all be
    // 0xFF, even when the record at k = 4 holds a name.
    bool active = true;
    for (int k = 0; k < 32; ++k) {
      const NameRecord& r = list[static_cast<std::size_t>(kDesktopFirstRecord + k)];
      // The 32 name blocks come first, so the desktop starts at block 33; SlotAt counts both
      // blocks and slots from 1.
      const auto slot = image.SlotAt(33 + k / kSlotsPerBlock, k % kSlotsPerBlock + 1);
      const std::string kat = at + "desktop slot " + std::to_string(k) + ": ";
      if (active && k % 2 == 0 && r.Empty()) active = false;
      if (!active) {
        report.Check(std::all_of(slot.begin(), slot.end(), [](auto v) { return v == 0xFF; }), kat + "not 0xFF");
      } else if (k % 2 == 1) {
        // The code is taken from the first two text bytes whatever the record's length says, and
        // the rest of the slot is zero, not the 0xFF of an empty one.
        report.Check(slot[0] == r.Text[0] && slot[1] == r.Text[1] &&
                         std::all_of(slot.begin() + 2, slot.end(), [](auto v) { return v == 0; }),
                     kat + "code slot " + HexOf(slot));
      } else if (KeptWhole(r.Str())) {
        report.Check(std::ranges::equal(EncodeName(RecordOf(DecodeNamePaged(slot))).Bytes, slot),
                     kat + "name does not read back");
      }
    }
  }
}

inline void RunImage(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  // The remainder lets every first byte choose a part: 5 gives 2, the image build. The part then
  // reads on from byte 1 through the same reader.
  switch (in.Byte() % 3) {
    case 0: RunSlots(in, report); break;
    case 1: RunBlocksIntoList(in, report); break;
    default: RunBuild(in, report); break;
  }
}

}  // namespace namelor::fuzz
