#pragma once
// The one-line progress indicator on a terminal: "bowmeter-cli: 12/32 pictures, 3.4 pictures/s".

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace bowmeter::cli {

// The indicator's text for `finished` of `total` pictures after `seconds`; the rate is left out until
// some time has passed, as a rate over a few milliseconds says nothing. With a count of thumbnails (for
// --report) that follows the pictures: "bowmeter-cli: 12/32 pictures, 11 thumbnails, 3.4 pictures/s". Without
// a total (pictures named by a list as the run goes): "bowmeter-cli: 12 pictures, 3.4 pictures/s".
std::string ProgressText(std::size_t finished, std::optional<std::size_t> total, double seconds,
                         std::optional<std::size_t> thumbnails = std::nullopt);

// Draws the indicator on one line of `stream`, rewriting it in place with a carriage return. Anything
// else written to the same terminal must call Clear() first and may Redraw() afterwards, so that lines
// never run into the indicator. Does nothing at all when not enabled.
class ProgressLine {
  public:
    ProgressLine(std::FILE* stream, bool enabled, std::optional<std::size_t> total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    void Update(std::size_t finished);
    // The same with the number of thumbnails made so far, shown from then on.
    void Update(std::size_t finished, std::size_t thumbnails);
    void Clear();
    void Redraw();

  private:
    void Draw(const std::string& text);

    std::FILE* stream_;
    bool enabled_;
    std::optional<std::size_t> total_;
    std::size_t finished_ = 0;
    std::optional<std::size_t> thumbnails_;
    std::chrono::steady_clock::time_point start_;
    std::size_t shownLength_ = 0;  // characters of the indicator now on the line; 0 when cleared
};

}  // namespace bowmeter::cli
