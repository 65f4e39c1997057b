/*
 * Shows a running count on one terminal line. Update stores the counts and calls Redraw, which
 * builds the text from the time since construction and hands it to Draw. Draw records the length
 * it wrote in shownLength_, which tells the next Draw how much to blank and Clear whether anything
 * is there to wipe.
 */
#include "cli/progress_line.h"

#include <array>

#include "cli/cli_options.h"

namespace bowmeter::cli {

std::string ProgressText(std::size_t finished, std::optional<std::size_t> total, double seconds,
                         std::optional<std::size_t> thumbnails) {
    std::string text = std::string(kProgramName) + ": " + std::to_string(finished) +
                       (total ? "/" + std::to_string(*total) : "") + " pictures";
    if (thumbnails) {
        text += ", " + std::to_string(*thumbnails) + (*thumbnails == 1 ? " thumbnail" : " thumbnails");
    }
    // The floor also keeps the division below away from zero seconds; 34 pictures after 10 seconds
    // give "3.4 pictures/s".
    constexpr double kMinSecondsForRate = 0.2;
    if (seconds >= kMinSecondsForRate) {
        std::array<char, 32> rate{};
        (void)std::snprintf(rate.data(), rate.size(), "%.1f", static_cast<double>(finished) / seconds);
        text += std::string(", ") + rate.data() + " pictures/s";
    }
    return text;
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, std::optional<std::size_t> total)
    : stream_(stream), enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(std::size_t finished) {
    finished_ = finished;
    Redraw();
}

void ProgressLine::Update(std::size_t finished, std::size_t thumbnails) {
    // Stored before the call below, whose Redraw already shows it.
    thumbnails_ = thumbnails;
    Update(finished);
}

void ProgressLine::Redraw() {
    if (!enabled_) {
        return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    Draw(ProgressText(finished_, total_, elapsed.count(), thumbnails_));
}

void ProgressLine::Clear() {
    // A second Clear writes nothing, so the destructor is silent after an explicit one.
    if (enabled_ && shownLength_ > 0) {
        Draw("");
        shownLength_ = 0;
    }
}

void ProgressLine::Draw(const std::string& text) {
    // Spaces over what is left of a longer earlier text, then back to the start of the line; no terminal
    // control sequences, so any terminal shows it right.
    std::string line = "\r" + text;
    if (text.size() < shownLength_) {
        // Going from 20 characters to 15 appends 5 spaces; the text is then written again so that
        // the cursor ends right after it.
        line.append(shownLength_ - text.size(), ' ');
        line += "\r" + text;
    }
    (void)std::fputs(line.c_str(), stream_);
    (void)std::fflush(stream_);
    shownLength_ = text.size();
}

}  // namespace bowmeter::cli
