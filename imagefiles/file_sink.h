#pragma once
// Collects a file's bytes and writes them to an open file in large blocks, keeping the system's reason
// for a failed write. Every encoder writes through one.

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
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    bool WriteAll(const std::uint8_t* bytes, std::size_t length);

    int fd_;
    int errorNumber_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace bowmeter
