#pragma once
// libtiff opened on a file held in memory (for reading) or on an open file descriptor (for writing), with
// its errors and warnings going to the handle instead of stderr: the first error message becomes the
// reason of a failed load or save; warnings are dropped.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace bowmeter {

// What libtiff said while one handle was open.
struct TiffMessages {
    std::string firstError;  // empty while no error was reported
};

// The bytes of a file being read, and the read position in them.
struct TiffMemoryFile {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
};

// An open file being read with pread, and the read position in it.
struct TiffDescriptorFile {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens `file` for reading; nullptr on failure, with the reason in `messages`. libtiff allocates no single
// block above `maxSingleAllocation` bytes. `file` and `messages` must outlive the handle.
TiffHandle OpenTiffInMemory(TiffMemoryFile& file, TiffMessages& messages, std::uint64_t maxSingleAllocation);

// Opens the file `file` for reading its tags (no mapping; reads go through pread); as above otherwise.
TiffHandle OpenTiffOnDescriptor(TiffDescriptorFile& file, TiffMessages& messages,
                                std::uint64_t maxSingleAllocation);

// Opens a duplicate of `fd` for writing a new file (BigTIFF when `big`); closing the handle closes only the
// duplicate. nullptr on failure (errno of dup() in `dupError`, else libtiff's reason in `messages`).
TiffHandle OpenTiffForWriting(int fd, bool big, TiffMessages& messages, int& dupError);

}  // namespace bowmeter
