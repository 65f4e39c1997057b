#pragma once
// What a codec's decode or encode, or a load or save, gives back: the kind of failure, which callers act
// on (a script sorting damaged files from missing ones, the window choosing its words), and the reason a
// person reads (lower case, no final period). The reason stays the decoder's or the system's own words;
// the kind only sorts them.

#include <string>
#include <utility>

#include "imagefiles/file_result.h"

namespace bowmeter {

struct CodecOutcome {
    OutcomeKind kind = OutcomeKind::Ok;
    std::string reason;  // empty on success

    [[nodiscard]] bool Ok() const { return kind == OutcomeKind::Ok; }
    [[nodiscard]] HResult Code() const { return CodeOf(kind); }
};

// The one way to make a failed outcome: its kind and the reason as a person reads it ("damaged: ...",
// "too large: ...", "out of memory", the system's own reason).
inline CodecOutcome Failure(OutcomeKind kind, std::string reason) {
    return CodecOutcome{kind, std::move(reason)};
}

}  // namespace bowmeter
