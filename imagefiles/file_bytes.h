#pragma once
// Reads a whole file into one buffer, so that decoders work on memory and never on a stream.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace bowmeter {

struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    int errorNumber = 0;    // errno of the failed system call; 0 when the read succeeded or was refused
    bool tooLarge = false;  // the file holds more than the limit allowed

    [[nodiscard]] bool Ok() const { return errorNumber == 0 && !tooLarge; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
};

// Reads the file at `path` (a regular file, a pipe or a device) up to `maxBytes`; a longer file is refused
// with tooLarge before more than maxBytes is read.
FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace bowmeter
