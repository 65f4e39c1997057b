#pragma once
// A temporary folder for one test, and the current folder changed for one scope.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bowmeter::testing {

// A new empty folder, removed with everything in it when the object goes (even where a test took away
// its write permission).
class TemporaryFolder {
  public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The names of the files in the folder, sorted.
    [[nodiscard]] std::vector<std::string> FileNames() const;

  private:
    std::filesystem::path path_;
};

// Makes `folder` the current folder for one scope.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

  private:
    std::filesystem::path previous_;
};

}  // namespace bowmeter::testing
