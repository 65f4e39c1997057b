// PNG load and save against libspng's own decode and encode, on the generated arc pictures and on a
// photo-like picture. Every benchmark counts bytes_per_second over the picture's pixel memory, so the
// ratio of two of them is the ratio of their speeds; saves also report the file size as bytes_out.
//
//   Load/<kind>/<MP>        LoadImageFile of the picture as Save wrote it (read, decode, convert)
//   LoadViaSpng/<kind>/<MP> the same file read and decoded by the libspng path alone (no fast path)
//   SpngDecode/<kind>/<MP>  libspng decoding the same file, in the file's own format, into a ready buffer
//   Save/<kind>/<MP>        SaveImageFile of the picture after Grey and Process
//   SpngEncode/<kind>/<MP>  libspng with its default settings encoding the same picture from ready rows
//   Save/photo/24, SpngEncode/photo/24: the same on smooth gradients with noise
// kinds: rgb (24 bits), rgba (32 bits with alpha), palette (8 bits with a grey colour table).

#include <benchmark/benchmark.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/pictures/arc_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "imagefiles/file_bytes.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_decoder.h"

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

// A photo-like picture: smooth colour gradients with sensor-like noise and no arc.
void MakePhotoPicture(int width, int height, WorkingImage& image) {
    if (!image.Create(width, height, 24)) {
        return;
    }
    std::uint32_t state = 2463534242U;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state % 9) - 4;
            const int red = x * 200 / width + 30 + noise;
            const int green = (x + y) * 150 / (width + height) + 60 + noise;
            const int blue = 220 - y * 180 / height + noise;
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
        }
    }
}

// One picture kind at one size: the generated picture saved as a file (what Load reads), and the same
// picture after Grey and Process (what Save writes). Only the most recent one is kept, as the 108 MP
// pictures take hundreds of megabytes each.
struct Subject {
    std::string key;
    std::filesystem::path file;
    WorkingImage picture;  // the picture to save
    std::int64_t pixelBytes = 0;
    bool ok = false;
};

Subject& SubjectFor(const std::string& kind, int megapixels) {
    static Subject subject;
    const std::string key = kind + "/" + std::to_string(megapixels);
    if (subject.key == key) {
        return subject;
    }
    subject.picture.Destroy();
    subject.key = key;
    subject.file = Folder() / (kind + "-" + std::to_string(megapixels) + ".png");
    subject.ok = false;
    if (kind == "photo") {
        MakePhotoPicture(6000, 4000, subject.picture);
        subject.ok = !subject.picture.IsNull();
    } else {
        const int depth = DepthOfKind(kind);
        const ArcPictureSpec spec = ArcPictureOfMegapixels(megapixels, depth, depth == 32);
        subject.ok =
            MakeArcPicture(spec, subject.picture) && SaveImageFile(subject.picture, subject.file).Ok();
        if (subject.ok) {
            BinarizeImage(subject.picture);
            MeasureArc(subject.picture);
        }
    }
    subject.pixelBytes = subject.picture.RowBytes() * subject.picture.Height();
    return subject;
}

// The file as Load reads it, so that the libspng figures pay the same for reading as Load does.
FileBytes ReadAll(const std::filesystem::path& path) {
    return ReadFileBytes(path, std::uint64_t{1} << 40);  // any generated picture file fits
}

// Load and Save use threads of their own besides the benchmark's (pages made present, bands compressed),
// so CPU time of this thread alone would overstate their rate: theirs goes over the wall time.
void SetWallClockRate(benchmark::State& state, std::int64_t pixelBytes,
                      std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.counters["bytes_per_second"] = static_cast<double>(state.iterations() * pixelBytes) / wall.count();
}

void BM_Load(benchmark::State& state, const std::string& kind, int megapixels) {
    Subject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        WorkingImage image;
        const FileResult result = LoadImageFile(image, subject.file);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
        benchmark::DoNotOptimize(image.Bits());
    }
    SetWallClockRate(state, subject.pixelBytes, start);
}

void BM_LoadViaSpng(benchmark::State& state, const std::string& kind, int megapixels) {
    Subject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileBytes file = ReadAll(subject.file);
        WorkingImage image;
        const DecodeOutcome outcome = DecodePngWithSpng(file.Bytes(), image, LoadOptions{});
        if (!outcome.Ok()) {
            state.SkipWithError(outcome.reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(image.Bits());
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_SpngDecode(benchmark::State& state, const std::string& kind, int megapixels) {
    Subject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileBytes file = ReadAll(subject.file);
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, file.data.get(), file.size);
        std::size_t size = 0;
        int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &size);
        if (error == 0 && out.size() != size) {
            state.PauseTiming();
            out.assign(size, 0);  // the ready buffer, its pages already touched
            state.ResumeTiming();
        }
        if (error == 0) {
            error = spng_decode_image(context, out.data(), out.size(), SPNG_FMT_PNG, 0);
        }
        spng_ctx_free(context);
        if (error != 0) {
            state.SkipWithError(spng_strerror(error));
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_Save(benchmark::State& state, const std::string& kind, int megapixels) {
    Subject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = Folder() / "saved.png";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileResult result = SaveImageFile(subject.picture, out);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
    }
    SetWallClockRate(state, subject.pixelBytes, start);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

// The picture's rows in the layout libspng takes: RGB, RGBA or palette indices, top row first.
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
            if (channels == 4) {
                out[4 * x + 3] = picture.Row(y)[4 * x + 3];
            }
        }
    }
    return rows;
}

void BM_SpngEncode(benchmark::State& state, const std::string& kind, int megapixels) {
    Subject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    spng_ihdr header{};
    spng_plte palette{};
    std::vector<std::uint8_t> rows = SpngRows(subject.picture, header, palette);
    const std::filesystem::path out = Folder() / "spng.png";
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        std::FILE* file = std::fopen(out.c_str(), "wb");
        spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_png_file(context, file);
        spng_set_ihdr(context, &header);
        if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
            spng_set_plte(context, &palette);
        }
        const int error =
            spng_encode_image(context, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        spng_ctx_free(context);
        (void)std::fclose(file);
        if (error != 0) {
            state.SkipWithError(spng_strerror(error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

// The names stay exactly as listed above (UseRealTime would add "/real_time"), so rates go over CPU time,
// except Load's and Save's (over wall time, see SetWallClockRate); the Time column gives the wall time,
// which for Save includes waiting for the disk.
void Timed(benchmark::internal::Benchmark* benchmark) { benchmark->Unit(benchmark::kMillisecond); }

// Grouped by picture, so that each picture is made once.
const bool kRegistered = [] {
    for (const int megapixels : {24, 108}) {
        for (const std::string kind : {"rgb", "rgba", "palette"}) {
            const std::string suffix = "/" + kind + "/" + std::to_string(megapixels);
            Timed(benchmark::RegisterBenchmark(("Load" + suffix).c_str(), BM_Load, kind, megapixels));
            Timed(benchmark::RegisterBenchmark(("LoadViaSpng" + suffix).c_str(), BM_LoadViaSpng, kind,
                                               megapixels));
            Timed(benchmark::RegisterBenchmark(("SpngDecode" + suffix).c_str(), BM_SpngDecode, kind,
                                               megapixels));
            Timed(benchmark::RegisterBenchmark(("Save" + suffix).c_str(), BM_Save, kind, megapixels));
            Timed(benchmark::RegisterBenchmark(("SpngEncode" + suffix).c_str(), BM_SpngEncode, kind,
                                               megapixels));
        }
    }
    Timed(benchmark::RegisterBenchmark("Save/photo/24", BM_Save, std::string("photo"), 24));
    Timed(benchmark::RegisterBenchmark("SpngEncode/photo/24", BM_SpngEncode, std::string("photo"), 24));
    return true;
}();

}  // namespace
}  // namespace bowmeter
