#include "cli/measure_picture.h"

#include <exception>
#include <filesystem>
#include <new>
#include <vector>

#include "cli/cli_options.h"
#include "cli/data_url.h"
#include "core/arc_measurement.h"
#include "core/arc_thumbnail.h"
#include "core/binarization.h"
#include "core/fit_measurement.h"
#include "core/fit_thumbnail.h"
#include "core/flat_binarization.h"
#include "core/measurement_warnings.h"
#include "core/otsu_threshold.h"
#include "core/triangle_threshold.h"
#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "thumbnails/palette_png_memory_encoder.h"
#include "thumbnails/webp_memory_encoder.h"

namespace bowmeter::cli {

namespace {

// Grey at the threshold asked for; returns the level used (pixels at or below it became black).
int Grey(WorkingImage& image, const std::optional<ThresholdChoice>& choice) {
    int threshold = kGreyThreshold;
    if (choice) {
        switch (choice->kind) {
            case ThresholdKind::Fixed:
                threshold = choice->value;
                break;
            case ThresholdKind::Otsu:
                threshold = OtsuThreshold(image);
                break;
            case ThresholdKind::Triangle:
                threshold = TriangleThreshold(image);
                break;
            case ThresholdKind::Flat:
                // The level is one of the flattened picture's, so the picture is cut as it is flattened.
                return BinarizeFlattened(image);
        }
    }
    BinarizeImage(image, threshold);
    return threshold;
}

// A thumbnail of few colours (Grey's black and white, averaged, and the marks) as a palette PNG: lossless,
// and smaller and quicker to make than lossy WebP; any other, a photo, as WebP.
std::string ThumbnailDataUrl(const RgbPicture& thumbnail) {
    // An empty result from the palette encoder is the signal to fall back to WebP, so the order of
    // the two attempts matters.
    if (const std::vector<std::uint8_t> png = EncodePalettePngInMemory(thumbnail); !png.empty()) {
        return DataUrl("image/png", png);
    }
    return DataUrl("image/webp", EncodeWebpInMemory(thumbnail));
}

// The side of the larger thumbnail for the enlarged view; 0 where the view has the marked picture that
// -o writes to a file, or where the picture is too small for one.
int LargeSideFor(const PictureReport& report) {
    if (report.output && *report.output != kStandardStream) {
        return 0;
    }
    return LargeThumbnailSide(report.width, report.height);
}

void Measure(PictureReport& report, const MeasureSteps& steps) {
    WorkingImage image;
    const FileResult loaded = report.file == kStandardStream
                                  ? LoadImageFromStandardInput(image, steps.codec)
                                  : LoadImageFile(image, std::filesystem::path(report.file), steps.codec);
    if (!loaded.Ok()) {
        report.loadError = loaded.reason;
        report.errorKind = loaded.kind;
        return;
    }
    report.width = image.Width();
    report.height = image.Height();
    report.depth = image.Depth();
    report.alpha = image.HasAlpha();
    if (steps.grey) {
        report.threshold = Grey(image, steps.threshold);
    }
    if (steps.method == MeasureMethod::Fit) {
        // The fit cuts the picture out at a level of its own, which is the threshold of its result.
        const FitMeasurement& fit = report.fit.emplace(MeasureArcByFit(image));
        report.threshold = fit.found ? std::optional<int>(fit.threshold) : std::nullopt;
        report.warnings = fit.warnings;
        report.text = FormatBendValue(fit.bendValue);
        if (steps.thumbnail) {
            report.thumbnail = ThumbnailDataUrl(MakeFitThumbnail(image, fit));
            if (const int side = LargeSideFor(report); side > 0) {
                report.largeThumbnail = ThumbnailDataUrl(MakeFitThumbnail(image, fit, side));
            }
        }
    } else {
        // Taken before Process marks the picture; the marks would change it by a few pixels only.
        const double darkShare = NonWhiteShare(image);
        if (steps.thumbnail) {
            std::vector<Point> chain;
            report.measurement = MeasureArc(image, chain);
            report.thumbnail = ThumbnailDataUrl(MakeArcThumbnail(image, report.measurement, chain));
            if (const int side = LargeSideFor(report); side > 0) {
                report.largeThumbnail =
                    ThumbnailDataUrl(MakeArcThumbnail(image, report.measurement, chain, side));
            }
        } else {
            report.measurement = MeasureArc(image);
        }
        report.warnings = ChainWarnings(report.measurement, image.Width(), image.Height(), darkShare);
        report.text = FormatBendValue(report.measurement.bendValue);
    }
    if (report.output) {
        const FileResult saved =
            *report.output == kStandardStream
                ? SaveImageToStandardOutput(image, steps.codec)
                : SaveImageFile(image, std::filesystem::path(*report.output), steps.codec);
        if (!saved.Ok()) {
            report.saveError = saved.reason;
            report.errorKind = saved.kind;
        }
    }
}

}  // namespace

PictureReport MeasurePicture(const std::string& file, const std::optional<std::string>& output,
                             const MeasureSteps& steps) {
    PictureReport report;
    report.file = file;
    report.output = output;
    try {
        Measure(report, steps);
    } catch (const std::bad_alloc&) {
        (report.text.empty() ? report.loadError : report.saveError) = "out of memory";
        report.errorKind = OutcomeKind::OutOfMemory;
    } catch (const std::exception& e) {
        (report.text.empty() ? report.loadError : report.saveError) = e.what();
        report.errorKind = OutcomeKind::Internal;
    }
    return report;
}

}  // namespace bowmeter::cli
