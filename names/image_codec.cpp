/*
 * Turns a list of name records into the byte image the device takes, and turns received slots back
 * into text. One table of character and display code pairs is built at compile time and indexed in
 * both directions; the encoder and decoders share those indexes. BuildImageFromList encodes record
 * by record, adds up the bytes, places the checksum and then lets BuildDesktop fill the blocks
 * behind it. DecodeSlotsIntoList goes the other way and chooses a decoder by model and record
 * number. Positions in the image pass through range-checked offset helpers, which throw instead of
 * reaching outside the array.
 */
#include "names/image_codec.h"

#include <algorithm>
#include <stdexcept>

#include "names/list_files.h"
#include "platform/hex.h"

namespace namelor {

// ---------------------------------------------------------------------------
// Display character table

namespace {

// Fills the rows at compile time: 60 + 3 + 27 + 1 = 91 rows that map to themselves, then 46 pairs,
// 137 in all. One row too many would index past the array, which a constant expression rejects.
// The gap at 0x7C matters: no character encodes to the bar's code, so a bar in a slot can be told
// from text.
constexpr std::array<CharRow, kCharRows> BuildTable() {
  std::array<CharRow, kCharRows> t{};
  std::size_t n = 0;
  auto same = [&](int from, int to) {
    for (int c = from; c <= to; ++c) t[n++] = CharRow{std::uint8_t(c), std::uint8_t(c)};
  };
  same(0x20, 0x5B);
  same(0x5D, 0x5F);
  same(0x61, 0x7B);
  same(0x7D, 0x7D);
  // Order matters here, because decoding takes the first row that has a code. 0xFC stands before
  // 0xFB, so a lone 0x06 decodes to 0xFC, and 0xFB comes back only through the bar. These rows
  // follow the same-code rows, so 0x41 decodes to the Latin letter, not to 0xC0.
  constexpr std::uint8_t cyrillic[46][2] = {
      {0xC0, 0x41}, {0xC2, 0x42}, {0xC5, 0x45}, {0xCA, 0x4B}, {0xCC, 0x4D}, {0xCD, 0x48},
      {0xCE, 0x4F}, {0xD0, 0x50}, {0xD1, 0x43}, {0xD2, 0x54}, {0xD3, 0xBF}, {0xD5, 0x58},
      {0xDC, 0x62}, {0xDB, 0x62}, {0xDD, 0xD6},                                // capitals
      {0xE0, 0x61}, {0xE1, 0xE5}, {0xE2, 0xE2}, {0xE3, 0x00}, {0xE4, 0x67}, {0xE5, 0x65},
      {0xE6, 0x2A}, {0xE7, 0x01}, {0xE8, 0x75}, {0xE9, 0xF5}, {0xEA, 0x6B}, {0xEB, 0x02},
      {0xEC, 0x6D}, {0xED, 0x03}, {0xEE, 0x6F}, {0xEF, 0x6E}, {0xF0, 0x70}, {0xF1, 0x63},
      {0xF2, 0x04}, {0xF3, 0x79}, {0xF4, 0xEC}, {0xF5, 0x78}, {0xF6, 0xF9}, {0xF7, 0xD1},
      {0xF8, 0x77}, {0xF9, 0x05},                                              // а..щ
      {0xFC, 0x06}, {0xFB, 0x06}, {0xFA, 0x27}, {0xFD, 0xAE}, {0xFF, 0x07},  // ь ы ъ э я
  };
  for (const auto& row : cyrillic) t[n++] = CharRow{row[0], row[1]};
  return t;
}

constexpr std::array<CharRow, kCharRows> kTable = BuildTable();
static_assert(kTable[90].Char == 0x7D && kTable[91].Char == 0xC0 && kTable[136].Char == 0xFF,
              "the table has 91 same-code rows, then 46 Cyrillic rows");

// Lookups by byte, built from the table: first row wins.
struct Lookups {
  // The entries are 16 bits wide so that -1 can mean "no row": 0x00 is a real display code
  // (character 0xE3) and could not serve as the mark.
  std::array<std::int16_t, 256> codeOf{};
  std::array<std::int16_t, 256> charOf{};
  constexpr Lookups() {
    codeOf.fill(-1);
    charOf.fill(-1);
    for (const auto& row : kTable) {
      if (codeOf[row.Char] < 0) codeOf[row.Char] = row.Code;
      if (charOf[row.Code] < 0) charOf[row.Code] = row.Char;
    }
  }
};
constexpr Lookups kLookups{};

bool IsYery(std::uint8_t c) { return c == kCapitalYery || c == kSmallYery; }

}  // namespace

const std::array<CharRow, kCharRows>& CharacterTable() { return kTable; }

std::optional<std::uint8_t> DisplayCodeOf(std::uint8_t ch) {
  const auto v = kLookups.codeOf[ch];
  if (v < 0) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::optional<std::uint8_t> CharOfDisplayCode(std::uint8_t code) {
  const auto v = kLookups.charOf[code];
  if (v < 0) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// ---------------------------------------------------------------------------
// Slots

EncodedName EncodeName(const NameRecord& record) {
  EncodedName out;
  if (record.Empty()) {
    out.Bytes.fill(0xFF);
    // 16 * 0xFF is 4080, or 0xFF0, so the stored sum is 0xF0.
    out.Sum = static_cast<std::uint8_t>(kSlotSize * 0xFF);
    return out;
  }
  const int length = record.Size();
  // The loop keeps two counters: i walks the characters and p the display positions. Each letter
  // with a bar moves p one further and lowers limit by one, so p stays inside the slot. With a
  // width of 16, one such letter leaves room for 14 others: 14 + 2 = 16.
  int limit = kDisplayWidth;
  int p = 0;  // display position, 0-based
  for (int i = 1; i <= limit; ++i, ++p) {
    if (i > length) {
      out.Bytes[static_cast<std::size_t>(p)] = kBlank;
      continue;
    }
    const std::uint8_t c = record.Text[static_cast<std::size_t>(i - 1)];
    const std::uint8_t code = DisplayCodeOf(c).value_or(kBlank);  // outside the table: a blank
    if (IsYery(c)) {
      if (p == kSlotSize - 1) {
        // No room for the bar on the last position: the letter is left out.
        out.Bytes[static_cast<std::size_t>(p)] = kBlank;
        continue;
      }
      out.Bytes[static_cast<std::size_t>(p)] = code;
      // This step covers the bar; the loop's own ++p then moves past it to the next free position.
      ++p;
      out.Bytes[static_cast<std::size_t>(p)] = kBarCode;
      --limit;
    } else {
      out.Bytes[static_cast<std::size_t>(p)] = code;
    }
  }
  unsigned sum = 0;
  for (auto b : out.Bytes) sum += b;
  out.Sum = static_cast<std::uint8_t>(sum);
  return out;
}

namespace {

// Common body of both decoders. Trailing blanks are cut first by moving e back; for a slot of 16
// blanks e ends at -1 and the loop does not run. The paged flag changes two things: a leading 0xFF
// ends the decoding, and a byte without a row becomes a blank, which keeps later characters in
// position. Without it such a byte is dropped and the following text moves left.
std::string DecodeName(SlotView b, bool paged) {
  std::string text;
  if (paged && b[0] == 0xFF) return text;
  int e = kSlotSize - 1;
  while (e >= 0 && b[static_cast<std::size_t>(e)] == kBlank) --e;
  for (int p = 0; p <= e && static_cast<int>(text.size()) < kNameTextSize; ++p) {
    const auto cur = b[static_cast<std::size_t>(p)];
    // The pair must be tested before the table lookup: 0x62 alone decodes to the Latin "b" and
    // 0x06 alone to 0xFC. A bar after any other code gets no special treatment and falls to the
    // lookup, where 0x7C has no row.
    if (p < kSlotSize - 1 && b[static_cast<std::size_t>(p + 1)] == kBarCode && (cur == 0x62 || cur == 0x06)) {
      text.push_back(static_cast<char>(cur == 0x62 ? kCapitalYery : kSmallYery));
      ++p;
      continue;
    }
    if (auto ch = CharOfDisplayCode(cur))
      text.push_back(static_cast<char>(*ch));
    else if (paged)
      text.push_back(static_cast<char>(kBlank));
  }
  return text;
}

}  // namespace

std::string DecodeNameBase(SlotView slot) { return DecodeName(slot, false); }
std::string DecodeNamePaged(SlotView slot) { return DecodeName(slot, true); }

std::string DecodeCodeSlot(SlotView slot) {
  if (slot[0] == 0xFF) return {};
  // The braces build a string of exactly two characters, so a zero byte in the code is kept and
  // does not end the text.
  return std::string{static_cast<char>(slot[0]), static_cast<char>(slot[1])};
}

// Trailing blanks are skipped before the 0xFF test, so 0xFF bytes followed by blanks still count
// as no name. A slot of zeros does count as written, since 0x00 is neither a blank nor 0xFF.
bool SlotHoldsName(SlotView slot) {
  int e = kSlotSize - 1;
  while (e >= 0 && slot[static_cast<std::size_t>(e)] == kBlank) --e;
  for (int p = 0; p <= e; ++p)
    if (slot[static_cast<std::size_t>(p)] != 0xFF) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Image

namespace {
std::size_t BlockOffset(int block) {
  if (block < 1 || block > kImageBlocks) throw std::out_of_range("image block " + std::to_string(block));
  return static_cast<std::size_t>(block - 1) * kBlockSize;
}
// Slot 8 of block 36 starts at 4480 + 112 = 4592 and ends at 4608, exactly the image size, so a
// slot that passes both range checks lies wholly inside Bytes.
std::size_t SlotOffset(int block, int slot) {
  if (slot < 1 || slot > kSlotsPerBlock) throw std::out_of_range("image slot " + std::to_string(slot));
  return BlockOffset(block) + static_cast<std::size_t>(slot - 1) * kSlotSize;
}
int RecordBlock(int record) {
  if (record < 0 || record >= kImageBlocks * kSlotsPerBlock)
    throw std::out_of_range("image record " + std::to_string(record));
  return record / kSlotsPerBlock + 1;
}
}  // namespace

std::span<std::uint8_t, kBlockSize> DeviceImage::Block(int block) {
  return std::span<std::uint8_t, kBlockSize>(Bytes.data() + BlockOffset(block), kBlockSize);
}
std::span<const std::uint8_t, kBlockSize> DeviceImage::Block(int block) const {
  return std::span<const std::uint8_t, kBlockSize>(Bytes.data() + BlockOffset(block), kBlockSize);
}
std::span<std::uint8_t, kSlotSize> DeviceImage::SlotAt(int block, int slot) {
  return std::span<std::uint8_t, kSlotSize>(Bytes.data() + SlotOffset(block, slot), kSlotSize);
}
std::span<const std::uint8_t, kSlotSize> DeviceImage::SlotAt(int block, int slot) const {
  return std::span<const std::uint8_t, kSlotSize>(Bytes.data() + SlotOffset(block, slot), kSlotSize);
}
// Records are numbered from 0, blocks and slots from 1. Record 252 gives block 252 / 8 + 1 = 32
// and slot 252 % 8 + 1 = 5.
std::span<std::uint8_t, kSlotSize> DeviceImage::RecordSlot(int record) {
  return SlotAt(RecordBlock(record), record % kSlotsPerBlock + 1);
}
std::span<const std::uint8_t, kSlotSize> DeviceImage::RecordSlot(int record) const {
  return SlotAt(RecordBlock(record), record % kSlotsPerBlock + 1);
}

std::uint8_t FillByte(DeviceModel model) { return model == DeviceModel::Model10Base ? 0x00 : 0xFF; }

namespace {

// The model 17 desktop: name and code slots alternate from the first desktop
// record on; the first empty name ends the desktop, and that slot and all
// later ones are 0xFF.
void BuildDesktop(const NameList& list, const ModelLayout& layout, int nameBlocks, DeviceImage& image) {
  const int extraBlocks = std::min<int>(layout.ExtraBlockCount, kImageBlocks - nameBlocks);
  // The four records after the names belong to no desktop slot. With 252 names the desktop starts
  // at record 256, which is slot 1 of the block after 32 name blocks. The same four are taken off
  // ExtraRecordCount below.
  const int firstRecord = layout.NameCount + 4;
  int slots = std::min(extraBlocks * kSlotsPerBlock, std::max(0, layout.ExtraRecordCount - 4));
  // The slot count is the smallest of three limits: room in the extra blocks, records the layout
  // grants, and records the list still has from firstRecord on. The max calls turn a negative
  // remainder into zero slots.
  slots = std::min(slots, std::max(0, kNameRecordCount - firstRecord));
  bool active = true;
  bool nameTurn = true;
  for (int k = 0; k < slots; ++k) {
    const NameRecord& r = list[static_cast<std::size_t>(firstRecord + k)];
    auto slot = image.SlotAt(nameBlocks + 1 + k / kSlotsPerBlock, k % kSlotsPerBlock + 1);
    // Remembers whether the desktop was still running when this slot began, because the name
    // branch may clear active before the turn is switched.
    const bool reached = active;
    if (active && nameTurn) {
      if (r.Empty())
        active = false;
      else {
        const EncodedName enc = EncodeName(r);
        std::copy(enc.Bytes.begin(), enc.Bytes.end(), slot.begin());
      }
    } else if (active) {
      // The code bytes A and B as the record holds them, then zeros.
      std::fill(slot.begin(), slot.end(), 0x00);
      // The code bytes skip the display table and are taken whatever the record's Length says;
      // DecodeCodeSlot reads the same two positions back.
      slot[0] = r.Text[0];
      slot[1] = r.Text[1];
    }
    if (reached) nameTurn = !nameTurn;
    // Also covers the slot whose empty name has just ended the desktop, since active is already
    // false here.
    if (!active) std::fill(slot.begin(), slot.end(), 0xFF);
  }
}

}  // namespace

ImageChecksum BuildImageFromList(const NameList& list, DeviceModel model,
                                 const ModelLayout& layout, DeviceImage& image) {
  image.Clear();
  ImageChecksum result;
  const int nameBlocks = std::min<int>(layout.NameBlockCount, kImageBlocks);
  // Without name blocks there is no place for a checksum: the image stays cleared and both result
  // bytes are zero.
  if (nameBlocks <= 0) return result;
  const int nameSlots = nameBlocks * kSlotsPerBlock;
  // The last slot always keeps room for the checksum byte.
  const int names = std::min<int>({layout.NameCount, nameSlots - 1, kNameRecordCount});

  unsigned sum = 0;
  for (int i = 0; i < names; ++i) {
    const EncodedName enc = EncodeName(list[static_cast<std::size_t>(i)]);
    auto slot = image.RecordSlot(i);
    std::copy(enc.Bytes.begin(), enc.Bytes.end(), slot.begin());
    // enc.Sum is already reduced modulo 256, which does no harm: only the low byte of the total is
    // used.
    sum += enc.Sum;
  }
  const std::uint8_t fill = FillByte(model);
  const std::size_t fillFrom = static_cast<std::size_t>(names) * kSlotSize;
  const std::size_t checksumAt = static_cast<std::size_t>(nameSlots) * kSlotSize - 1;
  // The fill bytes must enter the sum as well, because the checksum covers whole blocks. With 252
  // names in 32 blocks this runs from byte 4032 to 4094, and byte 4095 takes the checksum.
  for (std::size_t k = fillFrom; k < checksumAt; ++k) {
    image.Bytes[k] = fill;
    sum += fill;
  }
  result.Sum = static_cast<std::uint8_t>(sum);
  // A byte and its complement add up to 0xFF. A total of 0x1234 gives Sum 0x34 and Checksum 0xCB,
  // and 0x34 + 0xCB = 0xFF.
  result.Checksum = static_cast<std::uint8_t>(~sum);
  image.Bytes[checksumAt] = result.Checksum;

  // The desktop goes only into blocks after nameBlocks, so it changes neither the checksum byte
  // nor the bytes it covers.
  if (model == DeviceModel::Model17) BuildDesktop(list, layout, nameBlocks, image);
  return result;
}

FileResult LoadListAndBuildImage(const std::string& path, DeviceModel model,
                                 const ModelLayout& layout, NameList& list, DeviceImage& image,
                                 ImageChecksum* checksum) {
  FileResult loaded = LoadListFileForWrite(path, list);
  // Returning before the build leaves both the image and *checksum as they were.
  if (!loaded) return loaded;
  const ImageChecksum c = BuildImageFromList(list, model, layout, image);
  if (checksum) *checksum = c;
  return {};
}

void DecodeSlotsIntoList(std::span<const std::uint8_t> bytes, int firstRecord,
                         DeviceModel model, NameList& list) {
  const std::size_t slots = bytes.size() / kSlotSize;
  for (std::size_t s = 0; s < slots; ++s) {
    const long record = static_cast<long>(firstRecord) + static_cast<long>(s);
    // Slots before record 0 are passed over but still counted: with firstRecord -2, the third slot
    // goes to record 0. Past the end the loop can stop, as record numbers only grow.
    if (record < 0) continue;
    if (record >= kNameRecordCount) break;
    const SlotView slot(bytes.data() + s * kSlotSize, kSlotSize);
    std::string text;
    // On Model17 names and codes alternate from record 252 on, names on even records and codes on
    // odd ones. This matches BuildDesktop when the desktop starts at an even record such as 256.
    if (model == DeviceModel::Model10Base)
      text = DecodeNameBase(slot);
    else if (model == DeviceModel::Model17 && record >= 252 && record % 2 == 1)
      text = DecodeCodeSlot(slot);
    else
      text = DecodeNamePaged(slot);
    StoreName(list, static_cast<int>(record), text);
  }
}

FileResult SaveImageDump(const std::string& path, const DeviceImage& image, const ModelLayout& layout) {
  // The clamp keeps the view inside Bytes whatever the layout says; a count of zero or less gives
  // an empty dump.
  const int blocks = std::clamp<int>(layout.TransferBlocks(), 0, kImageBlocks);
  return ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(image.Bytes.data()),
                                                    static_cast<std::size_t>(blocks) * kBlockSize));
}

std::string ImageDiagnosticLine(DeviceModel model, const ModelLayout& layout, const ImageChecksum& checksum) {
  return "Blok= " + std::to_string(static_cast<int>(model)) + "  Kmax= " + std::to_string(layout.NameBlockCount) +
         "  csum= " + Hex2(checksum.Sum) + "  not csum= " + Hex2(checksum.Checksum);
}

}  // namespace namelor
