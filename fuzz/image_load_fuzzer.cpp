// Fuzzes Load, Grey and Process over every format this program reads: the file's content picks the
// decoder, as Load does. A load either fails with a reason and leaves no picture, or gives one; Grey and
// Process then run on it. The result is saved with the encoder of the format it came from (which must
// succeed and load back at the same size) and as BMP, which keeps every depth: that file must load back
// to the same colours and alpha pixel for pixel.
//
// Mutations of a PNG file nearly always break a chunk CRC, which stops the load at once; such an input is
// also tried with its chunk CRCs made right, so that the damage inside the chunks reaches the decoders.

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "fuzz/png_chunk_repair.h"
#include "imagefiles/bmp/bmp_encoder.h"
#include "imagefiles/byte_order.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_signature.h"

namespace {

using bowmeter::WorkingImage;

// Small pictures keep each run fast and inside the sanitizers' memory.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{4} << 20;

[[noreturn]] void Fail(const char* what) {
    (void)std::fputs(what, stderr);
    (void)std::fputc('\n', stderr);
    std::abort();
}

// An in-memory file for the encoders to write into.
int MemoryFile() {
    static const int fd = memfd_create("image_load_fuzzer", 0);
    return fd;
}

// The file an encoder writes; empty when it refuses the picture, which it must do with a reason (WebP,
// for one, holds no side longer than 16383 pixels).
template <class Encode>
std::vector<std::uint8_t> SaveToMemory(Encode&& encode) {
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        Fail("no memory file");
    }
    if (const bowmeter::EncodeOutcome outcome = encode(fd); !outcome.Ok()) {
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
    const bowmeter::FileResult loaded = bowmeter::LoadImageFromMemory(image, file, "fuzz", options);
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

    // The format's own encoder: it writes every depth, and its file loads at the same size.
    const bowmeter::ImageCodec* codec =
        bowmeter::FindCodecForContent(file.first(std::min(file.size(), bowmeter::kSignatureBytes)));
    if (codec == nullptr) {
        Fail("a load succeeded with no codec for the content");
    }
    const std::vector<std::uint8_t> own = SaveToMemory([&](int fd) { return codec->encode(image, fd); });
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
