#pragma once
// A link from a page to a file beside it, as a relative URL: the page and the file may move together.

#include <string>

namespace bowmeter::cli {

// The URL of `target` (a path as given, relative to the working folder or absolute) from a page in
// `pageFolder` (absolute): the relative path with each byte other than letters, digits, "-._~" and "/"
// percent-encoded ("marked/a b.png" -> "marked/a%20b.png", "../x%23.png" for "../x#.png").
std::string RelativeLink(const std::string& pageFolder, const std::string& target);

}  // namespace bowmeter::cli
