// The measurement by fit on generated photos of a bent strip, written to their files and read back as
// a user's photos are: every picture of the small set within 1 % of its true bend and radius and without a
// warning, and each warning raised on a photo made to deserve it.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "bench/pictures/strip_photo.h"
#include "core/arc_measurement.h"
#include "core/fit_measurement.h"
#include "core/measurement_warnings.h"
#include "imagefiles/image_files.h"
#include "tests/core/drawn_strip.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

// The photo as its file holds it: JPEG's losses and all.
void ThroughItsFile(WorkingImage& image, const std::string& name) {
    // The folder and its file are removed on return, so each call may use the same name again.
    const testing::TemporaryFolder folder;
    ASSERT_TRUE(SaveImageFile(image, folder / name).Ok()) << name;
    WorkingImage loaded;
    const FileResult result = LoadImageFile(loaded, folder / name);
    ASSERT_TRUE(result.Ok()) << name << ": " << result.Message();
    // The caller's picture now holds the loaded pixels. A failed ASSERT above leaves this helper
    // only, and the test then goes on with the picture as drawn.
    image.Swap(loaded);
}

class FitOnSmallPhotoSet : public ::testing::TestWithParam<StripPhotoEntry> {};

TEST_P(FitOnSmallPhotoSet, WithinOnePercentAndNoWarning) {
    const StripPhotoEntry& entry = GetParam();
    WorkingImage image;
    StripPhotoTruth truth;
    ASSERT_TRUE(MakeStripPhoto(entry.spec, image, truth));
    ThroughItsFile(image, entry.file);
    const FitMeasurement m = FitArc(image);
    ASSERT_TRUE(m.found) << m.warnings.Joined(", ");
    // A straight strip has no finite radius, and one percent of a zero bend would leave no
    // tolerance, so the bend gets an absolute limit here.
    if (truth.bend == 0) {
        EXPECT_LT(std::abs(m.bendValue), 1.0F);
        EXPECT_TRUE(std::isinf(m.radius));
    } else {
        // The tolerance follows the true value: a bend of 500 may be off by 5. EXPECT_NEAR fails
        // on a negative tolerance, so the true bend must be positive, and its side is compared
        // through the direction.
        EXPECT_NEAR(m.bendValue, truth.bend, 0.01 * truth.bend);
        EXPECT_NEAR(m.radius, truth.radius, 0.01 * truth.radius);
        EXPECT_EQ(m.direction, truth.up ? ArcDirection::Up : ArcDirection::Down);
    }
    // An absolute limit, since a share of the true tilt would shrink to nothing for a level strip.
    EXPECT_NEAR(m.tiltDeg, truth.tiltDeg, 1.0);
    EXPECT_TRUE(m.warnings.Empty()) << m.warnings.Joined(", ");
}

INSTANTIATE_TEST_SUITE_P(Photos, FitOnSmallPhotoSet, ::testing::ValuesIn(SmallStripPhotoSet()),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores:
                             // bend-1.jpg becomes bend_1_jpg, so two files that differ only in
                             // punctuation would clash.
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

// Photos changed so that a sound measurement is not possible, and the warning each must raise.
struct DoubtfulPhoto {
    const char* name;
    MeasurementWarning warning;
    // Either edits the spec and leaves the image null, for the test to make the photo, or fills
    // the image itself, and the spec is then not read again. As a plain function pointer it takes
    // only lambdas without captures.
    void (*change)(StripPhotoSpec& spec, WorkingImage& image);
};

class FitOnDoubtfulPhotos : public ::testing::TestWithParam<DoubtfulPhoto> {};

TEST_P(FitOnDoubtfulPhotos, RaiseTheirWarning) {
    StripPhotoSpec spec;
    spec.seed = 11;
    spec.noiseSigma = 4;
    spec.gradient = 0.3;
    WorkingImage image;
    StripPhotoTruth truth;
    GetParam().change(spec, image);
    if (image.IsNull()) {
        ASSERT_TRUE(MakeStripPhoto(spec, image, truth));
    }
    // Saved after the change, so that a cut edge or an added strip goes through JPEG's losses too.
    ThroughItsFile(image, "photo.jpg");
    const FitMeasurement m = FitArc(image);
    // Other warnings may come along; only the row's own is demanded.
    EXPECT_TRUE(m.warnings.Has(GetParam().warning)) << m.warnings.Joined(", ");
    if (m.warnings.Has(MeasurementWarning::NoArc)) {
        EXPECT_FALSE(m.found);
        EXPECT_EQ(FormatBendValue(m.bendValue), kNoArcText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photos, FitOnDoubtfulPhotos,
    ::testing::Values(
        DoubtfulPhoto{"ShortStrip", MeasurementWarning::ShortChain,
                      [](StripPhotoSpec& spec, WorkingImage&) { spec.span = 0.12; }},
        DoubtfulPhoto{"StripOfTheGroundsOwnBrightness", MeasurementWarning::NoArc,
                      [](StripPhotoSpec& spec, WorkingImage&) { spec.stripLevel = spec.groundLevel; }},
        // The photo cut through the strip: its right end is the picture's edge, not the strip's.
        DoubtfulPhoto{"StripCutByTheFrame", MeasurementWarning::ArcLeavesPicture,
                      [](StripPhotoSpec& spec, WorkingImage& image) {
                          WorkingImage whole;
                          StripPhotoTruth truth;
                          ASSERT_TRUE(MakeStripPhoto(spec, whole, truth));
                          // Halfway between the strip's ends plus 40 columns: ends at 200 and 1000
                          // give 1200 / 2 + 40 = 640, so the strip runs on past the new right
                          // edge.
                          const int width = static_cast<int>(truth.startX + truth.endX) / 2 + 40;
                          ASSERT_TRUE(image.Create(width, whole.Height(), 24));
                          for (int y = 0; y < whole.Height(); ++y) {
                              // Three bytes a pixel at 24 bits. The narrower picture's rows are
                              // shorter, so each is copied on its own, from the left edge.
                              std::copy_n(whole.Row(y), 3 * width, image.Row(y));
                          }
                      }},
        DoubtfulPhoto{"SecondStripAlike", MeasurementWarning::SeveralCandidates,
                      [](StripPhotoSpec& spec, WorkingImage& image) {
                          spec.placeY = 0.1;
                          spec.span = 0.5;
                          StripPhotoTruth truth;
                          ASSERT_TRUE(MakeStripPhoto(spec, image, truth));
                          // Drawn onto the finished photo, which is why the photo is made here and
                          // not left to the test.
                          testing::AddStrip(image, testing::DrawnStrip{512, 1400, 900, 252, 288, 0, 8, 50});
                      }},
        DoubtfulPhoto{"CrossedByAnotherStrip", MeasurementWarning::PoorFit,
                      [](StripPhotoSpec& spec, WorkingImage& image) {
                          spec.span = 0.7;
                          spec.arcDeg = 40;
                          StripPhotoTruth truth;
                          ASSERT_TRUE(MakeStripPhoto(spec, image, truth));
                          // The crossing strip is placed by the height midway between the first
                          // one's ends: 300 and 340 give 320.
                          const double midY = (truth.startY + truth.endY) / 2;
                          testing::AddStrip(image, testing::DrawnStrip{512, midY, 0, 60, 0, 500, 8, 50});
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without Grey the chain method takes the photo's ground for drawing, and says so.
TEST(ChainOnAPhoto, WarnsThatTheGroundCountsAsDark) {
    StripPhotoSpec spec;
    spec.noiseSigma = 4;
    WorkingImage image;
    StripPhotoTruth truth;
    ASSERT_TRUE(MakeStripPhoto(spec, image, truth));
    // Measured straight from memory, without a trip through a file.
    const ArcMeasurement m = MeasureArc(image);
    const MeasurementWarnings warnings =
        ChainWarnings(m, image.Width(), image.Height(), NonWhiteShare(image));
    EXPECT_TRUE(warnings.Has(MeasurementWarning::ThresholdSplitsBackground)) << warnings.Joined(", ");
    EXPECT_TRUE(warnings.Has(MeasurementWarning::ChainStartsAtBorder)) << warnings.Joined(", ");
}

}  // namespace
}  // namespace bowmeter
