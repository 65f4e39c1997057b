#include "tests/imagefiles/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/imagefiles/sha256.h"

namespace bowmeter::testing {

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bowmeter-imagefiles-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

Bytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

namespace {

void AppendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

void AppendChunk(Bytes& png, std::string_view type, const Bytes& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    AppendBigEndian(png, Crc32(png.data() + typeStart, png.size() - typeStart));
}

Bytes IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace) {
    Bytes data;
    AppendBigEndian(data, width);
    AppendBigEndian(data, height);
    data.push_back(static_cast<std::uint8_t>(bitDepth));
    data.push_back(static_cast<std::uint8_t>(colorType));
    data.push_back(0);  // deflate
    data.push_back(0);  // adaptive filtering
    data.push_back(static_cast<std::uint8_t>(interlace));
    return data;
}

std::size_t FindChunk(const Bytes& png, std::string_view type) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = (static_cast<std::uint32_t>(png[at]) << 24) |
                                     (static_cast<std::uint32_t>(png[at + 1]) << 16) |
                                     (static_cast<std::uint32_t>(png[at + 2]) << 8) | png[at + 3];
        if (std::equal(type.begin(), type.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            return at;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::string::npos;
}

std::uint8_t AlphaAt(const WorkingImage& image, int x, int y) { return image.Row(y)[4 * x + 3]; }

std::string PictureSha256(const WorkingImage& image, bool withAlpha) {
    Sha256 hash;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const ColorRef color = image.GetPixel(x, y);
            const std::array<std::uint8_t, 4> rgba = {RedOf(color), GreenOf(color), BlueOf(color),
                                                      withAlpha ? AlphaAt(image, x, y) : std::uint8_t{0}};
            hash.Update(std::span<const std::uint8_t>(rgba.data(), withAlpha ? 4 : 3));
        }
    }
    return hash.HexDigest();
}

std::string FirstDifference(const WorkingImage& a, const WorkingImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " against " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    }
    const bool alpha = a.HasAlpha() && b.HasAlpha();
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const ColorRef ca = a.GetPixel(x, y);
            const ColorRef cb = b.GetPixel(x, y);
            if (ca != cb || (alpha && AlphaAt(a, x, y) != AlphaAt(b, x, y))) {
                char text[160];
                (void)std::snprintf(text, sizeof text,
                                    "pixel (%d, %d): 0x%06X alpha %d against 0x%06X alpha %d", x, y, ca,
                                    alpha ? AlphaAt(a, x, y) : -1, cb, alpha ? AlphaAt(b, x, y) : -1);
                return text;
            }
        }
    }
    return {};
}

}  // namespace bowmeter::testing
