#pragma once
// Writing a block of bytes to an open file descriptor completely, for encoders whose library hands the
// file's bytes over in blocks or all at once.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

// Writes all `length` bytes, retrying short and interrupted writes; 0, or the errno of the failure.
int WriteAllToDescriptor(int fd, const std::uint8_t* bytes, std::size_t length);

}  // namespace bowmeter
