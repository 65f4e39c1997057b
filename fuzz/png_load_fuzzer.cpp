// Fuzzes what the window does with a file: Load from bytes, then Grey and Process on whatever loaded, then
// Save. A load either fails with a reason or gives a picture; the saved picture loads back to the same
// colours (and alpha) pixel for pixel.
//
// Random mutations nearly always break a chunk CRC, which stops the load at once; so each input is also
// tried with every chunk CRC made right, and the damage inside the chunks reaches the decoders.

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "fuzz/png_chunk_repair.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_encoder.h"

namespace {

using bowmeter::WorkingImage;

// Small pictures keep each run fast and inside the sanitizers' memory.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{4} << 20;

[[noreturn]] void Fail(const char* what) {
    (void)std::fputs(what, stderr);
    (void)std::fputc('\n', stderr);
    std::abort();
}

// An in-memory file for the encoder to write into.
int MemoryFile() {
    static const int fd = memfd_create("png_load_fuzzer", 0);
    return fd;
}

std::vector<std::uint8_t> SaveToMemory(const WorkingImage& image) {
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        Fail("no memory file");
    }
    if (!bowmeter::EncodePngFile(image, fd).Ok()) {
        Fail("a loaded picture could not be encoded");
    }
    const off_t size = lseek(fd, 0, SEEK_CUR);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != size) {
        Fail("cannot read the memory file back");
    }
    return bytes;
}

void ExpectSamePicture(const WorkingImage& a, const WorkingImage& b) {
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

void LoadGreyProcessSave(std::span<const std::uint8_t> file) {
    bowmeter::LoadOptions options;
    options.maxPixelBytes = kMaxPixelBytes;
    WorkingImage image;
    const bowmeter::FileResult loaded = bowmeter::LoadImageFromMemory(image, file, "fuzz.png", options);
    if (!loaded.Ok()) {
        if (loaded.reason.empty() || !image.IsNull()) {
            Fail("a failed load gave no reason or changed the picture");
        }
        return;
    }
    if (image.IsNull()) {
        Fail("a load succeeded without a picture");
    }
    bowmeter::BinarizeImage(image);
    (void)bowmeter::MeasureArc(image);

    const std::vector<std::uint8_t> saved = SaveToMemory(image);
    WorkingImage reloaded;
    if (!bowmeter::LoadImageFromMemory(reloaded, saved, "saved.png", options).Ok()) {
        Fail("the saved picture does not load");
    }
    ExpectSamePicture(image, reloaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoadGreyProcessSave(std::span<const std::uint8_t>(data, size));
    std::vector<std::uint8_t> repaired(data, data + size);
    if (bowmeter::fuzzing::RepairChunkChecksums(repaired)) {
        LoadGreyProcessSave(repaired);
    }
    return 0;
}
