#include "plumbing/system_reason.h"

#include <cerrno>
#include <cstring>

namespace bowmeter {

std::string SystemReason(int errorNumber) {
    if (errorNumber == ENOENT) {
        return "no such file";
    }
    // strerror_r in its GNU form returns a pointer that may or may not be the buffer; it never fails.
    char buffer[256] = {};
    std::string reason = strerror_r(errorNumber, buffer, sizeof buffer);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

}  // namespace bowmeter
