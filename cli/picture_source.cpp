#include "cli/picture_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "cli/shell_quote.h"
#include "plumbing/system_reason.h"

namespace bowmeter::cli {

namespace {

// Joins folder and name without doubling a "/" the user wrote.
std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// A problem with no picture: "PATH: what reason".
SourcedPicture Notice(const std::string& path, const std::string& what, int error) {
    SourcedPicture notice;
    notice.notice = ShownName(path) + ": " + what + SystemReason(error);
    return notice;
}

SourcedPicture Picture(const std::string& file, const std::string& belowFolder = "") {
    SourcedPicture picture;
    picture.file = file;
    picture.belowFolder = belowFolder;
    return picture;
}

SourcedPicture Refused(const std::string& file, const std::string& reason) {
    SourcedPicture picture;
    picture.file = file;
    picture.refused = reason;
    return picture;
}

}  // namespace

struct PictureSource::Folder {
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;  // readdir's d_type, where the file system gives it
    };
    std::string path;
    std::string below;  // its path below the walked operand; "" for the operand itself
    std::vector<Entry> entries;
    std::size_t next = 0;
};

PictureSource::PictureSource(std::vector<PictureInput> inputs, bool recursive,
                             bool (*isPictureName)(const std::string&))
    : inputs_(std::move(inputs)), recursive_(recursive), isPictureName_(isPictureName) {}

PictureSource::~PictureSource() {
    for (std::FILE* list : lists_) {
        if (list != nullptr && list != stdin) {
            (void)std::fclose(list);
        }
    }
    std::free(line_);  // NOLINT(cppcoreguidelines-no-malloc): getdelim's buffer
}

std::string PictureSource::Open() {
    lists_.assign(inputs_.size(), nullptr);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const PictureInput& input = inputs_[i];
        if (input.kind == InputKind::Picture) {
            continue;
        }
        if (input.name == kStandardStream) {
            lists_[i] = stdin;
            continue;
        }
        std::FILE* list = std::fopen(input.name.c_str(), "re");
        if (list == nullptr) {
            return Notice(input.name, "cannot read the file list: ", errno).notice;
        }
        lists_[i] = list;
        struct stat info {};
        if (::fstat(::fileno(list), &info) == 0 && S_ISDIR(info.st_mode)) {
            return Notice(input.name, "cannot read the file list: ", EISDIR).notice;
        }
    }
    return "";
}

std::optional<SourcedPicture> PictureSource::Next() {
    for (;;) {
        if (!walk_.empty()) {
            if (std::optional<SourcedPicture> found = NextFromWalk()) {
                return found;
            }
            continue;
        }
        if (list_ != nullptr) {
            if (std::optional<SourcedPicture> named = NextFromList()) {
                return named;
            }
            continue;
        }
        if (nextInput_ == inputs_.size()) {
            return std::nullopt;
        }
        const std::size_t i = nextInput_++;
        const PictureInput& input = inputs_[i];
        if (input.kind == InputKind::Picture) {
            if (std::optional<SourcedPicture> picture = Take(input.name, false)) {
                return picture;
            }
            continue;
        }
        list_ = lists_[i];
        delimiter_ = input.kind == InputKind::ListZero ? '\0' : '\n';
        listName_ = input.name;
    }
}

std::optional<SourcedPicture> PictureSource::NextFromList() {
    for (;;) {
        errno = 0;
        const ssize_t length = ::getdelim(&line_, &lineCapacity_, delimiter_, list_);
        if (length < 0) {
            const int error = errno;
            const bool failed = std::ferror(list_) != 0;
            list_ = nullptr;
            if (failed) {
                return Notice(listName_, "cannot read the file list on: ", error);
            }
            return std::nullopt;
        }
        std::string name(line_, static_cast<std::size_t>(length));
        if (!name.empty() && name.back() == delimiter_) {
            name.pop_back();
        }
        if (name.empty()) {
            continue;  // empty lines (and empty entries between NUL bytes) name nothing
        }
        std::optional<SourcedPicture> picture = Take(name, true);
        if (picture || !walk_.empty()) {
            return picture;  // none: the name was a folder, now walked in its place
        }
    }
}

std::optional<SourcedPicture> PictureSource::Take(const std::string& name, bool fromList) {
    if (fromList && name == kStandardStream) {
        // Standard input is a picture only as an operand; a file named "-" is given as "./-".
        return Refused(name, "standard input cannot be named in a file list");
    }
    if (fromList && name.find('\0') != std::string::npos) {
        return Refused(name, "a name in a file list holds a NUL byte");
    }
    struct stat info {};
    // A folder named on the command line or in a list is walked even through a symbolic link.
    if (recursive_ && name != kStandardStream && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return EnterFolder(name, "");
    }
    return Picture(name);
}

std::optional<SourcedPicture> PictureSource::EnterFolder(const std::string& path, const std::string& below) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return Notice(path, "cannot read the folder: ", errno);
    }
    auto walked = std::make_unique<Folder>();
    walked->path = path;
    walked->below = below;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            walked->entries.push_back({name, entry->d_type});
        }
    }
    const int error = errno;
    (void)::closedir(folder);
    if (error != 0) {
        return Notice(path, "cannot read the folder: ", error);
    }
    // By bytes, so that the order is the same on every system and in every locale.
    std::sort(walked->entries.begin(), walked->entries.end(),
              [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });
    walk_.push_back(std::move(walked));
    return std::nullopt;
}

std::optional<SourcedPicture> PictureSource::NextFromWalk() {
    while (!walk_.empty()) {
        Folder& folder = *walk_.back();
        if (folder.next == folder.entries.size()) {
            walk_.pop_back();
            continue;
        }
        const Folder::Entry& entry = folder.entries[folder.next++];
        const std::string path = InFolder(folder.path, entry.name);
        const std::string below = folder.below.empty() ? entry.name : folder.below + "/" + entry.name;
        unsigned char type = entry.type;
        struct stat info {};
        if (type == DT_UNKNOWN && ::lstat(path.c_str(), &info) == 0) {
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                   : S_ISLNK(info.st_mode) ? DT_LNK
                   : S_ISREG(info.st_mode) ? DT_REG
                                           : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (std::optional<SourcedPicture> notice = EnterFolder(path, below)) {
                return notice;
            }
            continue;
        }
        if (type == DT_LNK) {
            // A link to a folder is not followed, so a walk never loops; a link to a file is that file, and
            // a broken link to a picture's name is measured, to say it is broken.
            const bool resolved = ::stat(path.c_str(), &info) == 0;
            if (resolved && S_ISDIR(info.st_mode)) {
                continue;
            }
            type = !resolved || S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // FIFOs, sockets and devices are no picture files, whatever their names: reading one could wait
        // for ever.
        if (type == DT_REG && isPictureName_(entry.name)) {
            return Picture(path, below);
        }
        ++skipped_;
    }
    return std::nullopt;
}

}  // namespace bowmeter::cli
