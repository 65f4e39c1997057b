/*
 * Generates the picture for a benchmark, writes it as a PNG file and keeps both in one static
 * subject, which a request for another kind or size overwrites. Arc pictures are written by
 * SaveImageFile; the photo goes through SpngRows and then EncodeWithSpng, which relies on the
 * header and palette that SpngRows filled. The temporary folder is created when a path in it is
 * first asked for.
 */
#include "bench/png_subject.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/pictures/arc_picture.h"
#include "bench/pictures/photo_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "imagefiles/image_files.h"

namespace bowmeter {

namespace {

// The files the benchmarks write and read, in a folder of their own that goes at exit.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bowmeter-png-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() {
        // The error_code overload reports a failure instead of throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

int DepthOfKind(const std::string& kind) { return kind == "rgb" ? 24 : kind == "rgba" ? 32 : 8; }

bool MakePhotoSubject(PngSubject& subject) {
    if (!MakePhotoPicture(PhotoPictureSpec{}, subject.picture)) {
        return false;
    }
    spng_ihdr header{};
    spng_plte palette{};
    // SpngRows fills header and palette while the arguments are evaluated, and both are passed by
    // reference, so the encoder's body sees the filled values.
    return EncodeWithSpng(SpngRows(subject.picture, header, palette), header, palette, subject.file) == 0;
}

}  // namespace

std::filesystem::path BenchFile(const std::string& name) { return Folder() / name; }

PngSubject& SubjectFor(const std::string& kind, int megapixels) {
    static PngSubject subject;
    const std::string key = kind + "/" + std::to_string(megapixels);
    // A subject that failed is kept under its key too and is not tried again; ok tells the two
    // cases apart.
    if (subject.key == key) {
        return subject;
    }
    // Freed first, so that the old and the new picture need not fit in memory together.
    subject.picture.Destroy();
    subject.key = key;
    subject.file = Folder() / (kind + "-" + std::to_string(megapixels) + ".png");
    subject.ok = false;
    if (kind == "photo") {
        subject.ok = MakePhotoSubject(subject);
    } else {
        const int depth = DepthOfKind(kind);
        const ArcPictureSpec spec = ArcPictureOfMegapixels(megapixels, depth, depth == 32);
        subject.ok =
            MakeArcPicture(spec, subject.picture) && SaveImageFile(subject.picture, subject.file).Ok();
        // The file is already written at this point, so it keeps the unprocessed picture while the
        // one in memory is changed.
        if (subject.ok) {
            BinarizeImage(subject.picture);
            MeasureArc(subject.picture);
        }
    }
    subject.pixelBytes = subject.picture.RowBytes() * subject.picture.Height();
    return subject;
}

FileBytes ReadAll(const std::filesystem::path& path) {
    return ReadFileBytes(path, std::uint64_t{1} << 40);  // any generated picture file fits
}

std::vector<std::uint8_t> SpngRows(const WorkingImage& picture, spng_ihdr& header, spng_plte& palette) {
    header = spng_ihdr{};
    header.width = static_cast<std::uint32_t>(picture.Width());
    header.height = static_cast<std::uint32_t>(picture.Height());
    header.bit_depth = 8;
    const int channels = picture.Depth() == 8 ? 1 : picture.HasAlpha() ? 4 : 3;
    header.color_type = channels == 1   ? SPNG_COLOR_TYPE_INDEXED
                        : channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                        : SPNG_COLOR_TYPE_TRUECOLOR;
    palette = spng_plte{};
    palette.n_entries = 256;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const RgbQuad& entry = picture.Colors().entries[i];
        palette.entries[i] = spng_plte_entry{entry.red, entry.green, entry.blue, 255};
    }
    // As a size_t it makes the size and offset products size_t as well. With width 4000 and 3
    // channels, row 2 starts at byte 24000.
    const std::size_t width = header.width;
    std::vector<std::uint8_t> rows(width * channels * header.height);
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* out = rows.data() + static_cast<std::size_t>(y) * width * channels;
        for (int x = 0; x < picture.Width(); ++x) {
            if (channels == 1) {
                out[x] = picture.Row(y)[x];
                continue;
            }
            const ColorRef color = picture.GetPixel(x, y);
            out[channels * x] = RedOf(color);
            out[channels * x + 1] = GreenOf(color);
            out[channels * x + 2] = BlueOf(color);
            // The colour from GetPixel supplies red, green and blue only; alpha comes from the
            // fourth byte of the stored pixel.
            if (channels == 4) {
                out[4 * x + 3] = picture.Row(y)[4 * x + 3];
            }
        }
    }
    return rows;
}

int EncodeWithSpng(const std::vector<std::uint8_t>& rows, const spng_ihdr& header, const spng_plte& palette,
                   const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return SPNG_EIO;
    }
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(context, file);
    spng_ihdr ihdr = header;
    spng_set_ihdr(context, &ihdr);
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte = palette;
        spng_set_plte(context, &plte);
    }
    // SPNG_FMT_PNG means the rows already have the layout the header describes, so their total
    // size has to match it exactly.
    const int error =
        spng_encode_image(context, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(context);
    // Closing flushes what is still buffered, so a write error may show only here; an encoder
    // error takes precedence over it.
    const bool closed = std::fclose(file) == 0;
    return error != 0 ? error : closed ? 0 : SPNG_EIO;
}

void SetWallClockRate(benchmark::State& state, std::int64_t pixelBytes,
                      std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    // A plain counter is reported as it stands, with no further division by time: 10 iterations of
    // 3,000,000 bytes in 0.5 s give 60,000,000.
    state.counters["bytes_per_second"] = static_cast<double>(state.iterations() * pixelBytes) / wall.count();
}

void Timed(benchmark::internal::Benchmark* benchmark) { benchmark->Unit(benchmark::kMillisecond); }

}  // namespace bowmeter
