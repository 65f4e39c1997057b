#include "cli/output_plan.h"

#include <sys/stat.h>

#include <algorithm>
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

// A relative path as --parents keeps it: its parts without "." and empty ones ("./a//b.png" is "a/b.png");
// none when a part is "..", which would leave the output folder or name one file by two paths.
std::optional<std::string> KeptPath(const std::string& file) {
    std::string kept;
    for (const fs::path& part : fs::path(file)) {
        if (part == "..") {
            return std::nullopt;
        }
        if (part.empty() || part == ".") {
            continue;
        }
        kept += (kept.empty() ? "" : "/") + part.string();
    }
    return kept;
}

}  // namespace

OutputPlan PlanOutputs(const std::vector<std::string>& pictures, const std::optional<std::string>& output) {
    std::vector<PlannedPicture> planned;
    planned.reserve(pictures.size());
    for (const std::string& picture : pictures) {
        planned.push_back({picture, ""});
    }
    return PlanOutputs(planned, output, false);
}

OutputPlan PlanOutputs(const std::vector<PlannedPicture>& pictures, const std::optional<std::string>& output,
                       bool parents) {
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
    const bool keepsPaths =
        parents || std::any_of(pictures.begin(), pictures.end(),
                               [](const PlannedPicture& picture) { return !picture.belowFolder.empty(); });
    const bool asFolder = pictures.size() > 1 || keepsPaths || path.ends_with('/') || IsExistingFolder(path);
    if (!asFolder) {
        if (!pictures.empty()) {
            plan.outputs.front() = path;
        }
        return plan;
    }

    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)) && !IsExistingFolder(path)) {
        plan.error = "cannot write several pictures into " + Quoted(path) + ": it exists and is not a folder";
        return plan;
    }
    plan.folder = path;

    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const PlannedPicture& picture : pictures) {
        if (const auto identity = FileIdentity(picture.file)) {
            inputs.insert(*identity);
        }
    }
    std::map<std::string, std::size_t> pictureOfName;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& file = pictures[i].file;
        const std::string name = fs::path(file).filename().string();
        if (name.empty() || name == "." || name == ".." || file == kStandardStream) {
            plan.error = "cannot name the output of " + Quoted(file) + ": it has no file name";
            return plan;
        }
        std::string kept = pictures[i].belowFolder.empty() ? name : pictures[i].belowFolder;
        if (parents) {
            if (fs::path(file).is_absolute()) {
                plan.error =
                    "cannot keep the path of " + Quoted(file) + " below " + Quoted(path) + ": it is absolute";
                return plan;
            }
            const std::optional<std::string> relative = KeptPath(file);
            if (!relative) {
                plan.error = "cannot keep the path of " + Quoted(file) + " below " + Quoted(path) +
                             ": it goes up with '..'";
                return plan;
            }
            kept = *relative;
        }
        const auto [first, isNew] = pictureOfName.emplace(kept, i);
        const std::string target = InFolder(path, kept);
        if (!isNew) {
            plan.error = Quoted(pictures[first->second].file) + " and " + Quoted(file) +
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

std::vector<std::string> OutputSubfolders(const OutputPlan& plan) {
    std::set<std::string> folders;
    if (!plan.folder.empty()) {
        for (const std::optional<std::string>& output : plan.outputs) {
            if (output) {
                folders.insert(fs::path(*output).parent_path().string());
            }
        }
    }
    return {folders.begin(), folders.end()};
}

}  // namespace bowmeter::cli
