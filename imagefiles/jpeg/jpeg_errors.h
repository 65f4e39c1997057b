#pragma once
// libjpeg's errors as reasons, without exit(): the error manager jumps back to the guarded call with the
// library's own message, and the warnings that mean the file holds fewer pixels than it declares (a file
// cut short, a scan that ends early) count as errors too, so a truncated file is refused rather than
// shown with grey rows invented for the missing part. Other warnings (extra bytes between markers and the
// like) are ignored, as real cameras write such files.
//
// libjpeg needs <cstdio> before <jpeglib.h>.

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

namespace bowmeter {

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    int systemError = 0;  // errno of a failed write, set by the encoder's destination
};

// Installs `errors` as the error manager of a compress or decompress object (before jpeg_create_*).
jpeg_error_mgr* UseJpegErrors(JpegErrors& errors);

// Runs `step`, a few libjpeg calls with nothing to destroy between them, and returns false when libjpeg
// reported an error during it; the message is then in errors.message. The jump skips the step's frame, so
// the step must hold no object with a destructor.
template <class Step>
bool GuardedJpegStep(JpegErrors& errors, Step&& step) {
    if (setjmp(errors.jump) != 0) {  // NOLINT(cert-err52-cpp): libjpeg's error exit must not return
        return false;
    }
    step();
    return true;
}

// "damaged: " followed by libjpeg's message with its first letter in lower case.
std::string JpegDamageReason(const JpegErrors& errors);

}  // namespace bowmeter
