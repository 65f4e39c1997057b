#pragma once
// Whole files read and written in one call; each throws std::runtime_error when it cannot.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bowmeter::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path);
// The same bytes as a string, for output that is compared as text.
std::string ReadFileText(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace bowmeter::testing
