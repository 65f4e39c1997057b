#pragma once
// What a codec's decode or encode gives back: a result code as the callers know them and, on failure, a
// reason that a person understands (lower case, no final period).

#include <string>

#include "imagefiles/file_result.h"

namespace bowmeter {

struct DecodeOutcome {
    HResult code = kSOk;
    std::string reason;  // empty on success
    [[nodiscard]] bool Ok() const { return code == kSOk; }
};

struct EncodeOutcome {
    HResult code = kSOk;
    std::string reason;  // empty on success
    [[nodiscard]] bool Ok() const { return code == kSOk; }
};

}  // namespace bowmeter
