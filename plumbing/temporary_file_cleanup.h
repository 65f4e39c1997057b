#pragma once
// Temporary files that a signal must not leave behind. A writer registers the name of its temporary file
// for as long as the name exists; when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends the process, the handler
// removes every registered file and the process then dies by the same signal, as it would have without
// the handler (so a shell still sees 128 + the signal).

#include <string>

namespace bowmeter {

// Installs the handler for the four signals, except for a signal that was ignored when the program started
// (nohup, a shell's background job): that stays ignored. Safe to call more than once.
void RemoveTemporaryFilesOnSignals();

// One registered name. Register before the file is created, call Created() once it exists, and let the
// registration go (destructor or Release) only after the name is gone (renamed or unlinked). Without the
// handler installed, registering costs two atomic operations and changes nothing.
class TemporaryFileName {
  public:
    explicit TemporaryFileName(std::string path);
    TemporaryFileName(const TemporaryFileName&) = delete;
    TemporaryFileName& operator=(const TemporaryFileName&) = delete;
    ~TemporaryFileName() { Release(); }

    [[nodiscard]] const std::string& Path() const { return path_; }
    // The file now exists. If a signal is ending the process and its handler may have looked for the file
    // before it existed, removes the file itself and waits for the end; otherwise returns at once.
    void Created() const;
    // Ends the registration. If the handler is removing the file at that moment, waits for the end.
    void Release();

  private:
    std::string path_;
    int slot_ = -1;  // -1 when not registered (released, or no free slot)
};

}  // namespace bowmeter
