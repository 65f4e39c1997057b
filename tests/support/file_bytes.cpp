/*
 * Moves whole files between disk and memory in binary mode, so bytes pass unchanged. Both readers
 * share one template and differ only in the container they fill.
 */
#include "tests/support/file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bowmeter::testing {

namespace {

template <typename Container>
Container ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Stream buffer iterators skip no whitespace, unlike formatted input; an empty file gives an
    // empty container.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Bytes ReadFile(const std::filesystem::path& path) { return ReadWhole<Bytes>(path); }

std::string ReadFileText(const std::filesystem::path& path) { return ReadWhole<std::string>(path); }

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A failed open leaves the stream failed, so the one check after the write reports that too.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace bowmeter::testing
