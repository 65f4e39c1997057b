// Fuzzes what the window does with a file: Load from bytes, then Grey and Process on whatever loaded, then
// Save. A load either fails with a reason or gives a picture; the saved picture loads back to the same
// colours (and alpha) pixel for pixel.
//
// Random mutations nearly always break a chunk CRC, which stops the load at once; so each input is also
// tried with every chunk CRC made right, and the damage inside the chunks reaches the decoders.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/png_chunk_repair.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_encoder.h"

namespace {

using bowmeter::WorkingImage;
using bowmeter::fuzzing::ExpectSamePicture;
using bowmeter::fuzzing::Fail;
using bowmeter::fuzzing::LoadGreyProcess;
using bowmeter::fuzzing::SaveToMemory;

// Small pictures keep each run fast and inside the sanitizers' memory.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{4} << 20;

void LoadGreyProcessSave(std::span<const std::uint8_t> file) {
    bowmeter::CodecSettings options;
    options.maxPixelBytes = kMaxPixelBytes;
    WorkingImage image;
    if (!LoadGreyProcess(file, options, image)) {
        return;
    }
    const std::vector<std::uint8_t> saved =
        SaveToMemory([&](int fd) { return bowmeter::EncodePngFile(image, fd); });
    WorkingImage reloaded;
    if (saved.empty()) {
        Fail("a loaded picture could not be encoded");
    }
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
