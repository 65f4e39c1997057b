/*
 * Ties a folder on disk and the process's current folder to object lifetimes. Constructors throw
 * on failure, while destructors discard errors, because an exception leaving a destructor would
 * end the test program.
 */
#include "tests/support/temporary_folder.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace bowmeter::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bowmeter-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Removing entries needs write and search permission on the folder, so these come back before
    // the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    // The old folder is stored before this switch, ready for the destructor to restore.
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace bowmeter::testing
