/*
 * Opens libtiff handles over three kinds of file: bytes in memory, a descriptor read at explicit
 * positions, and a duplicated descriptor for writing. The two reading routes hand libtiff
 * callbacks that work on a struct the caller owns, whose position field stands in for a file
 * offset. Errors end up in the caller's TiffMessages, either through the handle's own handler or
 * through the process-wide one, which finds the messages in a locked map keyed by that struct's
 * address. A reader's entry stays in the map until ForgetTiffClient removes it, so that call has
 * to come before the messages go away. TiffReadFailure then sorts a kept message into an outcome
 * by its wording.
 */
#include "imagefiles/tiff/tiff_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "plumbing/positional_read.h"

namespace bowmeter {

namespace {

TiffMemoryFile& FileOf(thandle_t handle) { return *static_cast<TiffMemoryFile*>(handle); }

tmsize_t ReadMemory(thandle_t handle, void* out, tmsize_t size) {
    TiffMemoryFile& file = FileOf(handle);
    // The position is tested before the subtraction below because a seek may have left it past the
    // end, where the unsigned difference would wrap. With 100 bytes and the position at 90, a
    // request for 20 gives 10.
    if (size <= 0 || file.position >= file.bytes.size()) {
        return 0;
    }
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.bytes.size() - file.position);
    std::memcpy(out, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t /*handle*/, void* /*data*/, tmsize_t /*size*/) { return -1; }

// Any other `whence` counts from the start. Offsets are unsigned, so a step back arrives wrapped
// and the addition wraps it back: from 100, an offset of 2^64 - 10 gives 90.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    TiffMemoryFile& file = FileOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        base = file.bytes.size();
    }
    // Positions past the end are allowed, as for a file; reads there give nothing.
    file.position = base + offset;
    return file.position;
}

// Both reading routes use this: the bytes or the descriptor stay the caller's to release.
int CloseMemory(thandle_t /*handle*/) { return 0; }

toff_t SizeOfMemory(thandle_t handle) { return FileOf(handle).bytes.size(); }

// The file is already in memory: libtiff reads uncompressed strips straight from it.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
    TiffMemoryFile& file = FileOf(handle);
    *base = const_cast<std::uint8_t*>(
        file.bytes.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
    *size = file.bytes.size();
    // 1 tells libtiff that the mapping holds, so the bytes must stay in place as long as the
    // handle is open.
    return 1;
}

void UnmapMemory(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

TiffDescriptorFile& DescriptorOf(thandle_t handle) { return *static_cast<TiffDescriptorFile*>(handle); }

tmsize_t ReadDescriptor(thandle_t handle, void* out, tmsize_t size) {
    TiffDescriptorFile& file = DescriptorOf(handle);
    if (size <= 0) {
        return 0;
    }
    const PositionalRead read =
        ReadAt(file.fd, file.position, static_cast<std::uint8_t*>(out), static_cast<std::size_t>(size));
    // Advances by what was really read, so a short read leaves the position right after the last
    // byte received.
    file.position += read.bytes;
    return static_cast<tmsize_t>(read.bytes);
}

toff_t SeekDescriptor(thandle_t handle, toff_t offset, int whence) {
    TiffDescriptorFile& file = DescriptorOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        // The end is the size the caller put in the struct; the system is not asked.
        base = file.size;
    }
    file.position = base + offset;
    return file.position;
}

toff_t SizeOfDescriptor(thandle_t handle) { return DescriptorOf(handle).size; }

// 0 means no mapping, which sends libtiff through ReadDescriptor.
int NoMapping(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }

void Keep(TiffMessages& messages, int systemError, const char* format, va_list arguments);

// Returning 1 ends the report here; with 0 libtiff would pass the same error on to the
// process-wide handlers too.
int KeepFirstError(TIFF* /*tiff*/, void* userData, const char* /*module*/, const char* format,
                   va_list arguments) {
    Keep(*static_cast<TiffMessages*>(userData), errno, format, arguments);
    return 1;
}

std::mutex& ClientsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch this only with ClientsMutex held. The map owns neither the keys nor the messages.
std::unordered_map<const void*, TiffMessages*>& Clients() {
    static std::unordered_map<const void*, TiffMessages*> clients;
    return clients;
}

void RememberClient(const void* client, TiffMessages& messages) {
    const std::lock_guard lock(ClientsMutex());
    // Assignment replaces an entry left at a reused address, so errors go to the new messages.
    Clients()[client] = &messages;
}

void KeepGlobalError(thandle_t client, const char* /*module*/, const char* format, va_list arguments) {
    // Taken before the lock, which might change errno.
    const int systemError = errno;
    const std::lock_guard lock(ClientsMutex());
    if (const auto found = Clients().find(client); found != Clients().end()) {
        // Written under the lock, so ForgetTiffClient cannot return while a message is still being
        // stored.
        Keep(*found->second, systemError, format, arguments);
    }
}

// An empty string marks a free slot. The first error stays together with its errno, while a caller
// that clears latestError gets the next error there. Texts longer than 511 characters are cut.
void Keep(TiffMessages& messages, int systemError, const char* format, va_list arguments) {
    if (messages.firstError.empty() || messages.latestError.empty()) {
        char text[512];
        (void)std::vsnprintf(text, sizeof text, format, arguments);
        // Reasons start in lower case: "Can not read TIFF directory count" becomes "can not read ...".
        if (text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
            // A word that begins with two capitals, such as "LZW", does not get here and keeps its
            // case.
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        }
        // The substitute text keeps an empty message from leaving the slot looking free.
        const std::string said = text[0] != '\0' ? text : "libtiff reported an error";
        if (messages.firstError.empty()) {
            messages.firstError = said;
            messages.systemError = systemError;
        }
        if (messages.latestError.empty()) {
            messages.latestError = said;
        }
    }
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// "read error on strip 0; got 18446744069414584798 bytes, expected 4000000000": libtiff counts what a
// strip beyond the file's end got as the file's size less the strip's offset, which wraps round below 0.
std::optional<std::string> ReadPastTheEnd(const std::string& message) {
    const std::size_t got = message.find("; got ");
    const std::size_t expected = message.find(" bytes, expected ");
    if (!StartsWith(message, "read error ") || got == std::string::npos || expected == std::string::npos) {
        return std::nullopt;
    }
    // For "read error on strip 0; got ..." this is "on strip 0".
    const std::string where = message.substr(std::strlen("read error "), got - std::strlen("read error "));
    // 6 and, below, 17 are the lengths of the two markers searched for. Read as signed, the
    // wrapped 18446744069414584798 becomes -4294966818, which shows that the strip starts past the
    // end.
    const auto gotBytes = static_cast<std::int64_t>(std::strtoull(message.c_str() + got + 6, nullptr, 10));
    const std::uint64_t expectedBytes = std::strtoull(message.c_str() + expected + 17, nullptr, 10);
    if (gotBytes < 0) {
        return "damaged: the data " + where + " starts past the end of the file";
    }
    return "damaged: the data " + where + " needs " + std::to_string(expectedBytes) +
           " bytes, the file holds " + std::to_string(gotBytes);
}

}  // namespace

void ForgetTiffClient(const void* client) {
    const std::lock_guard lock(ClientsMutex());
    Clients().erase(client);
}

// The tests depend on libtiff's wording and run from the most specific to the general; a message
// that none of them recognises counts as damage.
CodecOutcome TiffReadFailure(const std::string& message) {
    if (std::optional<std::string> pastTheEnd = ReadPastTheEnd(message)) {
        return Failure(OutcomeKind::Damaged, std::move(*pastTheEnd));
    }
    // Two searches, because the limit's number stands between the phrases.
    if (message.find("is beyond the") != std::string::npos &&
        message.find("byte limit") != std::string::npos) {
        return Failure(OutcomeKind::TooLarge,
                       "too large: libtiff's buffers for the page exceed the memory limit");
    }
    const std::string& text = message;
    for (const std::string_view sorry : {"sorry, ", "Sorry, "}) {
        if (const std::size_t at = text.find(sorry); at != std::string::npos) {
            // Keeps only what follows the apology: "sorry, can not handle this" becomes "not
            // supported: can not handle this".
            return Failure(OutcomeKind::NotSupported, "not supported: " + text.substr(at + sorry.size()));
        }
    }
    if (text.find("is not implemented") != std::string::npos ||
        text.find("not configured") != std::string::npos) {
        return Failure(OutcomeKind::NotSupported, "not supported: " + text);
    }
    return Failure(OutcomeKind::Damaged, "damaged: " + text);
}

namespace {

int DropWarning(TIFF* /*tiff*/, void* /*userData*/, const char* /*module*/, const char* /*format*/,
                va_list /*arguments*/) {
    return 1;
}

// The process-wide handlers print to stderr; a few libtiff paths report through them before a handle
// exists, so they are silenced once. The handle's own handlers above carry the reasons.
void SilenceGlobalHandlers() {
    static std::once_flag once;
    // The handlers belong to the whole process, so threads opening files at the same time must set
    // them just once.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(&KeepGlobalError);
    });
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using Options = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// Null when the allocation fails, which each opener checks. The handle keeps the pointer to
// `messages`, so they must outlive it; the options themselves are needed only during the open.
Options MakeOptions(TiffMessages& messages) {
    SilenceGlobalHandlers();
    Options options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &KeepFirstError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &DropWarning, &messages);
    }
    return options;
}

}  // namespace

TiffHandle OpenTiffInMemory(TiffMemoryFile& file, TiffMessages& messages, std::uint64_t maxSingleAllocation) {
    const Options options = MakeOptions(messages);
    if (!options) {
        messages.firstError = "out of memory";
        return nullptr;
    }
    // The cap at 2^62 keeps the cast to the signed tmsize_t positive. libtiff takes 0 as no limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                           maxSingleAllocation, std::uint64_t{1} << 62)));
    // Registered before the open, since errors may be reported before a handle exists. The entry
    // remains when the open fails, so it has to be forgotten then too.
    RememberClient(&file, messages);
    return TiffHandle(TIFFClientOpenExt("picture", "r", &file, &ReadMemory, &RefuseWrite, &SeekMemory,
                                        &CloseMemory, &SizeOfMemory, &MapMemory, &UnmapMemory,
                                        options.get()));
}

TiffHandle OpenTiffOnDescriptor(TiffDescriptorFile& file, TiffMessages& messages,
                                std::uint64_t maxSingleAllocation) {
    const Options options = MakeOptions(messages);
    if (!options) {
        messages.firstError = "out of memory";
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                           maxSingleAllocation, std::uint64_t{1} << 62)));
    RememberClient(&file, messages);
    // The "m" in the mode turns off memory mapping, in line with NoMapping.
    return TiffHandle(TIFFClientOpenExt("picture", "rm", &file, &ReadDescriptor, &RefuseWrite,
                                        &SeekDescriptor, &CloseMemory, &SizeOfDescriptor, &NoMapping,
                                        &UnmapMemory, options.get()));
}

TiffHandle OpenTiffForWriting(int fd, bool big, TiffMessages& messages, int& dupError) {
    const Options options = MakeOptions(messages);
    if (!options) {
        messages.firstError = "out of memory";
        return nullptr;
    }
    // Closing the handle closes its descriptor, so libtiff gets a duplicate and the caller's `fd`
    // stays open.
    const int duplicate = ::dup(fd);
    if (duplicate < 0) {
        // Set only here, so a nonzero value tells the caller that the failure was not libtiff's.
        dupError = errno;
        return nullptr;
    }
    TIFF* tiff = TIFFFdOpenExt(duplicate, "picture", big ? "w8" : "w", options.get());
    // After a failed open no handle owns the duplicate, and it would leak if it were not closed
    // here.
    if (tiff == nullptr) {
        ::close(duplicate);
    }
    return TiffHandle(tiff);
}

}  // namespace bowmeter
