#pragma once
// The outcome of a load or save: a result code as the callers know them, and, on failure, a reason that a
// person understands. The window shows Message(); the command-line tool prints "bowmeter-cli: PATH: reason".

#include <cstdint>
#include <string>

namespace bowmeter {

using HResult = std::int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005U);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000EU);

struct FileResult {
    HResult code = kSOk;
    std::string action;  // "open" or "save"
    std::string path;    // the path as the caller gave it
    std::string reason;  // lower case, no final period: "no such file", "damaged: ...", ...

    [[nodiscard]] bool Ok() const { return code == kSOk; }
    // "Cannot open 1.png: no such file"; empty on success.
    [[nodiscard]] std::string Message() const {
        return Ok() ? std::string() : "Cannot " + action + " " + path + ": " + reason;
    }
};

}  // namespace bowmeter
