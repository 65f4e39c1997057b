// Differential fuzzer of the strict inflater against zlib's inflate, on raw zlib streams: for any stream
// either both take it and the inflater hands out exactly zlib's bytes, or both refuse it and what the
// inflater handed out before refusing is what zlib wrote there.
//
// An input that is a PNG file (the seeds are the PNG suite) gives its joined IDAT data, any other input is
// taken as a zlib stream as it is. Each stream is tried twice: as it is, and with its Adler-32 made right
// for what its deflate data inflates to, so that mutations of the deflate data are not all refused for
// their checksum alone. The pieces the inflater is asked for are 1, 7 or 4096 bytes, chosen by the input.
// Each stream is given whole and cut into parts (as a PNG file's IDAT chunks hold it), each part in memory
// of its own so that reading past a part's end shows; the lengths of the parts, empty and 1-byte ones
// among them, follow from a hash of the input.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "imagefiles/deflate/strict_inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Streams that inflate to more than this are skipped, so that each run stays quick.
constexpr std::size_t kMaxInflated = std::size_t{4} << 20;

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The IDAT data of a PNG file joined (chunk CRCs not looked at); the bytes themselves for anything else.
Bytes StreamOf(std::span<const std::uint8_t> input) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
    if (input.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), input.begin())) {
        return {input.begin(), input.end()};
    }
    Bytes stream;
    std::size_t at = 8;
    while (input.size() - at >= 12) {
        const std::uint32_t length = ReadU32(input.data() + at);
        if (length > input.size() - at - 12) {
            break;
        }
        if (std::memcmp(input.data() + at + 4, "IDAT", 4) == 0) {
            stream.insert(stream.end(), input.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          input.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += std::size_t{length} + 12;
    }
    return stream;
}

struct Inflated {
    Bytes bytes;
    bool accepted = false;  // the stream ended with its checksum right and nothing after it
    bool tooLarge = false;
    std::size_t deflateEnd = 0;  // with raw deflate: where the deflate data ended
};

// zlib's inflate of the whole stream; raw deflate data when `raw`.
Inflated InflateWithZlib(const Bytes& stream, bool raw) {
    Inflated out;
    z_stream z{};
    if ((raw ? inflateInit2(&z, -15) : inflateInit(&z)) != Z_OK) {
        std::abort();
    }
    Bytes input = stream;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(input.size());
    std::array<std::uint8_t, 1 << 16> buffer{};
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.bytes.insert(out.bytes.end(), buffer.begin(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() - z.avail_out));
        if (out.bytes.size() > kMaxInflated) {
            out.tooLarge = true;
            break;
        }
    }
    out.accepted = result == Z_STREAM_END && z.avail_in == 0;
    out.deflateEnd = result == Z_STREAM_END ? input.size() - z.avail_in : 0;
    inflateEnd(&z);
    return out;
}

[[noreturn]] void Fail(const char* what, bowmeter::InflateStatus status) {
    (void)std::fprintf(stderr, "inflate_fuzzer: %s (the inflater's status: %s)\n", what,
                       bowmeter::InflateStatusName(status));
    std::abort();
}

// The stream cut into parts of lengths drawn from `seed`: mostly short (0 to 15 bytes, so that symbols and
// the checksum straddle them), some of a few kilobytes, as IDAT chunks are.
std::vector<Bytes> CutIntoParts(const Bytes& stream, std::uint64_t seed) {
    std::vector<Bytes> parts;
    std::size_t at = 0;
    while (at < stream.size()) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const std::size_t length = (seed & 3) == 0 ? 1 + (seed >> 8) % 9000 : (seed >> 8) % 16;
        const std::size_t count = std::min(length, stream.size() - at);
        parts.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    }
    parts.emplace_back();  // an empty part at the end
    return parts;
}

// The inflater on the stream, given whole or cut into parts (seed != 0), against zlib's inflate.
void Compare(const Bytes& stream, std::size_t piece, std::uint64_t seed) {
    const Inflated zlib = InflateWithZlib(stream, false);
    if (zlib.tooLarge) {
        return;
    }
    const std::uint64_t expected = zlib.bytes.size();
    const std::vector<Bytes> parts = seed != 0 ? CutIntoParts(stream, seed) : std::vector<Bytes>{};
    std::vector<std::span<const std::uint8_t>> spans(parts.begin(), parts.end());
    if (seed == 0) {
        spans.emplace_back(stream);
    }
    bowmeter::StrictInflater inflater(spans, expected, piece);
    Bytes handedOut;
    bool refused = !inflater.Ready();
    while (!refused && handedOut.size() < expected) {
        const std::size_t want = std::min<std::uint64_t>(piece, expected - handedOut.size());
        const std::span<const std::uint8_t> got = inflater.Fill(want);
        if (got.size() < want) {
            refused = true;
            break;
        }
        handedOut.insert(handedOut.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want));
        inflater.Consume(want);
    }
    refused = refused || !inflater.Finish();
    if (!std::equal(handedOut.begin(), handedOut.end(), zlib.bytes.begin())) {
        Fail("the inflater handed out bytes that differ from zlib's", inflater.Status());
    }
    if (refused == zlib.accepted) {
        Fail(zlib.accepted ? "the inflater refuses a stream that zlib takes"
                           : "the inflater takes a stream that zlib refuses",
             inflater.Status());
    }
    if (refused && inflater.Status() == bowmeter::InflateStatus::kOk) {
        Fail("the inflater refused without a reason", inflater.Status());
    }
}

// The stream with its Adler-32 made right: zlib header, the deflate data as far as it goes, the checksum
// of what it inflates to. Empty when the deflate data never ends.
Bytes WithRightChecksum(const Bytes& stream) {
    if (stream.size() < 2) {
        return {};
    }
    const Bytes deflate(stream.begin() + 2, stream.end());
    const Inflated raw = InflateWithZlib(deflate, true);
    if (raw.tooLarge || raw.deflateEnd == 0) {
        return {};
    }
    Bytes repaired(stream.begin(), stream.begin() + 2 + static_cast<std::ptrdiff_t>(raw.deflateEnd));
    const auto adler =
        static_cast<std::uint32_t>(adler32(1, raw.bytes.data(), static_cast<uInt>(raw.bytes.size())));
    for (int shift = 24; shift >= 0; shift -= 8) {
        repaired.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return repaired;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::size_t, 3> kPieces = {1, 7, 4096};
    const std::size_t piece = kPieces[size % kPieces.size()];
    // FNV-1a of the input, never 0: the lengths of the parts.
    std::uint64_t seed = 14695981039346656037U;
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 1099511628211U;
    }
    seed |= 1;
    const Bytes stream = StreamOf({data, size});
    const Bytes repaired = WithRightChecksum(stream);
    for (const std::uint64_t cut : {std::uint64_t{0}, seed}) {
        Compare(stream, piece, cut);
        if (!repaired.empty() && repaired != stream) {
            Compare(repaired, piece, cut);
        }
    }
    return 0;
}
