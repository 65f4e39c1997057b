#include "cli/batch.h"

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "cli/html_report.h"
#include "cli/measure_picture.h"
#include "cli/memory_budget.h"
#include "cli/output_plan.h"
#include "cli/picture_source.h"
#include "cli/progress_line.h"
#include "cli/report_context.h"
#include "cli/report_file.h"
#include "cli/report_target.h"
#include "cli/result_format.h"
#include "cli/shell_quote.h"
#include "core/pixel_memory.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_header_peek.h"
#include "plumbing/system_reason.h"
#include "threads/codec_threads.h"
#include "threads/ordered_runner.h"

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
    // A name that names nothing fails at its open, before the load allocates anything; planned at the
    // limit, a long list of such names would go one at a time.
    struct stat info {};
    if (!peeked && file != kStandardStream && ::stat(file.c_str(), &info) != 0) {
        return 0;
    }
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

// With -r, a walk measures the files whose names have an encoder's extension, in any case.
bool IsPictureName(const std::string& name) { return FindEncoderForPath(name) != nullptr; }

// A piece of the run: a picture (or a notice) from the source, and where its marked picture goes.
struct Piece {
    SourcedPicture picture;
    std::optional<std::string> output;
};

// What a piece gave: a picture's report, or the notice of a problem met on the way.
struct Finished {
    std::optional<PictureReport> report;
    std::string notice;
    bool isReportTarget = false;  // the picture is the file --report is to replace
};

// Why an output cannot be written whatever the picture: no encoder for its name. "" when one has.
std::string RefusedOutputName(const std::optional<std::string>& output) {
    if (!output || *output == kStandardStream || FindEncoderForPath(*output) != nullptr) {
        return "";
    }
    const std::string name = std::filesystem::path(*output).filename().string();  // the view below is into it
    const std::string_view extension = FileNameExtension(name);
    return ShownName(*output) + ": " +
           (extension.empty() ? std::string("no encoder for a file name without an extension")
                              : "no encoder for the extension \"" + std::string(extension) + "\"");
}

// Every picture of the run taken at once, with where each marked picture goes, for -o: the checks that an
// output neither lands on an input nor on another output need every name before anything is written.
struct GatheredRun {
    std::vector<Piece> pieces;
    std::vector<std::string> pictures;  // the pictures' files, in order
    std::string error;                  // why the outputs are refused
    OutputPlan plan;
};

GatheredRun GatherRun(PictureSource& source, const CliOptions& options) {
    GatheredRun run;
    std::vector<PlannedPicture> planned;
    while (std::optional<SourcedPicture> picture = source.Next()) {
        if (picture->notice.empty()) {
            planned.push_back({picture->file, picture->belowFolder});
            run.pictures.push_back(picture->file);
        }
        run.pieces.push_back({std::move(*picture), std::nullopt});
    }
    run.plan = PlanOutputs(planned, options.output, options.parents);
    if (!run.plan.error.empty()) {
        run.error = run.plan.error;
        return run;
    }
    std::size_t next = 0;
    for (Piece& piece : run.pieces) {
        if (piece.picture.notice.empty()) {
            piece.output = run.plan.outputs[next++];
            if (const std::string refused = RefusedOutputName(piece.output); !refused.empty()) {
                run.error = refused;
                return run;
            }
        }
    }
    return run;
}

// Before anything is measured, the names that can be read twice (operands, lists in regular files, walks)
// are checked against the report's path; lists on standard input or in pipes are checked as they come.
std::string RefusedReportAmongNames(const CliOptions& options) {
    std::vector<PictureInput> rereadable;
    for (const PictureInput& input : options.inputs) {
        struct stat info {};
        if (input.kind == InputKind::Picture ||
            (input.name != kStandardStream && ::stat(input.name.c_str(), &info) == 0 &&
             S_ISREG(info.st_mode))) {
            rereadable.push_back(input);
        }
    }
    PictureSource source(rereadable, options.recursive, IsPictureName);
    if (!source.Open().empty()) {
        return "";  // the run itself says why
    }
    const std::optional<FileIdentity> identity = IdentityOf(*options.report);
    while (std::optional<SourcedPicture> picture = source.Next()) {
        if (picture->notice.empty() && IsReportFile(picture->file, *options.report, identity)) {
            return RefusedReportTarget(*options.report, {picture->file}, {});
        }
    }
    return "";
}

}  // namespace

int RunBatch(const CliOptions& options, const std::string& command) {
    const std::time_t started = std::time(nullptr);
    // Every list is opened before anything is measured: one that cannot be read is a wrong command line.
    PictureSource source(options.inputs, options.recursive, IsPictureName);
    if (const std::string refused = source.Open(); !refused.empty()) {
        Write(stderr, Prefixed(refused));
        return kExitUsage;
    }
    // With -o every name is taken first, so that the outputs can be checked against each other and the
    // inputs; without it the names are read as the run goes, in bounded memory.
    std::optional<GatheredRun> gathered;
    if (options.output) {
        gathered = GatherRun(source, options);
        if (!gathered->error.empty()) {
            Write(stderr, Prefixed(gathered->error));
            return kExitUsage;
        }
    }
    const std::vector<std::string>& knownPictures = gathered ? gathered->pictures : options.pictures;
    if (options.report) {
        const std::vector<std::optional<std::string>> noOutputs(knownPictures.size());
        std::string refused = RefusedReportTarget(*options.report, knownPictures,
                                                  gathered ? gathered->plan.outputs : noOutputs);
        if (refused.empty() && !gathered) {
            refused = RefusedReportAmongNames(options);
        }
        if (!refused.empty()) {
            Write(stderr, Prefixed(refused));
            return kExitUsage;
        }
    }
    if (gathered) {
        const OutputPlan& plan = gathered->plan;
        if (!plan.folder.empty() && !CreateFolder(plan.folder)) {
            return kExitPictureFailed;
        }
        for (const std::string& folder : OutputSubfolders(plan)) {
            if (!CreateFolder(folder)) {
                return kExitPictureFailed;
            }
        }
    }
    // The page is opened before anything is measured, so that a report that cannot be written is known
    // before a long batch rather than after it.
    std::optional<ReportFile> reportFile;
    ReportTally tally;
    ReportContext reportContext = ReportContextOf(options, command, started);
    if (options.report) {
        reportFile.emplace();
        if (const std::string reason = reportFile->Open(*options.report); !reason.empty()) {
            Write(stderr, Prefixed(ShownName(*options.report) + ": " + reason));
            return kExitPictureFailed;
        }
        reportFile->Write(ReportPageStart(reportContext));
    }

    // The number of pictures, where it is known before the run: every name taken, or only operands that
    // are no folders to walk.
    std::optional<std::size_t> count;
    if (gathered) {
        count = gathered->pieces.size();
    } else if (std::all_of(options.inputs.begin(), options.inputs.end(), [&](const PictureInput& input) {
                   std::error_code error;
                   return input.kind == InputKind::Picture &&
                          !(options.recursive && std::filesystem::is_directory(input.name, error));
               })) {
        count = options.inputs.size();
    }
    const int cores = DefaultJobs();
    const int jobs = options.jobs > 0 ? options.jobs : cores;
    // -j N is the number of threads the batch may keep busy: N pictures at once, each load and save on one
    // thread, or fewer pictures sharing the N threads (one picture with the default -j gets the codec's
    // default). So -j 1 works on one thread, as a user asking for one job expects. A run of unknown length
    // is taken as a long one.
    const std::size_t planned = count.value_or(std::numeric_limits<std::size_t>::max());
    const int atOnce = static_cast<int>(
        std::min<std::size_t>(std::max<std::size_t>(planned, 1), static_cast<std::size_t>(jobs)));
    const int pictureThreads = std::min(DefaultCodecThreads(), std::max(1, jobs / atOnce));
    // The pictures in work together stay within what the memory limits leave (see memory_budget.h); an
    // eighth of it is left to the picture blocks kept for reuse, which no picture holds.
    const std::uint64_t memory = MemoryBudgetBytes(ReadMemoryLimits(), jobs * pictureThreads);
    const std::uint64_t kept = planned > 1 ? memory / 8 : 0;
    if (planned > 1) {
        KeepMemoryForNextPictures(atOnce, kept);
    }
    MemoryBudget budget(memory - kept);
    ProgressLine progress(stderr, planned > 1 && ::isatty(STDERR_FILENO) == 1, count);
    int status = kExitSuccess;

    // With -o -, standard output carries the marked picture, so the results go to standard error.
    std::FILE* results = options.output == kStandardStream ? stderr : stdout;
    Write(results, OutputHeader(options.format, options.pixelsPerMm, options.limits));
    CodecSettings codec;
    codec.threads = pictureThreads;
    const MeasureSteps steps{options.grey, options.threshold, options.method, options.report.has_value(),
                             codec};
    // A name met during the run may still be the report's file (a list on standard input): the picture is
    // measured, but the page is then not put in its place.
    const std::optional<FileIdentity> reportIdentity =
        options.report ? IdentityOf(*options.report) : std::nullopt;
    std::optional<std::string> inputAtReport;
    std::atomic<std::size_t> thumbnails{0};
    std::size_t delivered = 0;  // pictures, notices left out: the report's row numbers
    const auto measure = [&](std::size_t i, Piece&& piece) {
        Finished finished;
        // Every piece takes its turn at the budget, so that the pictures after it get theirs.
        const bool picture = piece.picture.notice.empty() && piece.picture.refused.empty();
        const std::uint64_t held =
            budget.Acquire(i, picture ? PlannedBytes(piece.picture.file, piece.output, pictureThreads) : 0);
        if (!piece.picture.notice.empty()) {
            finished.notice = std::move(piece.picture.notice);
        } else if (!piece.picture.refused.empty()) {
            PictureReport& report = finished.report.emplace();
            report.file = piece.picture.file;
            report.loadError = piece.picture.refused;
            report.errorKind = OutcomeKind::NotSupported;
        } else {
            finished.report = MeasurePicture(piece.picture.file, piece.output, steps);
            finished.isReportTarget =
                options.report && IsReportFile(piece.picture.file, *options.report, reportIdentity);
        }
        budget.Release(held);
        if (finished.report && !finished.report->thumbnail.empty()) {
            thumbnails.fetch_add(1, std::memory_order_relaxed);
        }
        return finished;
    };
    const auto deliver = [&](std::size_t /*index*/, Finished&& finished) {
        progress.Clear();
        if (!finished.report) {
            status = kExitPictureFailed;
            Write(stderr, Prefixed(finished.notice));
            progress.Redraw();
            return;
        }
        PictureReport& report = *finished.report;
        if (finished.isReportTarget && !inputAtReport) {
            inputAtReport = report.file;
        }
        if (report.Failed()) {
            status = kExitPictureFailed;
            Write(stderr, ErrorMessages(report));
        }
        Write(results, FormatReport(options.format, report, options.pixelsPerMm, options.limits));
        // CSV and JSON carry the warnings in a field; text has none, so they go beside the failures.
        if (options.format == OutputFormat::Text) {
            Write(stderr, WarningMessage(report));
        }
        if (reportFile) {
            tally.Add(report, reportContext);
            reportFile->Write(ReportRow(delivered, report, reportContext));
        }
        ++delivered;
        progress.Redraw();
    };
    const auto update = [&](std::size_t finished) {
        if (reportFile) {
            progress.Update(finished, thumbnails.load(std::memory_order_relaxed));
        } else {
            progress.Update(finished);
        }
    };
    // Twice the jobs: measured on 32 mixed 3 MP pictures with 8 jobs, a window of 2 x jobs ran about 15 %
    // faster than one of 1 x jobs (workers no longer idle behind one slow picture), and a wider one gained
    // little more. The waiting results are a few hundred bytes each; the pictures stay at most `jobs`.
    const std::size_t window = 2 * static_cast<std::size_t>(jobs);
    if (gathered) {
        std::size_t next = 0;
        OrderedRunner<Finished> runner(gathered->pieces.size(), jobs, window);
        runner.RunFrom<Piece>(
            [&]() -> std::optional<Piece> {
                if (next == gathered->pieces.size()) {
                    return std::nullopt;
                }
                return std::move(gathered->pieces[next++]);
            },
            measure, deliver, update);
    } else {
        OrderedRunner<Finished> runner(count.value_or(std::numeric_limits<std::size_t>::max()), jobs, window);
        runner.RunFrom<Piece>(
            [&]() -> std::optional<Piece> {
                std::optional<SourcedPicture> picture = source.Next();
                if (!picture) {
                    return std::nullopt;
                }
                return Piece{std::move(*picture), std::nullopt};
            },
            measure, deliver, update);
    }
    progress.Clear();

    // What a walk left out is said once, at the end, rather than file by file.
    const std::size_t skipped = source.Skipped();
    if (skipped > 0) {
        Write(stderr, Prefixed(std::to_string(skipped) + (skipped == 1 ? " file" : " files") +
                               " skipped (no picture extension, or no regular file)"));
    }
    if (reportFile) {
        reportContext.skipped = skipped;  // known once the walks are done
        WriteReportPageEnd(tally, reportContext, [&](std::string_view piece) { reportFile->Write(piece); });
        if (inputAtReport) {
            // The temporary page is dropped with reportFile; the input stays as it was.
            Write(stderr, Prefixed("not writing the report " + QuotedName(*options.report) +
                                   " over the input picture " + QuotedName(*inputAtReport) +
                                   "; the report was not written"));
            status = kExitPictureFailed;
        } else if (const std::string reason = reportFile->Commit(); !reason.empty()) {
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
