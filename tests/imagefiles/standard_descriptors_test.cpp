// Start-up with standard descriptors closed, in a child process: each closed one is /dev/null afterwards,
// so the next file opened gets a number above 2.

#include "plumbing/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/imagefiles/child_process.h"

namespace bowmeter {
namespace {

// Compares the device number, not the path, so a descriptor counts however it was opened; one
// still closed makes fstat fail and gives false. The S_ISCHR check comes first because st_rdev
// means something only for device files.
bool IsDevNull(int fd) {
    struct stat opened = {};
    struct stat null = {};
    return ::fstat(fd, &opened) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(opened.st_mode) &&
           opened.st_rdev == null.st_rdev;
}

TEST(StandardDescriptors, EachClosedOneBecomesDevNull) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        // The child only builds a text, and the parent compares it, since the child may have lost
        // its own standard output and error.
        const testing::ChildOutcome outcome = testing::RunInChild([&] {
            for (const int fd : closed) {
                ::close(fd);
            }
            if (!OpenNullOnClosedStandardDescriptors()) {
                return std::string("failed");
            }
            std::string seen;
            for (const int fd : closed) {
                seen += IsDevNull(fd) ? "null " : "other ";
            }
            // open returns the lowest free number, so a standard descriptor left closed would show
            // here as 0, 1 or 2, and a failed open as -1.
            const int next = ::open("/dev/null", O_RDONLY);
            seen += next > 2 ? "next above 2" : "next is " + std::to_string(next);
            return seen;
        });
        // For {0, 2} the whole text must be "null null next above 2".
        std::string expected;
        for (std::size_t i = 0; i < closed.size(); ++i) {
            expected += "null ";
        }
        EXPECT_EQ(outcome.text, expected + "next above 2") << closed.size() << " closed";
    }
}

}  // namespace
}  // namespace bowmeter
