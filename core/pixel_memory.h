#pragma once
// Owns the zero-filled pixel memory of one picture.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

class PixelMemory {
public:
    PixelMemory() = default;
    // Zero-filled memory of `bytes` bytes; an empty object when the memory cannot be had.
    static PixelMemory Allocate(std::size_t bytes) noexcept;

    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return data_ == nullptr; }

private:
    void Release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace bowmeter
