#include "imagefiles/gif/gif_format_table.h"

#include <array>

namespace bowmeter {

namespace {

using enum GifColorTableSource;

// clang-format off
constexpr std::array kGifConversions = {
    //            local  global colour table depth  decoded as
    GifConversion{true,  true,  kLocal,      8},    // 8bppIndexed
    GifConversion{true,  false, kLocal,      8},    // 8bppIndexed
    GifConversion{false, true,  kGlobal,     8},    // 8bppIndexed
    GifConversion{false, false, kNone,       0},    // refused
};
// clang-format on

}  // namespace

const GifConversion& FindGifConversion(bool hasLocalTable, bool hasGlobalTable) {
    for (const GifConversion& row : kGifConversions) {
        if (row.hasLocalTable == hasLocalTable && row.hasGlobalTable == hasGlobalTable) {
            return row;
        }
    }
    return kGifConversions.back();
}

}  // namespace bowmeter
