/*
 * Parses and checks the headers of a BMP file, filling a BmpHeader that tells the decoder where
 * the pixels lie and how they are stored. HasBmpSignature is a quick first test, ReadBmpHeader
 * does the parsing, and CheckBmpExtent comes after it, because it relies on the pixel offset and
 * row size found there and sets pixelBytes. ReadBmpHeader loads the raw fields once into RawFields
 * and then runs helpers whose order matters: bit depth before storage, storage before masks, masks
 * before the colour table. The first check that fails ends the work with its CodecOutcome, and the
 * header is then only partly filled.
 */
#include "imagefiles/bmp/bmp_header.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <string>

#include "imagefiles/pixels/byte_order.h"

namespace bowmeter {

namespace {

// Where the info header starts, and the info header versions by their size.
constexpr std::size_t kInfoOffset = kBmpFileHeaderBytes;
constexpr std::uint32_t kOs2CoreHeader = 12;
constexpr std::uint32_t kOs2ShortHeader = 16;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV2Header = 52;  // + red, green and blue masks
constexpr std::uint32_t kV3Header = 56;  // + alpha mask
constexpr std::uint32_t kOs2LongHeader = 64;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;

// The compression field.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;  // Huffman 1D in OS/2 2.x files
constexpr std::uint32_t kBiJpeg = 4;       // RLE24 in OS/2 2.x files
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Two densities that differ by more than this factor describe pixels no device makes: the header is
// damaged. Real non-square pixels (fax modes, some scanners) differ by a factor of 2 or 3.
constexpr std::int64_t kMaxDensityRatio = 1000;

// Marks a file as valid but outside what is read here, which callers can tell apart from the
// Damaged outcome.
CodecOutcome NotRead(const std::string& what) {
    return Failure(OutcomeKind::NotSupported, "a kind of BMP this program does not read: " + what);
}

// Only exact sizes pass. This is stricter than HasBmpSignature, so a file with an odd size in its
// header can be recognised as BMP and still be refused as damaged.
bool IsInfoHeaderSize(std::uint32_t size) {
    switch (size) {
        case kOs2CoreHeader:
        case kOs2ShortHeader:
        case kInfoHeader:
        case kV2Header:
        case kV3Header:
        case kOs2LongHeader:
        case kV4Header:
        case kV5Header:
            return true;
        default:
            return false;
    }
}

// True for one unbroken run of set bits. Moved down to bit 0, such a run is one less than a power
// of two, so adding 1 clears it: 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0. A mask of 5 gives 5 &
// 6 = 4 and fails. Zero is handled first, as countr_zero would return 32, an undefined shift for a
// 32-bit value.
bool IsContiguous(std::uint32_t mask) {
    if (mask == 0) {
        return false;
    }
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// Each colour mask a run of bits inside the pixel, the alpha mask empty or such a run, none overlapping.
bool MasksAreSound(const BmpMasks& masks, int bitsPerPixel) {
    // The 64-bit type keeps the shift defined for 32-bit pixels; for 16-bit ones the result is
    // 0xFFFF.
    const std::uint64_t pixelBits = (std::uint64_t{1} << bitsPerPixel) - 1;
    const std::uint32_t all[] = {masks.red, masks.green, masks.blue, masks.alpha};
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t mask = all[i];
        // Index 3 is alpha, the one mask that may be empty; an empty colour mask fails in
        // IsContiguous.
        if (i == 3 && mask == 0) {
            continue;
        }
        if (!IsContiguous(mask) || (mask & ~pixelBits) != 0 || (mask & seen) != 0) {
            return false;
        }
        seen |= mask;
    }
    return true;
}

// A 32-bit value needs at most 8 hexadecimal digits and the terminator, so the buffer has room to
// spare.
std::string Hex(std::uint32_t value) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The header's fields as stored, before any check. Sizes and densities are 64-bit and signed, so
// they hold both the unsigned 16-bit and the signed 32-bit forms, and a negative height can be
// negated without overflow. The defaults stand for fields a short header lacks.
struct RawFields {
    std::uint32_t infoSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t imageSize = 0;
    std::int64_t xDensity = 0;
    std::int64_t yDensity = 0;
    std::uint32_t colorsUsed = 0;
};

// Needs infoSize readable bytes at `info`, which ReadBmpHeader checks beforehand; each optional
// field is read only if the header is long enough to contain it.
RawFields ReadRawFields(const std::uint8_t* info, std::uint32_t infoSize) {
    RawFields f;
    f.infoSize = infoSize;
    // The 12-byte header has 16-bit sizes, which are unsigned, so its rows can't be marked
    // top-down. It has no compression field either, and the default kBiRgb remains.
    if (infoSize == kOs2CoreHeader) {
        f.width = LoadLittleEndian16(info + 4);
        f.height = LoadLittleEndian16(info + 6);
        f.planes = LoadLittleEndian16(info + 8);
        f.bits = LoadLittleEndian16(info + 10);
        return f;
    }
    // The casts to int32_t keep the sign: a negative height marks rows stored top-down, and a
    // negative width is refused later.
    f.width = static_cast<std::int32_t>(LoadLittleEndian32(info + 4));
    f.height = static_cast<std::int32_t>(LoadLittleEndian32(info + 8));
    f.planes = LoadLittleEndian16(info + 12);
    f.bits = LoadLittleEndian16(info + 14);
    // OS/2 2.x headers may end after any field; the missing ones are 0.
    if (infoSize >= 20) {
        f.compression = LoadLittleEndian32(info + 16);
    }
    if (infoSize >= 24) {
        f.imageSize = LoadLittleEndian32(info + 20);
    }
    if (infoSize >= 32) {
        f.xDensity = static_cast<std::int32_t>(LoadLittleEndian32(info + 24));
        f.yDensity = static_cast<std::int32_t>(LoadLittleEndian32(info + 28));
    }
    if (infoSize >= 36) {
        f.colorsUsed = LoadLittleEndian32(info + 32);
    }
    return f;
}

CodecOutcome CheckBitsPerPixel(const RawFields& f) {
    switch (f.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return {};
        // Zero is a legitimate depth when the pixels are an embedded JPEG or PNG, so those files
        // are reported as unsupported. In a 64-byte OS/2 header code 4 means RLE24 instead, and a
        // depth of 0 there is damage.
        case 0:
            if (f.compression == kBiJpeg && f.infoSize != kOs2LongHeader) {
                return NotRead("pixels stored as a JPEG file");
            }
            if (f.compression == kBiPng) {
                return NotRead("pixels stored as a PNG file");
            }
            return Failure(OutcomeKind::Damaged, "damaged: 0 bits per pixel");
        // These depths are reported as unsupported; other unlisted values count as damage.
        case 2:
        case 64:
            return NotRead(std::to_string(f.bits) + " bits per pixel");
        default:
            return Failure(OutcomeKind::Damaged, "damaged: " + std::to_string(f.bits) + " bits per pixel");
    }
}

// The storage that the compression field gives, checked against the bits per pixel.
CodecOutcome ReadStorage(const RawFields& f, bool os2, BmpHeader& header) {
    const int bits = static_cast<int>(f.bits);
    switch (f.compression) {
        case kBiRgb:
            header.storage = BmpStorage::kRgb;
            return {};
        case kBiRle8:
            if (bits != 8) {
                return Failure(OutcomeKind::Damaged,
                               "damaged: RLE8 compression with " + std::to_string(bits) + " bits per pixel");
            }
            header.storage = BmpStorage::kRle8;
            return {};
        case kBiRle4:
            if (bits != 4) {
                return Failure(OutcomeKind::Damaged,
                               "damaged: RLE4 compression with " + std::to_string(bits) + " bits per pixel");
            }
            header.storage = BmpStorage::kRle4;
            return {};
        // Code 3 means bit fields except in OS/2 headers, so the `os2` test has to come before the
        // shared handling of both mask codes.
        case kBiBitfields:
            if (os2) {
                return NotRead("Huffman 1D compression");
            }
            [[fallthrough]];
        case kBiAlphaBitfields:
            // Masks are applied to whole 16- or 32-bit words, the two pixel sizes that
            // BitfieldRowConverter loads.
            if (bits != 16 && bits != 32) {
                return Failure(OutcomeKind::Damaged,
                               "damaged: colour masks with " + std::to_string(bits) + " bits per pixel");
            }
            header.storage = BmpStorage::kBitfields;
            return {};
        case kBiJpeg:
            return NotRead(os2 ? "RLE24 compression" : "pixels stored as a JPEG file");
        case kBiPng:
            return NotRead("pixels stored as a PNG file");
        default:
            return Failure(OutcomeKind::Damaged,
                           "damaged: compression method " + std::to_string(f.compression));
    }
}

// The masks of a bit-field file, from the info header (52 bytes and longer) or from the 12 or 16 bytes
// after a 40-byte one. `tableOffset` moves past masks stored after the header.
CodecOutcome ReadMasks(std::span<const std::uint8_t> file, const RawFields& f, BmpHeader& header,
                       std::size_t& tableOffset) {
    // Files without stored masks get the standard ones for their depth, so a plain 16-bit file
    // looks the same as a bit-field file that spells out 5-5-5. For indexed files the masks carry
    // no meaning.
    if (header.storage != BmpStorage::kBitfields) {
        header.masks = header.bitsPerPixel == 16 ? BmpMasks{0x7C00, 0x03E0, 0x001F, 0}
                                                 : BmpMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        return {};
    }
    // The alpha mask: in headers of 56 bytes and longer, or after a 40-byte one with BI_ALPHABITFIELDS.
    const bool withAlpha =
        f.infoSize >= kV3Header || (f.infoSize == kInfoHeader && f.compression == kBiAlphaBitfields);
    // One position serves both layouts: byte 54 of the file is offset 40 inside a longer info
    // header and also the first byte after a 40-byte one.
    const std::size_t at = kInfoOffset + 40;
    // Only here do the masks lie beyond the header whose presence was already checked, so only
    // here is the file's length tested again. The colour table offset moves from 54 to 66, or to
    // 70 with an alpha mask.
    if (f.infoSize == kInfoHeader) {
        const std::size_t maskBytes = withAlpha ? 16 : 12;
        if (file.size() < at + maskBytes) {
            return Failure(OutcomeKind::Damaged, "damaged: the file ends in its colour masks");
        }
        tableOffset += maskBytes;
    }
    const std::uint8_t* p = file.data() + at;
    header.masks = BmpMasks{LoadLittleEndian32(p), LoadLittleEndian32(p + 4), LoadLittleEndian32(p + 8),
                            withAlpha ? LoadLittleEndian32(p + 12) : 0};
    if (!MasksAreSound(header.masks, header.bitsPerPixel)) {
        const BmpMasks& m = header.masks;
        return Failure(OutcomeKind::Damaged,
                       "damaged: colour masks " + Hex(m.red) + ", " + Hex(m.green) + ", " + Hex(m.blue) +
                           (m.alpha != 0 ? ", alpha " + Hex(m.alpha) : std::string()) + " for " +
                           std::to_string(header.bitsPerPixel) + "-bit pixels");
    }
    return {};
}

// The colour table of a 1-, 4- or 8-bit file: it lies between the headers and the pixels.
CodecOutcome ReadColorTableExtent(const RawFields& f, BmpHeader& header) {
    if (header.bitsPerPixel > 8) {
        return {};  // a table in a 16-, 24- or 32-bit file only suggests colours; it is not used
    }
    const std::uint64_t maxEntries = std::uint64_t{1} << header.bitsPerPixel;
    // Unsigned, so the caller must already have refused a pixel offset below the table offset.
    const std::uint64_t room = header.pixelOffset - header.colorTableOffset;
    const auto entryBytes = static_cast<std::uint64_t>(header.colorEntryBytes);
    std::uint64_t count = 0;
    // With a 12-byte header and pixels at byte 170, the room is 170 - 26 = 144 bytes, which at 3
    // bytes an entry gives 48 colours.
    if (f.colorsUsed == 0) {
        // The full table, or as much of it as lies before the pixels (OS/2 1.x files give no count).
        count = std::min(maxEntries, room / entryBytes);
    } else if (f.colorsUsed > 256) {
        return Failure(OutcomeKind::Damaged, "damaged: a colour table of " + std::to_string(f.colorsUsed) +
                                                 " entries, more than 256");
    } else {
        // A count larger than the depth can index is cut, not refused: a 4-bit file that states
        // 200 colours gets 16, and only those 16 have to fit before the pixels.
        count = std::min<std::uint64_t>(maxEntries, f.colorsUsed);
        if (count * entryBytes > room) {
            return Failure(OutcomeKind::Damaged, "damaged: the colour table of " + std::to_string(count) +
                                                     " entries runs into the pixels");
        }
    }
    // Reached with 0 only when no count was stated and less than one entry fits before the pixels.
    if (count == 0) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: no colour table for " + std::to_string(header.bitsPerPixel) + "-bit pixels");
    }
    // Now between 1 and 2 to the power of the depth, so at most 256, the size of the array the
    // decoder fills from it. The decoder also checks the picture's indices against this count.
    header.colorCount = static_cast<int>(count);
    return {};
}

}  // namespace

bool HasBmpSignature(std::span<const std::uint8_t> head) {
    if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') {
        return false;
    }
    // Too short to tell: the decoder says the file ends early. Otherwise the info header size keeps a text
    // that happens to start with "BM" from being taken for a picture.
    constexpr std::size_t kSizeEnd = kInfoOffset + 4;
    // The unsigned subtraction tests both ends at once: sizes below 12 wrap to huge values, so 12
    // to 4107 pass. Four characters of ordinary text read as a number far above that; four spaces
    // alone give 0x20202020.
    return head.size() < kSizeEnd || LoadLittleEndian32(head.data() + kInfoOffset) - kOs2CoreHeader < 4096;
}

// For a file held in memory as a whole, where the span's length is the file's length.
CodecOutcome ReadBmpHeader(std::span<const std::uint8_t> file, BmpHeader& header) {
    return ReadBmpHeader(file, file.size(), header);
}

// `file` may be just the start of the file, while fileBytes is the length of all of it. Reads are
// checked against the span, and only the pixel offset is compared with fileBytes. JudgeBmpHead
// passes UINT64_MAX when it has only a part, which lets that comparison pass.
CodecOutcome ReadBmpHeader(std::span<const std::uint8_t> file, std::uint64_t fileBytes, BmpHeader& header) {
    // Clears what an earlier use left, since several fields are set only on some paths.
    header = BmpHeader{};
    if (file.size() < kInfoOffset + 4) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends in its header");
    }
    header.declaredFileBytes = LoadLittleEndian32(file.data() + 2);
    const std::uint32_t pixelOffset = LoadLittleEndian32(file.data() + 10);
    const std::uint32_t infoSize = LoadLittleEndian32(file.data() + kInfoOffset);
    if (!IsInfoHeaderSize(infoSize)) {
        return Failure(OutcomeKind::Damaged, "damaged: an info header of " + std::to_string(infoSize) +
                                                 " bytes, which no BMP version has");
    }
    // From here on the fields inside the info header can be read without further length checks.
    if (file.size() < kInfoOffset + infoSize) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends in its header");
    }
    const RawFields f = ReadRawFields(file.data() + kInfoOffset, infoSize);
    // These three sizes change the meaning of compression codes 3 and 4.
    const bool os2 = infoSize == kOs2CoreHeader || infoSize == kOs2ShortHeader || infoSize == kOs2LongHeader;

    if (f.planes != 1) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: " + std::to_string(f.planes) + " colour planes, not 1");
    }
    if (f.width <= 0) {
        return Failure(OutcomeKind::Damaged, "damaged: a width of " + std::to_string(f.width) + " pixels");
    }
    // The smallest 32-bit value is refused because its magnitude, 2147483648, does not fit the
    // 32-bit height stored below.
    if (f.height == 0 || f.height == std::numeric_limits<std::int32_t>::min()) {
        return Failure(OutcomeKind::Damaged, "damaged: a height of " + std::to_string(f.height) + " rows");
    }
    if (CodecOutcome bits = CheckBitsPerPixel(f); !bits.Ok()) {
        return bits;
    }
    header.width = static_cast<std::int32_t>(f.width);
    header.height = static_cast<std::int32_t>(f.height < 0 ? -f.height : f.height);
    header.topDown = f.height < 0;
    header.bitsPerPixel = static_cast<int>(f.bits);
    if (CodecOutcome storage = ReadStorage(f, os2, header); !storage.Ok()) {
        return storage;
    }
    if (header.topDown && (header.storage == BmpStorage::kRle8 || header.storage == BmpStorage::kRle4)) {
        return Failure(OutcomeKind::Damaged, "damaged: compressed rows stored top-down");
    }
    // Densities that are zero or negative are ignored. Otherwise 2835 against 2 is refused, as
    // 2835 exceeds 2000, while 2835 against 3 passes. The 64-bit product can't overflow.
    if (f.xDensity > 0 && f.yDensity > 0 &&
        std::max(f.xDensity, f.yDensity) > kMaxDensityRatio * std::min(f.xDensity, f.yDensity)) {
        return Failure(OutcomeKind::Damaged, "damaged: pixel densities of " + std::to_string(f.xDensity) +
                                                 " and " + std::to_string(f.yDensity) +
                                                 " per metre across and down");
    }

    header.colorTableOffset = kInfoOffset + infoSize;
    header.colorEntryBytes = infoSize == kOs2CoreHeader ? 3 : 4;
    // The table offset is passed by reference and may be moved past the masks, so it has to be set
    // before this call and used only after it.
    if (CodecOutcome masks = ReadMasks(file, f, header, header.colorTableOffset); !masks.Ok()) {
        return masks;
    }
    // An offset of 0 is written by some programs for pixels right after the colour table.
    if (pixelOffset == 0) {
        // An 8-bit file with a 40-byte header and no stated count gets 54 + 256 * 4 = 1078. A
        // count above 256 is replaced by the full table here, and ReadColorTableExtent then
        // refuses the file.
        const std::uint64_t tableBytes =
            header.bitsPerPixel <= 8
                ? (f.colorsUsed != 0 && f.colorsUsed <= 256 ? f.colorsUsed : 1U << header.bitsPerPixel) *
                      static_cast<std::uint64_t>(header.colorEntryBytes)
                : 0;
        header.pixelOffset = header.colorTableOffset + tableBytes;
    } else {
        header.pixelOffset = pixelOffset;
    }
    // Equality is allowed: without a colour table the pixels may start right after the headers.
    if (header.pixelOffset < header.colorTableOffset) {
        return Failure(OutcomeKind::Damaged, "damaged: the pixels start inside the headers");
    }
    if (header.pixelOffset > fileBytes) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends before its pixels");
    }
    // Has to follow the two offset checks, because it subtracts the table offset from the pixel
    // offset.
    if (CodecOutcome table = ReadColorTableExtent(f, header); !table.Ok()) {
        return table;
    }
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes. The 64-bit arithmetic holds the product for the widest picture.
    header.storedRowBytes =
        (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.bitsPerPixel) + 31) /
        32 * 4;
    header.declaredPixelBytes = f.imageSize;
    return {};
}

// Call it after a successful ReadBmpHeader with the same fileBytes, which guarantees that the
// subtraction below can't wrap. Declared sizes of 0 pass both comparisons, so files that leave
// them empty are accepted.
CodecOutcome CheckBmpExtent(std::uint64_t fileBytes, BmpHeader& header) {
    if (header.declaredFileBytes > fileBytes) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends after " + std::to_string(fileBytes) +
                                                 " of the " + std::to_string(header.declaredFileBytes) +
                                                 " bytes its header gives");
    }
    const std::uint64_t available = fileBytes - header.pixelOffset;
    if (header.declaredPixelBytes > available) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends after " + std::to_string(available) +
                                                 " of the " + std::to_string(header.declaredPixelBytes) +
                                                 " bytes of pixels its header gives");
    }
    // The length of run-length codes doesn't follow from the picture's size, so the declared
    // length is taken, or everything up to the file's end if none is given.
    if (header.storage == BmpStorage::kRle8 || header.storage == BmpStorage::kRle4) {
        header.pixelBytes = header.declaredPixelBytes != 0 ? header.declaredPixelBytes : available;
        return {};
    }
    const auto rows = static_cast<std::uint64_t>(header.height);
    // The width is at least 1, so a row has at least 4 bytes and the divisor is never 0. The
    // quotient is also the number of complete rows that the message reports.
    if (available / header.storedRowBytes < rows) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends after " +
                                                 std::to_string(available / header.storedRowBytes) + " of " +
                                                 std::to_string(header.height) + " rows");
    }
    // The declared size is not used for uncompressed rows; this product is known to lie within the
    // file, so the decoder can take that range directly.
    header.pixelBytes = header.storedRowBytes * rows;
    return {};
}

}  // namespace bowmeter
