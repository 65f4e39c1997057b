/*
 * Records the current folder in a failed result whose path names no folder.
 */
#include "imagefiles/file_result.h"

#include <system_error>

namespace bowmeter {

void NoteFolderOfBareName(FileResult& result, const std::filesystem::path& path) {
    if (result.Ok() || path.empty() || path.has_parent_path()) {
        return;
    }
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // A failed lookup leaves `folder` as it was.
    if (!error) {
        result.folder = current.string();
    }
}

}  // namespace bowmeter
