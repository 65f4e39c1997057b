#pragma once
// Collects a file's bytes and writes them to an open file in large blocks, keeping the system's reason
// for a failed write. Every encoder writes through one. Every few megabytes the system is asked to start
// writing what it holds of the file to the disk, so that the flush to disk at the end of a save (fsync)
// waits for the last few megabytes only, not for the whole file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bowmeter {

class FileSink {
  public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBlockBytes); }

    // False once a write failed; ErrorNumber() then says why.
    bool Append(const std::uint8_t* bytes, std::size_t length);
    // Writes what is collected.
    bool Flush();
    [[nodiscard]] int ErrorNumber() const { return errorNumber_; }

  private:
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    static constexpr std::size_t kWritebackBytes = std::size_t{4} << 20;

    bool WriteAll(const std::uint8_t* bytes, std::size_t length);
    void StartWriteback();

    int fd_;
    int errorNumber_ = 0;
    std::uint64_t written_ = 0;        // bytes written to fd_
    std::uint64_t writebackFrom_ = 0;  // the first byte not yet sent on to the disk
    bool writeback_ = true;            // false where fd_ is no file (a pipe, a terminal)
    std::vector<std::uint8_t> buffer_;
};

}  // namespace bowmeter
