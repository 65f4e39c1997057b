#pragma once
// libtiff opened on a file held in memory (for reading) or on an open file descriptor (for writing), with
// its errors and warnings going to the handle instead of stderr: the first error message becomes the
// reason of a failed load or save; warnings are dropped.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imagefiles/codec_outcome.h"

namespace bowmeter {

// What libtiff said while one handle was open.
struct TiffMessages {
    std::string firstError;   // empty while no error was reported
    int systemError = 0;      // errno when the first error was reported (a failed write leaves it set)
    std::string latestError;  // the first error since the last ForgetLatest(); empty when none

    // Some decoders report damage and still return the strip; a read is checked by forgetting what was
    // said before it and looking whether anything was said during it.
    void ForgetLatest() { latestError.clear(); }
};

// The failure that libtiff's message `message` tells of, in the words of the reasons: "not supported: ..."
// for what the file may validly hold but libtiff does not read, "too large: ..." for a buffer beyond its
// limit, "damaged: ..." for the rest, with the sizes of a read past the file's end told as they are.
CodecOutcome TiffReadFailure(const std::string& message);

// Some of libtiff's decoders (CCITT's among them) report through the process-wide handler, which is
// given only the file's client data; while a file is open its messages are found from there.
void ForgetTiffClient(const void* client);

// The bytes of a file being read, and the read position in them.
struct TiffMemoryFile {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    ~TiffMemoryFile() { ForgetTiffClient(this); }
};

// An open file being read with pread, and the read position in it.
struct TiffDescriptorFile {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    ~TiffDescriptorFile() { ForgetTiffClient(this); }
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
