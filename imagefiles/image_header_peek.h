#pragma once
// What a picture file declares and what loading and saving it will cost in memory, learnt from its first
// bytes without decoding it, so that a program handling many pictures can plan its memory. The costs are
// the codecs' own plans (ImageCodec::planLoad and planSave).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "imagefiles/image_codec.h"

namespace bowmeter {

struct PeekedFile {
    std::uint64_t fileBytes = 0;
    std::optional<DeclaredPicture> picture;  // nullopt when the header does not tell (or no codec reads it)
    // The load's memory besides the picture's pixels, as its codec plans it; 0 for a file no codec reads,
    // whose load stops at its first bytes.
    std::uint64_t loadWorkingBytes = 0;
};

// Reads the start of the regular file at `path` (kHeaderPeekBytes, and further where its codec's header
// goes on) and plans its load on up to `threads` threads; nullopt for anything that is not a regular file
// that can be read (a pipe cannot be peeked at without taking its bytes from the loader).
std::optional<PeekedFile> PeekImageFile(const std::filesystem::path& path, int threads = 1);

// The memory that saving `picture` to `output` on up to `threads` threads takes besides the picture's
// pixels, as the encoder of the output's extension plans it; 0 when no encoder writes that name (the
// save fails before it encodes).
std::uint64_t SaveWorkingBytes(const std::filesystem::path& output, const DeclaredPicture& picture,
                               int threads);

}  // namespace bowmeter
