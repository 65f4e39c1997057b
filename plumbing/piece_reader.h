#pragma once
// The bytes of a file, either held in memory or read from an open file a piece at a time through one
// buffer of about a megabyte, so that a decoder that walks a large file from its start to its end needs
// that buffer instead of the whole file. Reads from the file are positional: the descriptor's own position
// is left where it is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace bowmeter {

class PieceReader {
  public:
    // A piece read from a file is at least this long (where the file holds that much), so that a walk in
    // small steps costs one system call a megabyte.
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    // The bytes `bytes`, which must stay as they are while the reader lives.
    explicit PieceReader(std::span<const std::uint8_t> bytes);
    // The open file `fd` of `size` bytes (as fstat said); the descriptor stays open and must outlive this.
    PieceReader(int fd, std::uint64_t size);

    [[nodiscard]] std::uint64_t Size() const { return size_; }
    [[nodiscard]] bool InMemory() const { return fd_ < 0; }
    // The open file read from; -1 for bytes in memory.
    [[nodiscard]] int Descriptor() const { return fd_; }

    // Up to `length` bytes at `offset`: fewer where the file ends first (or has become shorter since
    // its size was taken), none past its end or when the read fails. From memory they are the bytes as
    // they lie; from a file they are valid until the next call.
    std::span<const std::uint8_t> Read(std::uint64_t offset, std::size_t length);

    // The same for a few bytes (at most kPeekBytes) read by themselves where they are not in the buffer,
    // for a walk over headers far apart, which a refill of the whole piece would copy for nothing.
    static constexpr std::size_t kPeekBytes = 64;
    std::span<const std::uint8_t> Peek(std::uint64_t offset, std::size_t length);

    // The errno of the first read that failed; 0 while none did.
    [[nodiscard]] int ErrorNumber() const { return errorNumber_; }

  private:
    std::span<const std::uint8_t> memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::uint64_t bufferStart_ = 0;  // the file offset of buffer_[0]
    std::size_t buffered_ = 0;       // bytes of the file held from there on
    std::array<std::uint8_t, kPeekBytes> peeked_{};
    int errorNumber_ = 0;
};

}  // namespace bowmeter
