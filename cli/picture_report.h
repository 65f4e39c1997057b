#pragma once
// What measuring one picture gave: the measurement and the picture's shape, or why it failed.

#include <optional>
#include <string>

#include "core/arc_measurement.h"
#include "core/fit_measurement.h"
#include "core/measurement_warnings.h"
#include "imagefiles/file_result.h"

namespace bowmeter::cli {

struct PictureReport {
    std::string file;  // the picture's path, as given

    // Set when the picture could not be read: nothing was measured.
    std::optional<std::string> loadError;

    // The working image after load, and what Process made of it.
    int width = 0;
    int height = 0;
    int depth = 0;
    bool alpha = false;
    // The threshold the result was cut at: Grey's (none without Grey) under the chain, the fit's own
    // level on the flattened picture under the fit (none when it found nothing).
    std::optional<int> threshold;
    ArcMeasurement measurement;         // the chain's result; left as it starts under the fit
    std::optional<FitMeasurement> fit;  // set when the picture was measured by fit
    MeasurementWarnings warnings;       // the doubts about the result, whichever method gave it
    std::string text;                   // FormatBendValue of the bend, exactly the window's caption

    // The marked picture small, as a data URL for a page ("data:image/png;base64,..." or image/webp);
    // empty when none was asked for or the picture was not measured.
    std::string thumbnail;
    // The same larger (LargeThumbnailSide), for the page's enlarged view of a picture large enough to
    // have one and not written by -o (whose written picture the view shows); empty otherwise.
    std::string largeThumbnail;

    // The marked picture's path when one was to be written, and why writing it failed.
    std::optional<std::string> output;
    std::optional<std::string> saveError;
    // The kind of whichever of the two failed (a picture not read is never saved); Ok when neither did.
    OutcomeKind errorKind = OutcomeKind::Ok;

    [[nodiscard]] bool Measured() const { return !loadError.has_value(); }
    // The bend of whichever method measured; NaN when it found no arc.
    [[nodiscard]] float Bend() const { return fit ? fit->bendValue : measurement.bendValue; }
    [[nodiscard]] bool Failed() const { return loadError.has_value() || saveError.has_value(); }
};

}  // namespace bowmeter::cli
