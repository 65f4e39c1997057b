#include "core/global_working_image.h"

namespace bowmeter {

WorkingImage& TheWorkingImage() {
    // Built empty on first use, destroyed (its picture released) at process exit.
    static WorkingImage image;
    return image;
}

}  // namespace bowmeter
