#pragma once
// A quick walk over the chunk lengths and types of a PNG file (held in memory or read in pieces), made before
// any memory is given to the picture: how much compressed image data the file holds, whether the walk reached
// IEND, and which metadata chunks the decoders leave unread. It checks no CRC (except the header's) and
// judges nothing else: the decoders do that.
//
// Metadata chunks: tEXt, zTXt, iTXt, sPLT and eXIf are the ones that libspng keeps in memory, under a
// limit of 1000 chunks after which it fails the whole file. No picture reads them, so both decoding
// paths read the first kMaxReadMetadataChunks of them and skip the rest, and a file that carries
// thousands of text chunks loads like any other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plumbing/piece_reader.h"

namespace bowmeter {

inline constexpr int kMaxReadMetadataChunks = 64;

// True for the chunk types (four letters) counted against kMaxReadMetadataChunks.
bool IsMetadataChunk(std::string_view type);

struct PngSurveyHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
};

struct PngByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct PngChunkSurvey {
    // The IHDR fields when the file starts with the signature and an IHDR of 13 bytes and a correct CRC.
    std::optional<PngSurveyHeader> header;
    std::uint64_t idatBytes = 0;        // data bytes of the IDAT chunks, as far as the file holds them
    bool reachedEnd = false;            // the walk came to an IEND chunk
    std::uint32_t largestChunk = 0;     // the largest length of any chunk other than IDAT
    std::vector<PngByteRange> skipped;  // whole metadata chunks past the limit, in file order
};

PngChunkSurvey SurveyPngChunks(std::span<const std::uint8_t> file);
// The same for a file read a piece at a time: only the chunks' first 8 bytes are read.
PngChunkSurvey SurveyPngChunks(PieceReader& file);

// The inflated size of the image data of a PNG header: every row of every Adam7 pass (or of the whole
// picture) with its filter byte. nullopt when the header's bit depth or colour type does not exist.
std::optional<std::uint64_t> PngImageDataBytes(const PngSurveyHeader& header);

// The most bytes that `compressedBytes` of zlib data can inflate to. The densest deflate code spends two
// bits on a match of 258 bytes (a one-bit length code and a one-bit distance code), so no stream
// inflates to more than 1032 times its size; the small constant only makes the bound a round one.
std::uint64_t MaxInflatedBytes(std::uint64_t compressedBytes);

}  // namespace bowmeter
