#include "threads/band_handover.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace bowmeter {
namespace {

// Band i: `BandSize(i)` bytes (odd sizes, so that the copies start and end anywhere in a cache line),
// each byte a function of the band and its place.
std::size_t BandSize(std::size_t band) { return 1 + (band * 7919) % 3001; }
std::uint8_t BandByte(std::size_t band, std::size_t at) {
    return static_cast<std::uint8_t>(band * 31 + at * 7);
}

TEST(BandHandover, HandsEveryBandOverInOrderWithItsBytes) {
    constexpr std::size_t kBands = 2000;  // many times round the ring of slots
    BandHandover handover(3, 3001);
    ASSERT_TRUE(handover.Ready());
    std::thread maker([&] {
        for (std::size_t band = 0; band < kBands; ++band) {
            std::vector<std::uint8_t> bytes(BandSize(band));
            for (std::size_t at = 0; at < bytes.size(); ++at) {
                bytes[at] = BandByte(band, at);
            }
            // In two pieces of any size, as a band of several pieces comes.
            const std::span<const std::uint8_t> all(bytes);
            const std::size_t split = band % (bytes.size() + 1);
            if (!handover.Add(all.first(split)) || !handover.Add(all.subspan(split))) {
                ADD_FAILURE() << "refused band " << band;
                break;
            }
            handover.Publish();
        }
        handover.Close();
    });
    std::size_t received = 0;
    std::size_t wrongBytes = 0;
    for (std::span<const std::uint8_t> band = handover.Take(); !band.empty(); band = handover.Take()) {
        EXPECT_EQ(band.size(), BandSize(received)) << "band " << received;
        for (std::size_t at = 0; at < band.size(); ++at) {
            wrongBytes += band[at] != BandByte(received, at) ? 1 : 0;
        }
        handover.Release();
        ++received;
    }
    maker.join();
    EXPECT_EQ(received, kBands);
    EXPECT_EQ(wrongBytes, 0U);
}

TEST(BandHandover, BandsHandedOverBeforeTheCloseStillCome) {
    BandHandover handover(3, 16);
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(handover.Add(bytes));
    handover.Publish();
    ASSERT_TRUE(handover.Add(bytes));
    handover.Publish();
    handover.Close();
    EXPECT_EQ(handover.Take().size(), 3U);
    handover.Release();
    EXPECT_EQ(handover.Take().size(), 3U);
    handover.Release();
    EXPECT_TRUE(handover.Take().empty());
}

TEST(BandHandover, AMakerWaitingForASlotIsRefusedOnceTheUserStops) {
    BandHandover handover(2, 16);
    const std::uint8_t bytes[] = {1, 2, 3};
    std::thread maker([&] {
        std::size_t made = 0;
        while (handover.Add(bytes)) {  // the third band at the latest waits for a slot, until the stop
            handover.Publish();
            ++made;
        }
        EXPECT_GE(made, 1U);
        EXPECT_LE(made, 2U);
        handover.Close();
    });
    EXPECT_EQ(handover.Take().size(), 3U);  // the user looks at the first band and gives up
    handover.Stop();
    maker.join();
}

}  // namespace
}  // namespace bowmeter
