#include "pixel_memory.h"

#include <cstdlib>
#include <utility>

namespace bowmeter {

PixelMemory PixelMemory::Allocate(std::size_t bytes) noexcept {
    PixelMemory memory;
    if (bytes == 0) {
        return memory;
    }
    // calloc hands large blocks over as fresh zero pages, so the zero fill costs nothing up front.
    memory.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    memory.size_ = memory.data_ != nullptr ? bytes : 0;
    return memory;
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() noexcept {
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): pairs with the calloc above
    data_ = nullptr;
    size_ = 0;
}

}  // namespace bowmeter
