#pragma once
// The outcome of a load or save: a result code as the callers know them, and, on failure, a reason that a
// person understands. The window shows Message(); the command-line tool prints "bowmeter-cli: PATH: reason".

#include <cstdint>
#include <filesystem>
#include <string>

namespace bowmeter {

using HResult = std::int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005U);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000EU);

// Why a load, save, decode or encode failed, as far as a caller can act on it; the reason's words say the
// rest. Each kind's reasons as they read:
enum class OutcomeKind {
    Ok,
    Damaged,        // "damaged: ...": the file breaks its format's rules, or ends too early
    TooLarge,       // "too large: ...": the picture or the file is over a limit of this program or its format
    OutOfMemory,    // "out of memory"
    NotSupported,   // a valid picture of a kind this program does not read or write: "not supported: ...",
                    // "unsupported: ...", "a kind of BMP this program does not read: ...", "no encoder ..."
    NotAPicture,    // no decoder takes the file: "not a picture file this program reads (...)", "not a PNG
                    // file"
    System,         // the system's own reason for a failed open, read or write: "no such file",
                    // "permission denied", "cannot write: no space left on device"
    CannotEncode,   // the encoder's library refused the picture: "cannot encode: ..."
    NothingLoaded,  // a save with no picture: "nothing loaded yet"
    Internal,       // a fault of this program that no load or save turned into one of the above
};

// The result code that goes with a kind, as the callers know them.
constexpr HResult CodeOf(OutcomeKind kind) {
    return kind == OutcomeKind::Ok ? kSOk : kind == OutcomeKind::OutOfMemory ? kEOutOfMemory : kEFail;
}

struct FileResult {
    HResult code = kSOk;
    OutcomeKind kind = OutcomeKind::Ok;
    std::string action;  // "open" or "save"
    std::string path;    // the path as the caller gave it
    std::string reason;  // lower case, no final period: "no such file", "damaged: ...", ...
    // For a failure on a bare file name ("1.png"), the folder it was looked for or written in: the name
    // alone does not say where that was. Empty otherwise.
    std::string folder;

    [[nodiscard]] bool Ok() const { return code == kSOk; }
    // "Cannot open 1.png in /home/ana/scans: no such file", "Cannot open scans/1.png: no such file"; empty
    // on success.
    [[nodiscard]] std::string Message() const {
        if (Ok()) {
            return {};
        }
        return "Cannot " + action + " " + path + (folder.empty() ? "" : " in " + folder) + ": " + reason;
    }
};

// Fills in `folder` of a failure on `path` when that is a bare file name: the current folder, as the
// system resolved the name in it.
void NoteFolderOfBareName(FileResult& result, const std::filesystem::path& path);

}  // namespace bowmeter
