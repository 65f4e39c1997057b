#pragma once
// The pictures of a run, one at a time in the order the command line gives them: PICTURE operands, the
// names in --files-from and --files0-from lists (read as the run goes, so a list of any length costs no
// memory), and with -r the picture files under folders. Every list is opened before anything is
// measured, so that a list that cannot be read stops the run before it starts.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace bowmeter::cli {

// One step of the source: a picture to measure or, when `notice` is set, none but a problem met on the way
// (a folder or a list that could not be read on) that makes the run fail.
struct SourcedPicture {
    std::string file;  // the path to read: as given, or a folder's path joined with the names below it
    // For a picture found by walking a folder operand: its path below that folder ("sampleA/001.png").
    std::string belowFolder;
    // Set for a name that is not measured at all, with the reason (it still gets a row, as a failure).
    std::string refused;
    // Set for a problem with no picture: "PATH: reason" for standard error.
    std::string notice;
};

class PictureSource {
  public:
    // `isPictureName` tells, by a file's name, whether a walk measures it.
    PictureSource(std::vector<PictureInput> inputs, bool recursive,
                  bool (*isPictureName)(const std::string&));
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;
    ~PictureSource();

    // Opens every list; "" when all could be opened, else "LIST: reason".
    std::string Open();

    // The next picture (or notice); none when every input is done.
    std::optional<SourcedPicture> Next();

    // The files a walk left out because their names are no picture's (or they are no regular files).
    [[nodiscard]] std::size_t Skipped() const { return skipped_; }

  private:
    struct Folder;  // a folder being walked: its path and its entries, sorted

    std::optional<SourcedPicture> NextFromWalk();
    std::optional<SourcedPicture> NextFromList();
    // A name from an operand or a list: a picture, or with -r a folder to walk (then none: Next goes on).
    std::optional<SourcedPicture> Take(const std::string& name, bool fromList);
    std::optional<SourcedPicture> EnterFolder(const std::string& path, const std::string& below);

    std::vector<PictureInput> inputs_;
    bool recursive_;
    bool (*isPictureName_)(const std::string&);
    std::vector<std::FILE*> lists_;  // per input: its open list, or nullptr
    std::size_t nextInput_ = 0;
    std::FILE* list_ = nullptr;  // the list being read
    char delimiter_ = '\n';
    std::string listName_;
    char* line_ = nullptr;  // getdelim's buffer, reused for every name
    std::size_t lineCapacity_ = 0;
    std::vector<std::unique_ptr<Folder>> walk_;  // the folders from the operand down to the one being read
    std::size_t skipped_ = 0;
};

}  // namespace bowmeter::cli
