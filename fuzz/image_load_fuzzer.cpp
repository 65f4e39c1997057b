// Fuzzes Load, Grey and Process over every format this program reads: the file's content picks the
// decoder, as Load does. A load either fails with a reason and leaves no picture, or gives one; Grey and
// Process then run on it. The result is saved with the encoder of the format it came from (which must
// succeed and load back at the same size) and as BMP, which keeps every depth: that file must load back
// to the same colours and alpha pixel for pixel.
//
// Mutations of a PNG file nearly always break a chunk CRC, which stops the load at once; such an input is
// also tried with its chunk CRCs made right, so that the damage inside the chunks reaches the decoders.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/png_chunk_repair.h"
#include "imagefiles/bmp/bmp_encoder.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_signature.h"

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

    // The format's own encoder: it writes every depth, and its file loads at the same size.
    const bowmeter::ImageCodec* codec =
        bowmeter::FindCodecForContent(file.first(std::min(file.size(), bowmeter::kSignatureBytes)));
    if (codec == nullptr) {
        Fail("a load succeeded with no codec for the content");
    }
    const std::vector<std::uint8_t> own =
        SaveToMemory([&](int fd) { return codec->encode(image, fd, bowmeter::CodecSettings{}); });
    if (!own.empty()) {
        WorkingImage again;
        const bowmeter::FileResult back = bowmeter::LoadImageFromMemory(again, own, "saved", options);
        if (!back.Ok()) {
            (void)std::fprintf(stderr, "%s: %s\n", codec->formatName.data(), back.reason.c_str());
            Fail("the picture saved in its own format does not load back");
        }
        if (again.Width() != image.Width() || again.Height() != image.Height()) {
            Fail("the picture saved in its own format loads back at another size");
        }
    }
    // BMP keeps the depth, the colour table and alpha: every pixel comes back.
    const std::vector<std::uint8_t> bmp =
        SaveToMemory([&](int fd) { return bowmeter::EncodeBmpFile(image, fd); });
    WorkingImage reloaded;
    if (bmp.empty() || !bowmeter::LoadImageFromMemory(reloaded, bmp, "saved.bmp", options).Ok()) {
        Fail("the saved BMP does not load");
    }
    if (reloaded.Depth() != image.Depth()) {
        Fail("the saved BMP loads at another depth");
    }
    ExpectSamePicture(image, reloaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    LoadGreyProcessSave(input);
    if (bowmeter::HasPngSignature(input)) {
        std::vector<std::uint8_t> repaired(data, data + size);
        if (bowmeter::fuzzing::RepairChunkChecksums(repaired)) {
            LoadGreyProcessSave(repaired);
        }
    }
    return 0;
}
