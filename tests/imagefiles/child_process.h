#pragma once
// Runs a piece of a test in a child process of its own, so that what it costs in memory can be measured
// and a failure to allocate cannot touch the test process.

#include <cstdint>
#include <functional>
#include <string>

namespace bowmeter::testing {

struct ChildOutcome {
    std::string text;                  // what the work returned
    std::uint64_t residentGrowth = 0;  // how far the child's peak resident memory rose during the work
    bool ended = false;                // the child ended normally
};

// Runs `work` in a forked child and returns its text and its peak memory.
ChildOutcome RunInChild(const std::function<std::string()>& work);

}  // namespace bowmeter::testing
