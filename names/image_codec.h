// The controller's names area as this program writes and reads it: the
// display character table, the name encoder and decoders, the 36-block image
// with its checksum and the model 17 desktop, and the service dumps.
//
// Names area of a model (counts from its ModelLayout):
//   blocks 1..NameBlockCount: record i in block i/8+1, slot i%8+1 (16 bytes);
//     records 0..NameCount-1 as encoded names, the remaining slots filled
//     with the model's fill byte (0x00 for Model10Base, 0xFF otherwise),
//     and the last byte of block NameBlockCount is the checksum: the sum of
//     all bytes of these blocks is 0xFF modulo 256.
//   blocks NameBlockCount+1..+ExtraBlockCount: on Model17 the desktop
//     (records 256..287), not covered by the checksum; on Model10Minimal
//     four blocks that the encoder leaves zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "names/name_list.h"
#include "settings/link_settings.h"

namespace namelor {

// ---------------------------------------------------------------------------
// Display character table

// One row: a Windows-1251 character and its display code. "Ы" and "ы" are
// shown as their code followed by the bar 0x7C (two display positions).
struct CharRow {
  std::uint8_t Char;
  std::uint8_t Code;
};
constexpr int kCharRows = 137;
constexpr std::uint8_t kBarCode = 0x7C;

// The 137 rows in table order (rows 0..90 map 0x20..0x5B, 0x5D..0x5F,
// 0x61..0x7B, 0x7D to themselves; rows 91..136 are the Cyrillic letters).
const std::array<CharRow, kCharRows>& CharacterTable();

// The display code of the first row holding the character; nothing for a
// character outside the name set.
std::optional<std::uint8_t> DisplayCodeOf(std::uint8_t ch);

// The character of the first row with that display code (so a Latin row wins
// over a Cyrillic one sharing its code); nothing when no row has the code.
std::optional<std::uint8_t> CharOfDisplayCode(std::uint8_t code);

// ---------------------------------------------------------------------------
// Encoding and decoding one 16-byte slot

constexpr int kSlotSize = 16;
using Slot = std::array<std::uint8_t, kSlotSize>;
using SlotView = std::span<const std::uint8_t, kSlotSize>;

struct EncodedName {
  Slot Bytes{};
  std::uint8_t Sum = 0;  // sum of the 16 bytes modulo 256
};

// The 16 display bytes of a record: 16 x 0xFF for an empty record; otherwise
// the codes of the characters, "Ы"/"ы" taking two positions (code, 0x7C),
// padded with blanks, characters beyond the 16 positions dropped.
// A character outside the table (possible only from a list file) is written
// as the blank 0x20. An "Ы"/"ы" whose first byte would fall on position 16
// has no room for its bar: that position gets the blank 0x20 instead, so the
// slot stays 16 bytes and the sum covers exactly the bytes stored.
EncodedName EncodeName(const NameRecord& record);

// A slot read from a Model10Base controller to a text of at most 16
// characters: the empty text for 16 blanks; trailing blanks dropped;
// 0x62 0x7C = "Ы", 0x06 0x7C = "ы"; other bytes through the table; a byte
// that no row has gives nothing.
std::string DecodeNameBase(SlotView slot);

// The same for the other models, except that a slot starting with 0xFF is
// the empty text and a byte that no row has gives a blank.
std::string DecodeNamePaged(SlotView slot);

// A model 17 desktop code slot: the empty text when byte 0 is 0xFF,
// otherwise the two bytes 0 and 1 as they are (the record's DesktopCode).
std::string DecodeCodeSlot(SlotView slot);

// Whether a slot read from a Model10Base controller shows that a list was
// written there: some byte from the slot's start up to its last non-blank
// byte is not 0xFF. A slot of blanks only or of 0xFF only holds no name.
bool SlotHoldsName(SlotView slot);

// ---------------------------------------------------------------------------
// The image

constexpr int kImageBlocks = 36;
constexpr int kBlockSize = 128;
constexpr int kSlotsPerBlock = 8;
constexpr int kImageSize = kImageBlocks * kBlockSize;  // 4608

// 36 blocks of 128 bytes, zero at start. Blocks are numbered 1..36 and slots
// 1..8 in the accessors; they throw std::out_of_range for other numbers.
struct DeviceImage {
  std::array<std::uint8_t, kImageSize> Bytes{};

  std::span<std::uint8_t, kBlockSize> Block(int block);
  std::span<const std::uint8_t, kBlockSize> Block(int block) const;
  std::span<std::uint8_t, kSlotSize> SlotAt(int block, int slot);
  std::span<const std::uint8_t, kSlotSize> SlotAt(int block, int slot) const;
  // The slot that holds record `record` (0..287): block record/8+1, slot record%8+1.
  std::span<std::uint8_t, kSlotSize> RecordSlot(int record);
  std::span<const std::uint8_t, kSlotSize> RecordSlot(int record) const;
  void Clear() { Bytes.fill(0); }
};

// What a build put into the names part: the running sum of every byte but
// the checksum, and the checksum byte stored (its complement).
struct ImageChecksum {
  std::uint8_t Sum = 0;
  std::uint8_t Checksum = 0;
};

// The fill byte of the unused name slots: 0x00 for Model10Base, 0xFF for the others.
std::uint8_t FillByte(DeviceModel model);

// Builds the write image from the list for the model and its layout. The
// image is cleared first, so nothing of an earlier build survives; blocks the
// model does not build stay zero. On Model17 the desktop blocks follow the
// names part. Counts of a layout that do not fit the 36 blocks are cut to fit.
ImageChecksum BuildImageFromList(const NameList& list, DeviceModel model,
                                 const ModelLayout& layout, DeviceImage& image);

// The write command's image build without its file dialog: loads the list
// file `path` into the list (records 0, 1, ... as the file has them, trailing
// blanks kept; see LoadListFileForWrite) and builds the image. A file that
// cannot be opened or read gives the system's text and leaves the image
// untouched (records already read stay in the list). `checksum`, when given,
// receives the sum and checksum byte for the diagnostic line.
FileResult LoadListAndBuildImage(const std::string& path, DeviceModel model,
                                 const ModelLayout& layout, NameList& list, DeviceImage& image,
                                 ImageChecksum* checksum = nullptr);

// Decodes slots received from the controller into the list, slot by slot
// from record `firstRecord` on, storing each text with StoreName: on
// Model10Base with DecodeNameBase, on the other models with DecodeNamePaged,
// and on Model17 the odd records from 253 on (desktop codes) with
// DecodeCodeSlot. `bytes` holds whole slots (a trailing part shorter than 16
// bytes is ignored); records beyond 288 are not touched.
void DecodeSlotsIntoList(std::span<const std::uint8_t> bytes, int firstRecord,
                         DeviceModel model, NameList& list);

// Writes blocks 1..NameBlockCount+ExtraBlockCount (at most 36) of the image
// as 128-byte records to `path` (Tuda.fil from the write image, OtTuda.fil
// from the read image), replacing the file. Errors carry the system's text.
FileResult SaveImageDump(const std::string& path, const DeviceImage& image,
                         const ModelLayout& layout);

// The service line shown after a build:
// "Blok= <model>  Kmax= <NameBlockCount>  csum= <HH>  not csum= <HH>",
// the model's stored value and the count in decimal, the two bytes as upper-case hex.
std::string ImageDiagnosticLine(DeviceModel model, const ModelLayout& layout,
                                const ImageChecksum& checksum);

}  // namespace namelor
