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

#include "threads/codec_threads.h"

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
    bool pastStreamBound = false;  // tooLarge because a pipe or device brought more than its start allowed

    [[nodiscard]] bool Ok() const { return errorNumber == 0 && !tooLarge && !notRecognised; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
};

// What the first bytes of a file allow: the most bytes the file may hold at all (a regular file longer than
// this is refused by its length, before more is read), and the most a pipe or device may bring, whose
// length nothing tells until it ends.
struct StartBounds {
    std::uint64_t fileBytes = UINT64_MAX;
    std::uint64_t streamBytes = UINT64_MAX;
};

// Looks at the first bytes of a file (`startBytes` of them, or all of a shorter file; `whole` when that is
// the whole file; `fileBytes` the length of a regular file, UINT64_MAX for a pipe or device) before the
// rest is read or more memory than they need is taken: nullopt refuses the file, otherwise its bounds.
struct StartCheck {
    std::size_t startBytes = 0;
    std::function<std::optional<StartBounds>(std::span<const std::uint8_t> start, bool whole,
                                             std::uint64_t fileBytes)>
        judge;
};

// Reads the file at `path` (a regular file, a pipe or a device) up to `maxBytes`; a longer file is refused
// with tooLarge before more than maxBytes is read (or more than the bounds its start check gave), and a file
// whose start `check` refuses with notRecognised before more than its start is read. A pipe or device is read
// in pieces of at most 1 MiB into a buffer that grows without copying what it holds, so the memory follows
// what actually came. A large regular file is read in slices on up to `threads` threads.
FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes,
                        const StartCheck& check = {}, int threads = DefaultCodecThreads());

// The same for a descriptor already open (standard input), read from where it stands; it stays open.
FileBytes ReadDescriptorBytes(int fd, std::uint64_t maxBytes, const StartCheck& check = {},
                              int threads = DefaultCodecThreads());

}  // namespace bowmeter
