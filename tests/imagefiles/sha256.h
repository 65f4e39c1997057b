#pragma once
// SHA-256, enough to compare decoded pictures with the hashes in the conformance suite's manifest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bowmeter::testing {

class Sha256 {
  public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::uint8_t byte) { Update(std::span<const std::uint8_t>(&byte, 1)); }
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

  private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace bowmeter::testing
