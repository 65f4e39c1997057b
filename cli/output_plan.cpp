#include "cli/output_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "cli/cli_options.h"
#include "cli/shell_quote.h"

namespace bowmeter::cli {

namespace {

namespace fs = std::filesystem;

// A name with control characters is quoted for a shell instead, so that it cannot break the line.
std::string Quoted(const std::string& text) {
    return NeedsShellQuoting(text) ? ShownName(text) : "'" + text + "'";
}

// A file's identity (device and inode), so that two names of one file are seen as one; none when the
// path names no existing file. Symbolic links are followed, as a write through the name would be.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair{info.st_dev, info.st_ino};
}

bool IsExistingFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Joins folder and name without doubling a "/" the user wrote.
std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

OutputPlan PlanOutputs(const std::vector<std::string>& pictures, const std::optional<std::string>& output) {
    OutputPlan plan;
    plan.outputs.resize(pictures.size());
    if (!output) {
        return plan;
    }
    const std::string& path = *output;
    if (path == kStandardStream) {
        if (pictures.size() != 1) {
            plan.error = "cannot write several pictures to standard output";
            return plan;
        }
        plan.outputs.front() = path;
        return plan;
    }
    const bool asFolder = pictures.size() > 1 || path.ends_with('/') || IsExistingFolder(path);
    if (!asFolder) {
        plan.outputs.front() = path;
        return plan;
    }

    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)) && !IsExistingFolder(path)) {
        plan.error = "cannot write several pictures into " + Quoted(path) + ": it exists and is not a folder";
        return plan;
    }
    plan.folder = path;

    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const std::string& picture : pictures) {
        if (const auto identity = FileIdentity(picture)) {
            inputs.insert(*identity);
        }
    }
    std::map<std::string, std::size_t> pictureOfName;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string name = fs::path(pictures[i]).filename().string();
        if (name.empty() || name == "." || name == ".." || pictures[i] == kStandardStream) {
            plan.error = "cannot name the output of " + Quoted(pictures[i]) + ": it has no file name";
            return plan;
        }
        const auto [first, isNew] = pictureOfName.emplace(name, i);
        const std::string target = InFolder(path, name);
        if (!isNew) {
            plan.error = Quoted(pictures[first->second]) + " and " + Quoted(pictures[i]) +
                         " would both be written to " + Quoted(target);
            return plan;
        }
        if (const auto identity = FileIdentity(target); identity && inputs.contains(*identity)) {
            plan.error =
                "not writing " + Quoted(target) + " over an input picture; choose another output folder";
            return plan;
        }
        plan.outputs[i] = target;
    }
    return plan;
}

}  // namespace bowmeter::cli
