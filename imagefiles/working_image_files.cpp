// The window's Load and Save, on the program's one working image and the fixed names in the current folder.

#include "core/global_working_image.h"
#include "imagefiles/image_files.h"

namespace bowmeter {

// A failed load leaves the picture the user was working on in place (LoadImageFile replaces it only with
// a completely decoded one).
FileResult LoadWorkingImage() { return LoadImageFile(TheWorkingImage(), kInputFileName); }

FileResult SaveWorkingImage() { return SaveImageFile(TheWorkingImage(), kOutputFileName); }

}  // namespace bowmeter
