#pragma once
// What a JPEG file becomes in the working image: one table from the colour space of the file (as libjpeg
// reads it from the frame header and the JFIF and Adobe markers) to the picture's depth, its colour table
// and the way the decoded rows arrive.
//
// The rule behind it is the one of every format: a layout that the bitmap holds as it is keeps its bits
// per pixel, so grey files become 8-bit indexed pictures with a grey colour table (as grey PNG files do)
// and colour files 24-bit pictures. CMYK and YCCK files, which no bitmap layout holds, become 24-bit RGB
// as well: the picture shows their colours, and JPEG has no alpha.
//
// Decided choices the table encodes:
//  - libjpeg decodes with its defaults, the accurate integer IDCT and fancy upsampling, so the pixels are
//    the same on every machine;
//  - CMYK and YCCK: YCCK is turned into CMYK by libjpeg; files with an Adobe marker store inverted inks
//    (255 = no ink), as Adobe's programs write them, and are inverted back; then each channel is
//    (255 - K) - round(C * (255 - K) / 255), C being cyan, magenta or yellow for red, green or blue;
//  - no EXIF orientation is applied and no colour profile: the pixels as stored.

#include <cstdint>

namespace bowmeter {

// The colour space of a file's samples.
enum class JpegColorSpace : std::uint8_t { kGrey, kYCbCr, kRgb, kCmyk, kYcck };

// How the decoded rows become the picture's rows.
enum class JpegRoute : std::uint8_t {
    kGreyRows,   // libjpeg writes grey samples straight into the 8-bit picture's rows
    kBgrRows,    // libjpeg writes blue, green, red straight into the 24-bit picture's rows
    kCmykToBgr,  // libjpeg gives CMYK rows, converted to blue, green, red
};

struct JpegConversion {
    JpegColorSpace colorSpace;
    int components;
    int depth;
    bool greyColorTable;  // the 8-bit grey ramp of GreyRamp(8)
    JpegRoute route;
};

// The row of the table for a file; nullptr for a colour space or component count that is not read.
const JpegConversion* FindJpegConversion(JpegColorSpace colorSpace, int components);

// One pixel of a CMYK row (libjpeg's order C, M, Y, K) as blue, green, red; `inverted` for Adobe files.
inline void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, bool inverted) {
    const int flip = inverted ? 255 : 0;
    const int notBlack = 255 - (cmyk[3] ^ flip);
    for (int channel = 0; channel < 3; ++channel) {
        const int ink = cmyk[channel] ^ flip;
        // round(ink * notBlack / 255) exactly, in integers.
        const int product = ink * notBlack + 128;
        const int scaled = ((product >> 8) + product) >> 8;
        bgr[2 - channel] = static_cast<std::uint8_t>(notBlack - scaled);
    }
}

}  // namespace bowmeter
