/*
 * Serves ranges of a file from memory or through one refillable buffer. Read moves the buffer to
 * the requested offset when the range is not wholly inside it, while Peek fetches a few bytes into
 * its own small array and leaves the buffer alone. Both clip the range to size_ and record the
 * first errno.
 */
#include "plumbing/piece_reader.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "plumbing/positional_read.h"

namespace bowmeter {

PieceReader::PieceReader(std::span<const std::uint8_t> bytes) : memory_(bytes), size_(bytes.size()) {}

PieceReader::PieceReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

std::span<const std::uint8_t> PieceReader::Read(std::uint64_t offset, std::size_t length) {
    if (offset >= size_) {
        return {};
    }
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    if (InMemory()) {
        return memory_.subspan(static_cast<std::size_t>(offset), length);
    }
    // The whole range must be held, not just its start: with bytes 0 to 1048575 buffered, 100
    // bytes at 1048500 end at 1048600 and cause a refill from 1048500.
    if (offset < bufferStart_ || offset - bufferStart_ + length > buffered_) {
        // The buffer is refilled from `offset` on: a walk forward reads each byte of the file once.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, kPieceBytes), size_ - offset));
        if (want > capacity_) {
            buffer_.reset(new (std::nothrow) std::uint8_t[want]);
            // A capacity of 0 after a failed allocation makes the next refill try to allocate
            // again.
            capacity_ = buffer_ ? want : 0;
            if (!buffer_) {
                errorNumber_ = errorNumber_ != 0 ? errorNumber_ : ENOMEM;
                buffered_ = 0;
                return {};
            }
        }
        const PositionalRead read = ReadAt(fd_, offset, buffer_.get(), want);
        if (read.errorNumber != 0 && errorNumber_ == 0) {
            errorNumber_ = read.errorNumber;
        }
        bufferStart_ = offset;
        buffered_ = read.bytes;
    }
    const auto at = static_cast<std::size_t>(offset - bufferStart_);
    // After a refill `at` is 0 and buffered_ may be less than length if the read came back short,
    // so the span is cut to what arrived.
    return {buffer_.get() + at, std::min(length, buffered_ - at)};
}

std::span<const std::uint8_t> PieceReader::Peek(std::uint64_t offset, std::size_t length) {
    length = std::min(length, kPeekBytes);
    // These cases go to Read because it can answer them without refilling the buffer.
    if (InMemory() || offset >= size_ ||
        (offset >= bufferStart_ &&
         offset - bufferStart_ + std::min<std::uint64_t>(length, size_ - offset) <= buffered_)) {
        return Read(offset, length);
    }
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    const PositionalRead read = ReadAt(fd_, offset, peeked_.data(), length);
    if (read.errorNumber != 0 && errorNumber_ == 0) {
        errorNumber_ = read.errorNumber;
    }
    return {peeked_.data(), read.bytes};
}

}  // namespace bowmeter
