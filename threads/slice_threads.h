#pragma once
// Running the slices of one load on several threads.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace bowmeter {

// Runs slice(0), ..., slice(count - 1): slice 0 on the calling thread, the others on helper threads. A
// slice whose thread cannot be started runs on the calling thread instead. Returns when every slice is done.
template <class Slice>
void RunSlicesOnThreads(std::size_t count, const Slice& slice) {
    std::vector<std::thread> helpers;
    for (std::size_t index = 1; index < count; ++index) {
        try {
            helpers.emplace_back(slice, index);
        } catch (const std::system_error&) {
            slice(index);
        }
    }
    if (count > 0) {
        slice(0);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace bowmeter
