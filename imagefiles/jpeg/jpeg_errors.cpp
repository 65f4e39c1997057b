#include "imagefiles/jpeg/jpeg_errors.h"

#include <cctype>

namespace bowmeter {

namespace {

JpegErrors& ErrorsOf(j_common_ptr info) {
    // The manager is the first member, so the library's pointer is the struct's address.
    return *reinterpret_cast<JpegErrors*>(info->err);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

[[noreturn]] void ExitWithMessage(j_common_ptr info) {
    JpegErrors& errors = ErrorsOf(info);
    (*info->err->format_message)(info, errors.message);
    std::longjmp(errors.jump, 1);  // NOLINT(cert-err52-cpp)
}

// Level -1 is a warning about damaged data; higher levels are trace messages.
void EmitMessage(j_common_ptr info, int level) {
    if (level == -1 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
        ExitWithMessage(info);
    }
}

void IgnoreOutput(j_common_ptr /*info*/) {}

}  // namespace

jpeg_error_mgr* UseJpegErrors(JpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = &ExitWithMessage;
    manager->emit_message = &EmitMessage;
    manager->output_message = &IgnoreOutput;
    return manager;
}

std::string JpegDamageReason(const JpegErrors& errors) {
    std::string text = errors.message;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        (text.size() < 2 || std::islower(static_cast<unsigned char>(text[1])) != 0)) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return "damaged: " + (text.empty() ? std::string("the JPEG data cannot be decoded") : text);
}

}  // namespace bowmeter
