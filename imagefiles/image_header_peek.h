#pragma once
// What a picture file declares and what loading and saving it will cost in memory, learnt from its first
// bytes without decoding it, so that a program handling many pictures can plan its memory.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "imagefiles/image_codec.h"

namespace bowmeter {

struct PeekedFile {
    std::uint64_t fileBytes = 0;
    std::optional<DeclaredPicture> picture;  // nullopt when the header does not tell (or no codec reads it)
};

// Reads the first kHeaderPeekBytes of the regular file at `path`; nullopt for anything that is not a
// regular file that can be read (a pipe cannot be peeked at without taking its bytes from the loader).
std::optional<PeekedFile> PeekImageFile(const std::filesystem::path& path);

// The memory a load takes besides the picture's pixels: the whole file in memory, as much again for a
// copy of its compressed data (the fast PNG path reads it in place now, so for PNG that is room to spare),
// the decoder's bands.
std::uint64_t LoadWorkingBytes(std::uint64_t fileBytes);

// The memory a save takes besides the picture's pixels on `threads` threads: the bands in flight, each
// with its compressed copy, and each thread's compressor.
std::uint64_t SaveWorkingBytes(int threads);

}  // namespace bowmeter
