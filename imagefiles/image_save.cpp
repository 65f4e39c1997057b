// Save: choose the encoder by the file name's extension, encode into a temporary file beside the target,
// and replace the target only with a complete file.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "plumbing/replacing_file_writer.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

// Success takes this way too: a default CodecOutcome, passed as {}, stands for it.
FileResult SaveResult(const std::string& name, CodecOutcome outcome) {
    return FileResult{outcome.Code(), outcome.kind, "save", name, std::move(outcome.reason), {}};
}

// The encoder and the picture are checked before anything is opened, so neither failure touches
// the folder. The encoder comes first: an unsupported extension is reported even when no picture
// is loaded.
FileResult SaveFile(const WorkingImage& image, const std::filesystem::path& path,
                    const CodecSettings& settings) {
    const std::string name = path.string();
    const ImageCodec* encoder = FindEncoderForPath(path);
    if (encoder == nullptr) {
        const std::string fileName = path.filename().string();
        const std::string_view extension = FileNameExtension(fileName);
        // The extension is quoted as typed, dot included: "scan.XYZ" is refused with the extension
        // ".XYZ".
        return SaveResult(name, Failure(OutcomeKind::NotSupported,
                                        extension.empty() ? "no encoder for a file name without an extension"
                                                          : "no encoder for the extension \"" +
                                                                std::string(extension) + "\""));
    }
    if (image.IsNull()) {
        return SaveResult(name, Failure(OutcomeKind::NothingLoaded, "nothing loaded yet"));
    }
    ReplacingFileWriter file;
    if (const OpenOutcome opened = file.Open(path); !opened.Ok()) {
        return SaveResult(name, Failure(OutcomeKind::System, OutputOpenFailureReason(opened)));
    }
    // The encoder sees only the temporary file's descriptor. Returning on its failure skips
    // Commit, so the target keeps its old content.
    CodecOutcome encoded = encoder->encode(image, file.Descriptor(), settings);
    if (!encoded.Ok()) {
        return SaveResult(name, std::move(encoded));
    }
    // The step that puts the finished file in the target's place. It can fail after a successful
    // encode, so its error decides the result as well.
    if (const int error = file.Commit(); error != 0) {
        return SaveResult(name, Failure(OutcomeKind::System, OutputWriteFailureReason(error)));
    }
    return SaveResult(name, {});
}

}  // namespace

FileResult SaveImageFile(const WorkingImage& image, const std::filesystem::path& path,
                         const CodecSettings& settings) {
    FileResult result = SaveFile(image, path, settings);
    // Done for success and failure alike, and here because the result itself carries the path only
    // as text.
    NoteFolderOfBareName(result, path);
    return result;
}

FileResult SaveImageToStandardOutput(const WorkingImage& image, const CodecSettings& settings) {
    const std::string name = kStandardStreamName;
    // Tested before encoding, so that a reader of the pipe gets no bytes at all when there is no
    // picture.
    if (image.IsNull()) {
        return SaveResult(name, Failure(OutcomeKind::NothingLoaded, "nothing loaded yet"));
    }
    // The name serves only to pick the PNG codec from the shared list by its extension; no file of
    // that name is opened.
    const ImageCodec* png = FindEncoderForPath("picture.png");
    if (png == nullptr) {
        return SaveResult(name, Failure(OutcomeKind::NotSupported, "no encoder for the extension \".png\""));
    }
    // Goes straight to the descriptor without a ReplacingFileWriter, as there is no target to
    // replace and so nothing to commit afterwards.
    CodecOutcome encoded = png->encode(image, STDOUT_FILENO, settings);
    if (!encoded.Ok()) {
        return SaveResult(name, std::move(encoded));
    }
    return SaveResult(name, {});
}

}  // namespace bowmeter
