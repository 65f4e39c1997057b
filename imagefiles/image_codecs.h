#pragma once
// The list of codecs: the choice of a decoder by a file's content and of an encoder by the extension of
// the output file's name.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "imagefiles/image_codec.h"

namespace bowmeter {

// Every codec, in the order the extension match tries them: BMP, JPEG, GIF, TIFF, PNG, WebP. Each reads
// and writes its format, so the list gives the file-name patterns of what can be opened and saved.
std::span<const ImageCodec> ImageCodecList();

// The codec whose signature the file's first bytes carry; nullptr when no codec reads the file.
const ImageCodec* FindCodecForContent(std::span<const std::uint8_t> head);

// The largest file `codec` can need for a picture within the size limit of `options`.
std::uint64_t MaxFileBytesOf(const ImageCodec& codec, const CodecSettings& options);

// The largest file any codec can need: a longer one is refused before its first bytes are read.
std::uint64_t LargestMaxFileBytes(const CodecSettings& options);

// The reason given for a file that no codec reads.
std::string_view UnknownFormatReason();

// The extension of a file name: from its last "." to the end, the dot included; "" without a dot.
// "2.png" gives ".png", "archive.tar.gz" gives ".gz", ".png" gives ".png".
std::string_view FileNameExtension(std::string_view fileName);

// Compares two extensions, folding only the letters A to Z.
bool SameExtension(std::string_view a, std::string_view b);

// The first codec one of whose patterns has the extension of the file name of `path` (never of a folder
// name); nullptr when none has. Patterns are tried in list order and, within a codec, in their order.
const ImageCodec* FindEncoderForPath(const std::filesystem::path& path);

}  // namespace bowmeter
