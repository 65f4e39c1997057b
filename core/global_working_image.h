#pragma once
// The program's one working image, on which the window's four commands act.

#include "core/working_image.h"

namespace bowmeter {

WorkingImage& TheWorkingImage();

}  // namespace bowmeter
