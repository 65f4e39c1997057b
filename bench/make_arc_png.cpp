// bowmeter-make-arc-png KIND SIZE OUTPUT.png: writes a generated arc picture as a PNG file, for end-to-end
// timings of the command-line tool and the decoders, and for the sample folder. KIND is rgb (24 bits), rgba
// (32 bits with alpha), palette (8 bits with a grey colour table) or photo (24 bits, the arc on a textured
// light background with sensor noise, photo_picture.h); SIZE is 3, 24 or 108 megapixels (the
// benchmarks' sizes) or WIDTHxHEIGHT in pixels (each from 16 to 65535).

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "bench/pictures/arc_picture.h"
#include "bench/pictures/photo_picture.h"
#include "imagefiles/image_files.h"

namespace {

int Usage() {
    (void)std::fputs("usage: bowmeter-make-arc-png rgb|rgba|palette|photo 3|24|108|WIDTHxHEIGHT OUTPUT.png\n",
                     stderr);
    return 2;
}

// One side of WIDTHxHEIGHT: digits only, 16 to 65535.
std::optional<int> Side(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 16 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// The picture for SIZE: a benchmark size by megapixels, or WIDTHxHEIGHT with the 3-megapixel picture's seed.
std::optional<bowmeter::ArcPictureSpec> SpecFor(std::string_view size, int depth) {
    if (size == "3" || size == "24" || size == "108") {
        return bowmeter::ArcPictureOfMegapixels(size == "3"    ? 3
                                                : size == "24" ? 24
                                                               : 108,
                                                depth,
                                                /*withAlpha=*/depth == 32);
    }
    const std::size_t cross = size.find('x');
    if (cross == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> width = Side(size.substr(0, cross));
    const std::optional<int> height = Side(size.substr(cross + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    bowmeter::ArcPictureSpec spec = bowmeter::ArcPictureOfMegapixels(3, depth, /*withAlpha=*/depth == 32);
    spec.width = *width;
    spec.height = *height;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Usage();
    }
    const std::string_view kind = argv[1];
    int depth = 0;
    if (kind == "rgb" || kind == "photo") {
        depth = 24;
    } else if (kind == "rgba") {
        depth = 32;
    } else if (kind == "palette") {
        depth = 8;
    } else {
        return Usage();
    }
    const std::optional<bowmeter::ArcPictureSpec> spec = SpecFor(argv[2], depth);
    if (!spec) {
        return Usage();
    }
    bowmeter::WorkingImage picture;
    const bool made = kind == "photo"
                          ? bowmeter::MakePhotoPicture(
                                bowmeter::PhotoPictureSpec{spec->width, spec->height, spec->seed}, picture)
                          : bowmeter::MakeArcPicture(*spec, picture);
    if (!made) {
        (void)std::fputs("bowmeter-make-arc-png: out of memory\n", stderr);
        return 1;
    }
    const bowmeter::FileResult saved = bowmeter::SaveImageFile(picture, argv[3]);
    if (!saved.Ok()) {
        (void)std::fprintf(stderr, "bowmeter-make-arc-png: %s: %s\n", argv[3], saved.reason.c_str());
        return 1;
    }
    return 0;
}
