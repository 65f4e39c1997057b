#pragma once
// The system's reason for a failed file operation, in the form the messages use: lower case, no period.

#include <string>

namespace bowmeter {

// "no such file" for ENOENT, otherwise strerror's text with its first letter in lower case
// ("permission denied", "is a directory", "no space left on device").
std::string SystemReason(int errorNumber);

}  // namespace bowmeter
