// bowmeter-make-strip-photos [--set=small|full|hard|speed] [--only=CATEGORY] DIR: writes a set of generated
// photos of a bent strip (strip_photo.h) into DIR (created if missing) and their truth into DIR/truth.csv,
// one row per picture: file,category,bend,radius,chord,sagitta,arc_deg,tilt_deg,thickness,direction,
// start_x,start_y,end_x,end_y (radius empty for a straight strip). The full set is the default.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/pictures/strip_photo.h"
#include "imagefiles/image_files.h"

namespace {

constexpr const char* kProgram = "bowmeter-make-strip-photos";

int Usage() {
    (void)std::fprintf(stderr, "usage: %s [--set=small|full|hard|speed] [--only=CATEGORY] DIR\n", kProgram);
    return 2;
}

// One row of truth.csv; numbers with nine significant digits, enough for a bend to far below 0.1 %.
std::string TruthRow(const bowmeter::StripPhotoEntry& entry, const bowmeter::StripPhotoTruth& truth) {
    // A value that isn't finite becomes an empty field, which is how a straight strip gets its
    // empty radius if that is infinite. The longest text "%.9g" gives is far below 32 characters,
    // such as -1.23456789e-308 with 16.
    const auto number = [](double value) {
        if (!std::isfinite(value)) {
            return std::string();
        }
        char text[32];
        (void)std::snprintf(text, sizeof text, "%.9g", value);
        return std::string(text);
    };
    // The order here must match the header line that main writes. Nothing is quoted, so a comma in
    // a file or category name would shift the columns after it.
    return entry.file + "," + entry.category + "," + number(truth.bend) + "," + number(truth.radius) + "," +
           number(truth.chord) + "," + number(truth.sagitta) + "," + number(truth.arcDeg) + "," +
           number(truth.tiltDeg) + "," + number(truth.thickness) + "," + (truth.up ? "up" : "down") + "," +
           number(truth.startX) + "," + number(truth.startY) + "," + number(truth.endX) + "," +
           number(truth.endY) + "\n";
}

}  // namespace

// Exits with 2 for a bad command line and with 1 when the folder, a picture or truth.csv fails.
// The views below point into argv, which lives as long as main.
int main(int argc, char** argv) {
    std::string_view set = "full";
    std::string_view only;
    std::string_view folder;
    // Options and the folder may come in any order, and a repeated option overrides the earlier
    // one. An empty --only= counts as no filter, while an empty --set= is refused below.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--set=")) {
            set = argument.substr(6);
        } else if (argument.starts_with("--only=")) {
            only = argument.substr(7);
        } else if (argument.starts_with("-") || !folder.empty()) {
            return Usage();
        } else {
            folder = argument;
        }
    }
    if (folder.empty() || (set != "small" && set != "full" && set != "hard" && set != "speed")) {
        return Usage();
    }
    const std::vector<std::string>& categories = bowmeter::StripPhotoCategories();
    // Checked before anything is created on disk. A known category that the chosen set lacks still
    // passes: the run then writes a truth.csv with just its header.
    if (!only.empty() && std::find(categories.begin(), categories.end(), only) == categories.end()) {
        (void)std::fprintf(stderr, "%s: unknown category '%.*s'\n", kProgram, static_cast<int>(only.size()),
                           only.data());
        return 2;
    }

    std::vector<bowmeter::StripPhotoEntry> entries = set == "small"   ? bowmeter::SmallStripPhotoSet()
                                                     : set == "hard"  ? bowmeter::HardStripPhotoSet()
                                                     : set == "speed" ? bowmeter::SpeedStripPhotoSet()
                                                                      : bowmeter::FullStripPhotoSet();
    if (!only.empty()) {
        std::erase_if(entries,
                      [&](const bowmeter::StripPhotoEntry& entry) { return entry.category != only; });
    }
    const std::filesystem::path directory(folder);
    std::error_code error;
    // A folder that already exists makes this return false without an error, so the error code is
    // tested and not the result.
    std::filesystem::create_directories(directory, error);
    if (error) {
        (void)std::fprintf(stderr, "%s: %s: %s\n", kProgram, directory.c_str(), error.message().c_str());
        return 1;
    }

    // Each picture takes about 16 bytes per pixel while drawn (up to 400 MB at 24 megapixels): no more
    // than eight at once.
    std::vector<std::string> rows(entries.size());
    // The next entry to draw, shared by the threads. Each fetch and increment is one atomic step,
    // so no two threads get the same entry. With 3 entries and 2 threads, 0, 1 and 2 are drawn,
    // and the values 3 and 4 end the two loops.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errors;
    const auto work = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            const bowmeter::StripPhotoEntry& entry = entries[i];
            const std::filesystem::path path = directory / entry.file;
            bowmeter::WorkingImage picture;
            bowmeter::StripPhotoTruth truth;
            std::string reason;
            if (!bowmeter::MakeStripPhoto(entry.spec, picture, truth)) {
                reason = "out of memory";
            } else if (const bowmeter::FileResult saved = bowmeter::SaveImageFile(picture, path);
                       !saved.Ok()) {
                reason = saved.reason;
            }
            if (!reason.empty()) {
                const std::lock_guard lock(errors);
                (void)std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), reason.c_str());
                failed = true;
                // The row stays empty and adds nothing to truth.csv, so the table lists only
                // pictures that were saved. The other entries still get drawn.
                continue;
            }
            // Needs no lock: each thread writes only the elements it claimed, and the vector never
            // changes size meanwhile.
            rows[i] = TruthRow(entry, truth);
        }
    };
    // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into
    // 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    std::vector<std::thread> workers;
    // Counts from 1 because this thread draws too. With 8 threads and 3 entries, two workers
    // start; with one entry or none, no worker does.
    for (unsigned t = 1; t < std::min<std::size_t>(threads, entries.size()); ++t) {
        workers.emplace_back(work);
    }
    work();
    // The workers use main's locals by reference, and the rows are complete only once all have
    // ended, so this must come before truth.csv is written.
    for (std::thread& worker : workers) {
        worker.join();
    }

    const std::filesystem::path truthPath = directory / "truth.csv";
    std::FILE* file = std::fopen(truthPath.c_str(), "wb");
    if (file == nullptr) {
        (void)std::fprintf(stderr, "%s: %s: %s\n", kProgram, truthPath.c_str(),
                           std::generic_category().message(errno).c_str());
        return 1;
    }
    bool written =
        std::fputs(
            "file,category,bend,radius,chord,sagitta,arc_deg,tilt_deg,thickness,direction,start_x,start_y,"
            "end_x,end_y\n",
            file) >= 0;
    // Rows follow the order of the entries, whichever thread finished first.
    for (const std::string& row : rows) {
        written = written && std::fputs(row.c_str(), file) >= 0;
    }
    // fclose stands first so that it runs even after a failed write. It also flushes the buffer,
    // so a full disk may show up only here.
    if (std::fclose(file) != 0 || !written) {
        (void)std::fprintf(stderr, "%s: %s: %s\n", kProgram, truthPath.c_str(),
                           std::generic_category().message(errno).c_str());
        return 1;
    }
    return failed ? 1 : 0;
}
