#pragma once
// One picture through the same steps as the window: load, optionally Grey, Process (or the measurement
// by fit), optionally save.

#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/picture_report.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter::cli {

// What to do to each picture besides Process.
struct MeasureSteps {
    bool grey = false;                            // Grey first
    std::optional<ThresholdChoice> threshold;     // Grey's threshold; none: the window's 80
    MeasureMethod method = MeasureMethod::Chain;  // Process, or the measurement by fit
    bool thumbnail = false;                       // make the report's thumbnail of the marked picture
    CodecSettings codec;                          // the load's and the save's settings (their threads)
};

// Measures the picture at `file` in a working image of its own, so that any number of pictures can be
// measured at once, and writes the marked picture to `output` when one is given. Never throws: every
// failure, memory included, ends up in the report.
PictureReport MeasurePicture(const std::string& file, const std::optional<std::string>& output,
                             const MeasureSteps& steps);

}  // namespace bowmeter::cli
