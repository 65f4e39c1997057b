#pragma once
// Which file a path names, so that two names of one file (a link, "./a.png" and "a.png") are seen as one.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace bowmeter::cli {

// The device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

// The file `path` names, symbolic links followed as a write through the name would follow them; none when
// it names no existing file.
inline std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace bowmeter::cli
