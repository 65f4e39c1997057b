#pragma once
// What a WebP file becomes in the working image: one table from what the file's headers say (a still or
// animated picture, with or without alpha) to the picture's depth, its alpha channel and the way the
// pixels arrive.
//
// The rule behind it is the one of every format: without alpha the picture is 24-bit RGB, which the
// bitmap holds as it is; with alpha it is 32 bits with straight (not premultiplied) alpha. Lossy (VP8)
// and lossless (VP8L) files follow the same rows.
//
// Decided choices the table encodes:
//  - libwebp decodes with its defaults (fancy upsampling of the lossy chroma), so the pixels are the same
//    on every machine;
//  - an animated file gives its first frame, as libwebp's animation decoder composes it on the canvas
//    (the canvas size; what the frame does not cover is transparent black, so shown as black without
//    alpha); a canvas that its first frame covers too little of is refused (frame_coverage.h), as
//    browsers and libwebp keep the declared canvas rather than shrinking it to the frame;
//  - the colour profile and EXIF and XMP chunks are not applied.

#include <cstdint>

namespace bowmeter {

// How the pixels reach the picture.
enum class WebPRoute : std::uint8_t {
    kDecodeInto,  // libwebp decodes straight into the picture's rows, BGR or BGRA
    kFirstFrame,  // the first frame decoded by itself into its rectangle of the picture, BGR or BGRA
};

struct WebPConversion {
    // What the file holds.
    bool animated;
    bool alpha;
    // What the picture becomes.
    int depth;
    bool hasAlpha;
    WebPRoute route;
};

const WebPConversion& FindWebPConversion(bool animated, bool alpha);

}  // namespace bowmeter
