/*
 * Builds minimal JPEG and TIFF files in memory from a plan, so that a header can declare far more
 * than the data behind it fills. The JPEG path appends marker segments to one byte vector, and a
 * BitWriter adds each scan's entropy-coded bits to that same vector, so a scan must be finished
 * before the next marker is written. The TIFF path gathers its directory entries first, then
 * writes header, directory and zero filler in one pass. Numbers go out big-endian for JPEG and
 * little-endian for TIFF, as each header announces or requires.
 */
#include "tests/imagefiles/hostile_jpeg_tiff_files.h"

#include <array>

namespace bowmeter::testing {

namespace {

void Put16(HostileBytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The length field counts its own two bytes but not the marker's two: a body of 65 bytes gets the
// length 67.
void Marker(HostileBytes& out, std::uint8_t code, const HostileBytes& body) {
    out.push_back(0xFF);
    out.push_back(code);
    Put16(out, static_cast<unsigned>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

// A Huffman table of one symbol with the 1-bit code 0.
HostileBytes OneSymbolTable(std::uint8_t tableClass, std::uint8_t symbol) {
    HostileBytes body = {tableClass, 1};
    // The 1 before these is the count of 1-bit codes; the 15 zeros are the counts for lengths 2 to
    // 16.
    body.insert(body.end(), 15, 0);
    body.push_back(symbol);
    return body;
}

// Entropy-coded bits, most significant first, with a 0 stuffed after every 0xFF and the last byte padded
// with ones.
class BitWriter {
  public:
    explicit BitWriter(HostileBytes& out) : out_(out) {}
    void Put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((bits >> i) & 1));
            if (++used_ == 8) {
                Flush();
            }
        }
    }
    // Goes bit by bit to a byte boundary, then appends whole zero bytes past Flush, which works
    // because a zero byte needs no stuffing. With 3 bits used and 20 to come: 5 single bits, 1
    // whole byte, 7 bits left pending.
    void PutZeros(std::uint64_t count) {
        while (used_ != 0 && count > 0) {
            Put(0, 1);
            --count;
        }
        out_.insert(out_.end(), count / 8, 0);
        Put(0, static_cast<int>(count % 8));
    }
    void Finish() {
        while (used_ != 0) {
            Put(1, 1);
        }
    }

  private:
    void Flush() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) {
            out_.push_back(0);
        }
        byte_ = 0;
        used_ = 0;
    }
    HostileBytes& out_;
    std::uint8_t byte_ = 0;
    int used_ = 0;
};

}  // namespace

HostileBytes BuildJpeg(const JpegPlan& plan) {
    HostileBytes out = {0xFF, 0xD8};
    HostileBytes quantisation = {0};
    quantisation.insert(quantisation.end(), 64, 1);
    Marker(out, 0xDB, quantisation);
    HostileBytes frame = {static_cast<std::uint8_t>(plan.precision)};
    Put16(frame, plan.height);
    Put16(frame, plan.width);
    frame.push_back(static_cast<std::uint8_t>(plan.components));
    for (int c = 0; c < plan.components; ++c) {
        frame.insert(frame.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
    }
    const std::uint8_t sof = plan.progressive ? 0xC2 : (plan.precision == 8 ? 0xC0 : 0xC1);
    Marker(out, sof, frame);
    Marker(out, 0xC4, OneSymbolTable(0x00, 0x00));  // DC: difference 0
    // AC: an end-of-band run of 2^14 + 14 more bits (progressive), or the end of block (sequential).
    Marker(out, 0xC4, OneSymbolTable(0x10, plan.progressive ? 0xE0 : 0x00));
    // Partial blocks at the edges count as whole ones: 18900 pixels make 2363 blocks a side.
    const std::uint64_t blocks = ((plan.width + 7U) / 8) * ((plan.height + 7U) / 8);
    if (plan.dcScan) {
        HostileBytes scan = {static_cast<std::uint8_t>(plan.components)};
        for (int c = 0; c < plan.components; ++c) {
            scan.insert(scan.end(), {static_cast<std::uint8_t>(c + 1), 0x00});
        }
        scan.insert(scan.end(), {0, static_cast<std::uint8_t>(plan.progressive ? 0 : 63), 0});
        Marker(out, 0xDA, scan);
        BitWriter bits(out);
        // A progressive DC scan takes one bit a block, the code for difference 0; a sequential
        // scan takes a second one for the end of block.
        bits.PutZeros(blocks * static_cast<std::uint64_t>(plan.components) * (plan.progressive ? 1 : 2));
        bits.Finish();
    }
    for (int s = 0; s < plan.acScans; ++s) {
        Marker(out, 0xDA, {1, static_cast<std::uint8_t>(s % plan.components + 1), 0x00, 1, 63, 0});
        BitWriter bits(out);
        // The run is 2^14 + 16383 = 32767 blocks, so 16384 blocks need a single run; the last run
        // may reach past the last block.
        for (std::uint64_t covered = 0; covered < blocks; covered += 32767) {
            bits.Put(0x3FFF, 15);  // the code 0, then 14 ones: a run of 32767 blocks
        }
        bits.Finish();
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

HostileBytes BuildTiff(const TiffPlan& plan) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    const bool tiled = plan.tileWidth != 0;
    std::vector<Entry> entries = {{256, 4, plan.width},
                                  {257, 4, plan.height},
                                  {258, 3, plan.bitsPerSample},
                                  {259, 3, plan.compression},
                                  {262, 3, plan.samplesPerPixel == 4 ? 2U : 1U}};
    const bool alpha = plan.samplesPerPixel == 4;
    // Must agree with the entries pushed below, or the default offset misses the data: 9 entries
    // for a strip give 8 + 2 + 108 + 4 = 122, 11 for a tile give 146, and alpha adds 12.
    const std::uint32_t directoryEnd = 8 + 2 + 12 * ((tiled ? 11 : 9) + (alpha ? 1 : 0)) + 4;
    const std::uint32_t offset = plan.offset != 0 ? plan.offset : directoryEnd;
    if (tiled) {
        entries.insert(entries.end(), {{277, 3, plan.samplesPerPixel},
                                       {284, 3, 1},
                                       {322, 4, plan.tileWidth},
                                       {323, 4, plan.tileHeight},
                                       {324, 4, offset}});
        entries.push_back({325, 4, plan.byteCount});
    } else {
        // TIFF wants the tags in ascending order, which is why the strip offset stands before the
        // sample count here, while the tile tags follow it.
        entries.insert(entries.end(), {{273, 4, offset},
                                       {277, 3, plan.samplesPerPixel},
                                       {278, 4, plan.height},
                                       {279, 4, plan.byteCount}});
    }
    if (alpha) {
        entries.push_back({338, 3, 2});  // ExtraSamples: unassociated alpha
    }
    HostileBytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(entry.type, 2);
        put(1, 4);
        put(entry.value, 4);  // a SHORT sits in the first two bytes, little-endian
    }
    put(0, 4);
    // The filler depends on neither the offset nor the byte count in the directory, so both can
    // point past the end of the file.
    out.insert(out.end(), plan.stored, 0);
    return out;
}

}  // namespace bowmeter::testing
