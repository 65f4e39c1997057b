#include "cli/report_target.h"
#include "cli/shell_quote.h"

#include <sys/stat.h>

namespace bowmeter::cli {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The file a path names (symbolic links followed, as a write through the name would be); none when it
// names no existing file.
std::optional<Identity> FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}

bool Same(const std::optional<Identity>& a, const std::optional<Identity>& b) {
    return a && b && a->device == b->device && a->inode == b->inode;
}

// A name with control characters is quoted for a shell instead, so that it cannot break the line.
std::string Quoted(const std::string& text) {
    return NeedsShellQuoting(text) ? ShownName(text) : "'" + text + "'";
}

}  // namespace

std::string RefusedReportTarget(const std::string& report, const std::vector<std::string>& pictures,
                                const std::vector<std::optional<std::string>>& outputs) {
    struct stat info {};
    if (::stat(report.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return "cannot write the report to " + Quoted(report) + ": it is a folder";
    }
    const std::optional<Identity> target = FileIdentity(report);
    for (const std::string& picture : pictures) {
        if (picture == report || Same(target, FileIdentity(picture))) {
            return "not writing the report " + Quoted(report) + " over an input picture";
        }
    }
    for (const std::optional<std::string>& output : outputs) {
        if (output && (*output == report || Same(target, FileIdentity(*output)))) {
            return "not writing the report " + Quoted(report) + " where a marked picture goes";
        }
    }
    return "";
}

}  // namespace bowmeter::cli
