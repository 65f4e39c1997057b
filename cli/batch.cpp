#include "cli/batch.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "cli/html_report.h"
#include "cli/measure_picture.h"
#include "cli/memory_budget.h"
#include "cli/output_plan.h"
#include "cli/progress_line.h"
#include "cli/report_context.h"
#include "cli/report_file.h"
#include "cli/report_target.h"
#include "cli/result_format.h"
#include "cli/shell_quote.h"
#include "core/pixel_memory.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/codec_threads.h"
#include "imagefiles/image_header_peek.h"
#include "imagefiles/ordered_runner.h"
#include "imagefiles/system_reason.h"

namespace bowmeter::cli {

namespace {

void Write(std::FILE* stream, const std::string& text) {
    if (!text.empty()) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        // Flushed line by line, so that a script reading the results sees each as soon as it is ready.
        (void)std::fflush(stream);
    }
}

// With several pictures, the memory of one is kept for the next instead of going back to the system:
// fresh memory costs a page fault and the kernel's zeroing for every page, and on several threads each
// mapping, unmapping or growing of a heap also stalls the other threads' page faults. Kept: up to two
// picture blocks per picture at once, and in malloc's heaps the file and decoder buffers, the heaps
// grown in large steps. Measured with bench/cli_speedup.sh (32 pictures of 3 megapixels, 8 jobs, medians
// of 30 runs): 39.8 ms instead of 45.5 ms; with one job no change. The kept picture blocks take at most
// `maxKeptBytes`.
void KeepMemoryForNextPictures(int picturesAtOnce, std::uint64_t maxKeptBytes) {
    PixelMemory::KeepFreedBlocks(2 * static_cast<std::size_t>(picturesAtOnce),
                                 static_cast<std::size_t>(std::min<std::uint64_t>(maxKeptBytes, SIZE_MAX)));
    constexpr int kLargestPooledBlock = 32 << 20;  // glibc's ceiling; larger blocks are mapped on their own
    (void)mallopt(M_MMAP_THRESHOLD, kLargestPooledBlock);
    (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
    (void)mallopt(M_TOP_PAD, 16 << 20);
}

std::string Prefixed(const std::string& message) { return std::string(kProgramName) + ": " + message + "\n"; }

bool CreateFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Write(stderr, Prefixed(ShownName(folder) + ": cannot create folder: " + SystemReason(error.value())));
        return false;
    }
    return true;
}

// The processors this process may run on.
int DefaultJobs() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return CPU_COUNT(&cpus);
    }
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// The memory a picture will take while it is measured on `threads` codec threads: its declared pixels and
// the load's working memory as its codec plans them and, with an output, the save's as the output's
// encoder plans it. A picture whose header does not tell (a pipe, a damaged header) is planned at the size
// limit, the most any decoder allocates.
std::uint64_t PlannedBytes(const std::string& file, const std::optional<std::string>& output, int threads) {
    // Standard input cannot be peeked at without taking what it holds.
    const std::optional<PeekedFile> peeked =
        file == kStandardStream ? std::nullopt : PeekImageFile(file, threads);
    const std::uint64_t limit = CodecSettings{}.maxPixelBytes;
    // Unknown: a square picture of 4 bytes a pixel at the limit.
    const DeclaredPicture picture =
        peeked && peeked->picture ? *peeked->picture : DeclaredPicture{32768, 32768, limit};
    const std::uint64_t load = peeked ? peeked->loadWorkingBytes : 2 * limit;
    std::uint64_t save = 0;
    if (output) {
        // The marked picture on standard output is a PNG file.
        save = SaveWorkingBytes(*output == kStandardStream ? "marked.png" : *output, picture, threads);
    }
    return picture.pixelBytes + load + save;
}

}  // namespace

int RunBatch(const CliOptions& options, const std::string& command) {
    const std::time_t started = std::time(nullptr);
    const OutputPlan plan = PlanOutputs(options.pictures, options.output);
    if (!plan.error.empty()) {
        Write(stderr, Prefixed(plan.error));
        return kExitUsage;
    }
    if (options.report) {
        if (const std::string refused = RefusedReportTarget(*options.report, options.pictures, plan.outputs);
            !refused.empty()) {
            Write(stderr, Prefixed(refused));
            return kExitUsage;
        }
    }
    if (!plan.folder.empty() && !CreateFolder(plan.folder)) {
        return kExitPictureFailed;
    }
    // The page is opened before anything is measured, so that a report that cannot be written is known
    // before a long batch rather than after it.
    std::optional<ReportFile> reportFile;
    ReportTally tally;
    ReportContext reportContext = ReportContextOf(options, command, started);
    reportContext.skipped = 0;  // files a folder walk passed over
    if (options.report) {
        reportFile.emplace();
        if (const std::string reason = reportFile->Open(*options.report); !reason.empty()) {
            Write(stderr, Prefixed(ShownName(*options.report) + ": " + reason));
            return kExitPictureFailed;
        }
        reportFile->Write(ReportPageStart(reportContext));
    }

    const std::size_t count = options.pictures.size();
    const int cores = DefaultJobs();
    const int jobs = options.jobs > 0 ? options.jobs : cores;
    // -j N is the number of threads the batch may keep busy: N pictures at once, each load and save on one
    // thread, or fewer pictures sharing the N threads (one picture with the default -j gets the codec's
    // default). So -j 1 works on one thread, as a user asking for one job expects.
    const int atOnce = static_cast<int>(
        std::min<std::size_t>(std::max<std::size_t>(count, 1), static_cast<std::size_t>(jobs)));
    const int pictureThreads = std::min(DefaultCodecThreads(), std::max(1, jobs / atOnce));
    // The pictures in work together stay within what the memory limits leave (see memory_budget.h); an
    // eighth of it is left to the picture blocks kept for reuse, which no picture holds.
    const std::uint64_t memory = MemoryBudgetBytes(ReadMemoryLimits(), jobs * pictureThreads);
    const std::uint64_t kept = count > 1 ? memory / 8 : 0;
    if (count > 1) {
        KeepMemoryForNextPictures(atOnce, kept);
    }
    MemoryBudget budget(memory - kept);
    ProgressLine progress(stderr, count > 1 && ::isatty(STDERR_FILENO) == 1, count);
    int status = kExitSuccess;

    // With -o -, standard output carries the marked picture, so the results go to standard error.
    std::FILE* results = options.output == kStandardStream ? stderr : stdout;
    Write(results, OutputHeader(options.format, options.pixelsPerMm));
    CodecSettings codec;
    codec.threads = pictureThreads;
    const MeasureSteps steps{options.grey, options.threshold, options.method, options.report.has_value(),
                             codec};
    std::atomic<std::size_t> thumbnails{0};
    // Twice the jobs: measured on 32 mixed 3 MP pictures with 8 jobs, a window of 2 x jobs ran about 15 %
    // faster than one of 1 x jobs (workers no longer idle behind one slow picture), and a wider one gained
    // little more. The waiting results are a few hundred bytes each; the pictures stay at most `jobs`.
    OrderedRunner<PictureReport> runner(count, jobs, 2 * static_cast<std::size_t>(jobs));
    const auto measure = [&](std::size_t i) {
        const std::uint64_t held =
            budget.Acquire(i, PlannedBytes(options.pictures[i], plan.outputs[i], pictureThreads));
        PictureReport report = MeasurePicture(options.pictures[i], plan.outputs[i], steps);
        budget.Release(held);
        if (!report.thumbnail.empty()) {
            thumbnails.fetch_add(1, std::memory_order_relaxed);
        }
        return report;
    };
    runner.Run(
        measure,
        [&](std::size_t index, PictureReport&& report) {
            progress.Clear();
            if (report.Failed()) {
                status = kExitPictureFailed;
                Write(stderr, ErrorMessages(report));
            }
            Write(results, FormatReport(options.format, report, options.pixelsPerMm));
            // CSV and JSON carry the warnings in a field; text has none, so they go beside the failures.
            if (options.format == OutputFormat::Text) {
                Write(stderr, WarningMessage(report));
            }
            if (reportFile) {
                tally.Add(report, reportContext);
                reportFile->Write(ReportRow(index, report, reportContext));
            }
            progress.Redraw();
        },
        [&](std::size_t finished) {
            if (reportFile) {
                progress.Update(finished, thumbnails.load(std::memory_order_relaxed));
            } else {
                progress.Update(finished);
            }
        });
    progress.Clear();

    if (reportFile) {
        reportFile->Write(ReportPageEnd(tally, reportContext));
        if (const std::string reason = reportFile->Commit(); !reason.empty()) {
            Write(stderr, Prefixed(ShownName(*options.report) + ": " + reason));
            status = kExitPictureFailed;
        }
    }

    // A full disk or a closed pipe must not pass for success.
    if (std::ferror(stdout) != 0 || std::fclose(stdout) != 0) {
        Write(stderr, Prefixed("write error: " + SystemReason(errno)));
        return kExitPictureFailed;
    }
    return status;
}

}  // namespace bowmeter::cli
