/*
 * Forks, runs the work in the child and carries its result back to the parent over a pipe. The
 * message is the raw bytes of the memory growth followed by the text, and the closing of the pipe
 * marks its end.
 */
#include "tests/imagefiles/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace bowmeter::testing {

namespace {

std::uint64_t PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

void WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may take only part of the data, so the rest is offered again.
        const ssize_t written = ::write(fd, bytes, size);
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

ChildOutcome RunInChild(const std::function<std::string()>& work) {
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        ::close(pipe[0]);
        const std::uint64_t before = PeakResidentBytes();
        const std::string text = work();
        // The peak never falls, so the difference cannot go below zero.
        const std::uint64_t growth = PeakResidentBytes() - before;
        WriteAll(pipe[1], &growth, sizeof growth);
        WriteAll(pipe[1], text.data(), text.size());
        ::close(pipe[1]);
        ::_exit(0);  // no destructors or test-framework exit code in the child
    }
    ::close(pipe[1]);
    std::string received;
    std::array<char, 4096> buffer{};
    // read returns 0 only once no write end is open, the parent's own included. Draining comes
    // before waitpid, because a child with more text than the pipe holds blocks until it is read.
    for (ssize_t got = 0; (got = ::read(pipe[0], buffer.data(), buffer.size())) > 0;) {
        received.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildOutcome outcome;
    // Otherwise the text stays empty and the growth 0.
    outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && received.size() >= sizeof(std::uint64_t);
    if (outcome.ended) {
        std::memcpy(&outcome.residentGrowth, received.data(), sizeof outcome.residentGrowth);
        outcome.text = received.substr(sizeof(std::uint64_t));
    }
    return outcome;
}

}  // namespace bowmeter::testing
