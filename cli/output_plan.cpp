/*
 * Turns the -o operand and the pictures of a run into one target path per picture, or into a
 * refusal. The cases that need no folder return first; after that each picture's name below the
 * folder is worked out, compared with the names already taken and then with the identities of the
 * inputs. The file system is queried but not changed, so folders must be created from the plan
 * afterwards. A refusal returns at once and can leave outputs filled for earlier pictures, so
 * error has to be read before outputs.
 */
#include "cli/output_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "cli/cli_options.h"
#include "cli/file_identity.h"
#include "cli/shell_quote.h"

namespace bowmeter::cli {

namespace {

namespace fs = std::filesystem;

bool IsExistingFolder(const std::string& path) {
    std::error_code error;
    // The error_code overload gives false for a missing or unreadable path instead of throwing.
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
    // Expects a relative path: the root of an absolute one would come through as a part of its
    // own, so PlanOutputs refuses those first. A trailing "/" shows up as an empty last part.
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
    // symlink_status does not follow links, so a dangling link at PATH counts as existing and is
    // refused.
    if (fs::exists(fs::symlink_status(path, error)) && !IsExistingFolder(path)) {
        plan.error =
            "cannot write several pictures into " + QuotedName(path) + ": it exists and is not a folder";
        return plan;
    }
    plan.folder = path;

    // Gathered before the loop so that a target is also compared with inputs later in the list.
    std::set<FileIdentity> inputs;
    for (const PlannedPicture& picture : pictures) {
        if (const auto identity = IdentityOf(picture.file)) {
            inputs.insert(*identity);
        }
    }
    std::map<std::string, std::size_t> pictureOfName;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& file = pictures[i].file;
        const std::string name = fs::path(file).filename().string();
        // A path such as "a/" has an empty file name, while "-" would pass as an ordinary one and
        // needs its own test.
        if (name.empty() || name == "." || name == ".." || file == kStandardStream) {
            plan.error = "cannot name the output of " + QuotedName(file) + ": it has no file name";
            return plan;
        }
        std::string kept = pictures[i].belowFolder.empty() ? name : pictures[i].belowFolder;
        if (parents) {
            if (fs::path(file).is_absolute()) {
                plan.error = "cannot keep the path of " + QuotedName(file) + " below " + QuotedName(path) +
                             ": it is absolute";
                return plan;
            }
            const std::optional<std::string> relative = KeptPath(file);
            if (!relative) {
                plan.error = "cannot keep the path of " + QuotedName(file) + " below " + QuotedName(path) +
                             ": it goes up with '..'";
                return plan;
            }
            kept = *relative;
        }
        // emplace keeps the earlier entry: with a/x.png and b/x.png, both kept as x.png, the
        // second call gives isNew false and first->second 0, the index of the picture to name in
        // the message.
        const auto [first, isNew] = pictureOfName.emplace(kept, i);
        const std::string target = InFolder(path, kept);
        if (!isNew) {
            plan.error = QuotedName(pictures[first->second].file) + " and " + QuotedName(file) +
                         " would both be written to " + QuotedName(target);
            return plan;
        }
        if (const auto identity = IdentityOf(target); identity && inputs.contains(*identity)) {
            plan.error =
                "not writing " + QuotedName(target) + " over an input picture; choose another output folder";
            return plan;
        }
        plan.outputs[i] = target;
    }
    return plan;
}

std::vector<std::string> OutputSubfolders(const OutputPlan& plan) {
    // The set drops repeats and sorts: out/x.png and out/a/b/y.png give "out" and "out/a/b". The
    // level "out/a" is not listed, so it must be made along with the deeper folder.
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
