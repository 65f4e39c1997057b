/*
 * Draws a picture in memory and saves it as a file, turning a failure to create or save it into an
 * exception. The worked example goes through the same path with fixed points and size.
 */
#include "tests/support/marked_picture.h"

#include <stdexcept>
#include <string>

#include "core/working_image.h"
#include "imagefiles/image_files.h"

namespace bowmeter::testing {

// The ends' midpoint is (20, 21), so the middle point (20, 28) lies seven rows from it.
std::vector<Point> WorkedExamplePoints() { return {{10, 20}, {15, 25}, {20, 28}, {25, 25}, {30, 22}}; }

void WriteMarkedPicture(const std::filesystem::path& path, int width, int height,
                        const std::vector<Point>& marks, ColorRef ground, ColorRef ink) {
    WorkingImage image;
    if (!image.Create(width, height, 24)) {
        throw std::runtime_error("cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                                 " picture");
    }
    {
        // The inner block ends the lease before the picture is saved. Ground goes down first,
        // since filling afterwards would erase the marks.
        const SurfaceLease surface(image);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                surface->SetPixel(x, y, ground);
            }
        }
        for (const Point& mark : marks) {
            surface->SetPixel(mark.x, mark.y, ink);
        }
    }
    const FileResult saved = SaveImageFile(image, path);
    if (!saved.Ok()) {
        throw std::runtime_error(saved.Message());
    }
}

void WriteWorkedExample(const std::filesystem::path& path) {
    WriteMarkedPicture(path, kWorkedExampleSize, kWorkedExampleSize, WorkedExamplePoints());
}

}  // namespace bowmeter::testing
