// Save: choose the encoder by the file name's extension, encode into a temporary file beside the target,
// and replace the target only with a complete file.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "imagefiles/replacing_file_writer.h"
#include "imagefiles/system_reason.h"

namespace bowmeter {

namespace {

FileResult SaveFailure(const std::string& name, HResult code, std::string reason) {
    return FileResult{code, "save", name, std::move(reason)};
}

}  // namespace

FileResult SaveImageFile(const WorkingImage& image, const std::filesystem::path& path) {
    const std::string name = path.string();
    // The encoder is looked up before the picture or the disk is touched, so a name without a
    // usable extension is refused even when no picture is loaded.
    const ImageCodec* encoder = FindEncoderForPath(path);
    if (encoder == nullptr) {
        // FileNameExtension's result is kept as a string_view, so the name stays in its own string
        // until the message has been built.
        const std::string fileName = path.filename().string();
        const std::string_view extension = FileNameExtension(fileName);
        return SaveFailure(name, kEFail,
                           extension.empty()
                               ? "no encoder for a file name without an extension"
                               : "no encoder for the extension \"" + std::string(extension) + "\"");
    }
    if (image.IsNull()) {
        return SaveFailure(name, kEFail, "nothing loaded yet");
    }
    ReplacingFileWriter file;
    if (const OpenOutcome opened = file.Open(path); !opened.Ok()) {
        return SaveFailure(name, kEFail, OutputOpenFailureReason(opened));
    }
    // A failure here returns before Commit, so the half-written output does not replace the
    // target.
    EncodeOutcome encoded = encoder->encode(image, file.Descriptor());
    if (!encoded.Ok()) {
        return SaveFailure(name, encoded.code, std::move(encoded.reason));
    }
    // Commit gives 0 or an error number. It has to follow a successful encode, because it is the
    // step that puts the new file in place.
    if (const int error = file.Commit(); error != 0) {
        return SaveFailure(name, kEFail, OutputWriteFailureReason(error));
    }
    return FileResult{kSOk, "save", name, {}};
}

// Writes straight to the descriptor with no temporary file, so bytes already sent when the encoder
// fails cannot be taken back and the caller must check the result.
FileResult SaveImageToStandardOutput(const WorkingImage& image) {
    const std::string name = kStandardStreamName;
    if (image.IsNull()) {
        return SaveFailure(name, kEFail, "nothing loaded yet");
    }
    // There is no target name to choose a format by, so a fixed name sends the usual lookup to the
    // PNG encoder.
    const ImageCodec* png = FindEncoderForPath("picture.png");
    if (png == nullptr) {
        return SaveFailure(name, kEFail, "no encoder for the extension \".png\"");
    }
    EncodeOutcome encoded = png->encode(image, STDOUT_FILENO);
    if (!encoded.Ok()) {
        return SaveFailure(name, encoded.code, std::move(encoded.reason));
    }
    return FileResult{kSOk, "save", name, {}};
}

}  // namespace bowmeter
