#pragma once
// Reads a whole file into one buffer, so that decoders work on memory and never on a stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imagefiles/codec_threads.h"

namespace bowmeter {

struct FreeDeleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }  // NOLINT(cppcoreguidelines-no-malloc)
};

struct FileBytes {
    std::unique_ptr<std::uint8_t, FreeDeleter> data;
    std::size_t size = 0;
    int errorNumber = 0;         // errno of the failed system call; 0 when the read succeeded or was refused
    bool tooLarge = false;       // the file holds more than the limit allowed
    bool notRecognised = false;  // the start check refused the file's first bytes

    [[nodiscard]] bool Ok() const { return errorNumber == 0 && !tooLarge && !notRecognised; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
};

// Looks at the first bytes of a file (`startBytes` of them, or all of a shorter file; `whole` when that is
// the whole file) before the rest is read or more memory than they need is taken: nullopt refuses the
// file. Otherwise the most bytes a pipe or device may bring, whose length nothing tells until it ends (a
// regular file's length is known, and checked against the limit before anything is read).
struct StartCheck {
    std::size_t startBytes = 0;
    std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t> start, bool whole)> judge;
};

// Reads the file at `path` (a regular file, a pipe or a device) up to `maxBytes`; a longer file is refused
// with tooLarge before more than maxBytes is read (for a pipe or device, more than the bound its start
// check gave), and a file whose start `check` refuses with notRecognised before more than its start is
// read. A pipe or device is read in pieces of at most 1 MiB
// into a buffer that grows without copying what it holds, so the memory follows what actually came. A large
// regular file is read in slices on up to `threads` threads.
FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes,
                        const StartCheck& check = {}, int threads = DefaultCodecThreads());

// The same for a descriptor already open (standard input), read from where it stands; it stays open.
FileBytes ReadDescriptorBytes(int fd, std::uint64_t maxBytes, const StartCheck& check = {},
                              int threads = DefaultCodecThreads());

}  // namespace bowmeter
