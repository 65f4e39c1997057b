#pragma once
// The pictures and files the PNG benchmarks work on, made once per kind and size: the generated picture
// saved as a file (what Load reads), and the picture Save writes. Only the most recent one is kept, as the
// 108 MP pictures take hundreds of megabytes each.
//
// kinds: rgb (24 bits), rgba (32 bits with alpha), palette (8 bits with a grey colour table): arc pictures
// saved by Save, then put through Grey and Process for Save to write; photo (24 MP only): the photo-like
// picture, saved by libspng with its default settings (zlib level 6, its adaptive filters), as a common
// encoder saves a photo, and written by Save as it is.

#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/working_image.h"
#include "plumbing/file_bytes.h"

namespace bowmeter {

struct PngSubject {
    std::string key;
    std::filesystem::path file;
    WorkingImage picture;  // the picture to save
    std::int64_t pixelBytes = 0;
    bool ok = false;
};

PngSubject& SubjectFor(const std::string& kind, int megapixels);

// A file of the benchmarks' own folder, which goes at exit.
std::filesystem::path BenchFile(const std::string& name);

// The file as Load reads it, so that the other figures pay the same for reading as Load does.
FileBytes ReadAll(const std::filesystem::path& path);

// The picture's rows in the layout libspng takes: RGB, RGBA or palette indices, top row first.
std::vector<std::uint8_t> SpngRows(const WorkingImage& picture, spng_ihdr& header, spng_plte& palette);

// libspng with its default settings writes the rows to `path`; 0 or libspng's error.
int EncodeWithSpng(const std::vector<std::uint8_t>& rows, const spng_ihdr& header, const spng_plte& palette,
                   const std::filesystem::path& path);

// Load and Save use threads of their own besides the benchmark's (pages made present, bands compressed),
// so CPU time of this thread alone would overstate their rate: theirs goes over the wall time.
void SetWallClockRate(benchmark::State& state, std::int64_t pixelBytes,
                      std::chrono::steady_clock::time_point start);

// The names stay exactly as registered (UseRealTime would add "/real_time"), so rates go over CPU time
// unless SetWallClockRate sets them; the Time column gives the wall time.
void Timed(benchmark::internal::Benchmark* benchmark);

}  // namespace bowmeter
