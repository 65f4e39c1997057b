#pragma once
// What the load fuzzers check on every input: a failed load names its reason and keeps the picture, a
// loaded picture goes through Grey and Process, and a saved picture loads back with the same pixels.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/image_files.h"

namespace bowmeter::fuzzing {

[[noreturn]] inline void Fail(const char* what) {
    (void)std::fputs(what, stderr);
    (void)std::fputc('\n', stderr);
    std::abort();
}

// Loads `file`, then runs Grey and Process on the picture; false when the load failed as it may.
inline bool LoadGreyProcess(std::span<const std::uint8_t> file, const CodecSettings& options,
                            WorkingImage& image) {
    const FileResult loaded = LoadImageFromMemory(image, file, "fuzz", options);
    if (!loaded.Ok()) {
        if (loaded.reason.empty() || !image.IsNull()) {
            Fail("a failed load gave no reason or changed the picture");
        }
        return false;
    }
    if (image.IsNull()) {
        Fail("a load succeeded without a picture");
    }
    BinarizeImage(image);
    (void)MeasureArc(image);
    return true;
}

// The file `encode(fd)` writes into an in-memory file; empty when the encoder refuses the picture, which
// it must do with a reason.
template <class Encode>
std::vector<std::uint8_t> SaveToMemory(Encode&& encode) {
    static const int fd = memfd_create("fuzz_save", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        Fail("no memory file");
    }
    if (const CodecOutcome outcome = encode(fd); !outcome.Ok()) {
        if (outcome.reason.empty()) {
            Fail("an encoder refused a picture without a reason");
        }
        return {};
    }
    // The end, not the current offset: an encoder may seek back to mend a header (TIFF does).
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != size) {
        Fail("cannot read the memory file back");
    }
    return bytes;
}

inline void ExpectSamePicture(const WorkingImage& a, const WorkingImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.HasAlpha() != b.HasAlpha()) {
        Fail("the saved picture loads with another size or alpha");
    }
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.GetPixel(x, y) != b.GetPixel(x, y) ||
                (a.HasAlpha() && a.Row(y)[4 * x + 3] != b.Row(y)[4 * x + 3])) {
                Fail("the saved picture loads with other pixels");
            }
        }
    }
}

}  // namespace bowmeter::fuzzing
