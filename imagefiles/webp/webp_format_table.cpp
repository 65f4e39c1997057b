#include "imagefiles/webp/webp_format_table.h"

#include <array>

namespace bowmeter {

namespace {

using enum WebPRoute;

// clang-format off
constexpr std::array kWebPConversions = {
    //             animated alpha  depth alpha  route          decoded as
    WebPConversion{false,   false, 24,   false, kDecodeInto},  // 24bppRGB
    WebPConversion{false,   true,  32,   true,  kDecodeInto},  // 32bppARGB
    WebPConversion{true,    false, 24,   false, kFirstFrame},  // 24bppRGB
    WebPConversion{true,    true,  32,   true,  kFirstFrame},  // 32bppARGB
};
// clang-format on

}  // namespace

const WebPConversion& FindWebPConversion(bool animated, bool alpha) {
    for (const WebPConversion& row : kWebPConversions) {
        if (row.animated == animated && row.alpha == alpha) {
            return row;
        }
    }
    return kWebPConversions[0];
}

}  // namespace bowmeter
