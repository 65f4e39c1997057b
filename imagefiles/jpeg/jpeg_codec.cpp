#include "imagefiles/jpeg/jpeg_codec.h"

#include <vector>

#include "imagefiles/jpeg/jpeg_decoder.h"
#include "imagefiles/jpeg/jpeg_encoder.h"

namespace bowmeter {

namespace {

// Every JPEG file starts with the start-of-image marker followed by the next marker's 0xFF.
bool HasJpegSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// How many markers the walk to the first scan header follows before it gives up: real files have a few
// dozen; a file of nothing but tiny segments is left to the decoder.
constexpr int kMaxMarkers = 100000;

// The file's start up to and with its first scan header, as libjpeg needs it to tell the picture's size
// and the coefficients' memory: the segments of metadata (APP1 to APP13, APP15, comments) left out, so
// that a file with megabytes of them ahead of its frame header costs a few kilobytes here. Read on in
// the file past the head as far as the header goes; empty when the markers are broken.
std::vector<std::uint8_t> HeaderSegments(const PlannedFile& file) {
    std::vector<std::uint8_t> kept{0xFF, 0xD8};
    std::uint64_t at = 2;
    for (int markers = 0; markers < kMaxMarkers; ++markers) {
        const std::vector<std::uint8_t> start = ReadPlannedBytes(file, at, 4);
        if (start.size() < 2 || start[0] != 0xFF) {
            return {};
        }
        const std::uint8_t marker = start[1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (start.size() < 4) {
            return {};
        }
        const std::size_t length = (std::size_t{start[2]} << 8) | start[3];
        if (length < 2) {
            return {};
        }
        const bool metadata = (marker >= 0xE1 && marker <= 0xED) || marker == 0xEF || marker == 0xFE;
        if (!metadata) {
            const std::vector<std::uint8_t> segment = ReadPlannedBytes(file, at, 2 + length);
            if (segment.size() < 2 + length) {
                return {};
            }
            kept.insert(kept.end(), segment.begin(), segment.end());
        }
        if (marker == 0xDA) {
            return kept;
        }
        at += 2 + length;
    }
    return {};
}

LoadPlan PlanJpegLoad(const PlannedFile& file, int /*threads*/) {
    return PlanJpegDecode(HeaderSegments(file), file.fileBytes);
}

// Saved at full-resolution chroma on one thread: libjpeg's rows of working space for three components
// (an MCU row of 8 rows each, and the colour conversion's), the row of BGR samples for the pictures that
// are converted, the output block of 1 MiB, the file writer's block of 1 MiB, and libjpeg's tables.
std::uint64_t PlanJpegSave(const DeclaredPicture& picture, int /*threads*/) {
    return std::uint64_t{128} * picture.width + (std::uint64_t{3} << 20);
}

}  // namespace

ImageCodec JpegCodec() {
    ImageCodec codec{"JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", &HasJpegSignature, &DecodeJpeg, &EncodeJpegFile};
    codec.planLoad = &PlanJpegLoad;
    codec.decodeFromFile = &DecodeJpegFromFile;
    codec.planSave = &PlanJpegSave;
    codec.judgeHead = &JudgeJpegHead;
    return codec;
}

}  // namespace bowmeter
