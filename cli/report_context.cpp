#include "cli/report_context.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/html_report.h"
#include "cli/shell_quote.h"

namespace bowmeter::cli {

std::string IsoDateTime(const std::tm& local, long offsetSeconds) {
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = std::labs(offsetSeconds) / 60;
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string CommandText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + ShellWord(word);
    }
    return text;
}

ReportContext ReportContextOf(const CliOptions& options, const std::string& command, std::time_t start) {
    ReportContext context;
    std::tm local{};
    if (localtime_r(&start, &local) != nullptr) {
        context.startedAt = IsoDateTime(local, local.tm_gmtoff);
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    context.folder = error ? std::string() : folder.string();
    context.command = command;
    context.version = std::string(kProgramName) + " " + ProgramVersion();
    context.options = OptionsText(options);
    context.pixelsPerMm = options.pixelsPerMm;
    context.limits = options.limits;
    context.method = options.method;
    if (options.report) {
        const std::filesystem::path page =
            std::filesystem::absolute(*options.report, error).lexically_normal();
        context.pageFolder = page.parent_path().string();
        context.pageName = page.filename().string();
    }
    return context;
}

}  // namespace bowmeter::cli
