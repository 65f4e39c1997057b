// bowmeter-make-arc-png KIND MP OUTPUT.png: writes a generated arc picture as a PNG file, for end-to-end
// timings of the command-line tool and the decoders. KIND is rgb (24 bits), rgba (32 bits with alpha) or
// palette (8 bits with a grey colour table); MP is 3, 24 or 108 megapixels.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/pictures/arc_picture.h"
#include "imagefiles/image_files.h"

namespace {

int Usage() {
    (void)std::fputs("usage: bowmeter-make-arc-png rgb|rgba|palette 3|24|108 OUTPUT.png\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Usage();
    }
    const std::string_view kind = argv[1];
    const std::string_view megapixels = argv[2];
    int depth = 0;
    if (kind == "rgb") {
        depth = 24;
    } else if (kind == "rgba") {
        depth = 32;
    } else if (kind == "palette") {
        depth = 8;
    } else {
        return Usage();
    }
    if (megapixels != "3" && megapixels != "24" && megapixels != "108") {
        return Usage();
    }
    const bowmeter::ArcPictureSpec spec =
        bowmeter::ArcPictureOfMegapixels(std::atoi(argv[2]), depth, /*withAlpha=*/depth == 32);
    bowmeter::WorkingImage picture;
    if (!bowmeter::MakeArcPicture(spec, picture)) {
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
