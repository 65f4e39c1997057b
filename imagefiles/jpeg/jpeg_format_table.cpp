#include "imagefiles/jpeg/jpeg_format_table.h"

#include <array>

namespace bowmeter {

namespace {

using enum JpegColorSpace;
using enum JpegRoute;

// clang-format off
constexpr std::array kJpegConversions = {
    //             colour space components depth grey table route        decoded as
    JpegConversion{kGrey,       1,         8,    true,      kGreyRows},  // 8bppIndexed, grey colour table
    JpegConversion{kYCbCr,      3,         24,   false,     kBgrRows},   // 24bppRGB
    JpegConversion{kRgb,        3,         24,   false,     kBgrRows},   // 24bppRGB
    JpegConversion{kCmyk,       4,         24,   false,     kCmykToBgr}, // 24bppRGB
    JpegConversion{kYcck,       4,         24,   false,     kCmykToBgr}, // 24bppRGB
};
// clang-format on

}  // namespace

const JpegConversion* FindJpegConversion(JpegColorSpace colorSpace, int components) {
    for (const JpegConversion& row : kJpegConversions) {
        if (row.colorSpace == colorSpace && row.components == components) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace bowmeter
