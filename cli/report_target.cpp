#include "cli/report_target.h"
#include "cli/shell_quote.h"

#include <sys/stat.h>

namespace bowmeter::cli {

std::string RefusedReportTarget(const std::string& report, const std::vector<std::string>& pictures,
                                const std::vector<std::optional<std::string>>& outputs) {
    struct stat info {};
    if (::stat(report.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return "cannot write the report to " + QuotedName(report) + ": it is a folder";
    }
    const std::optional<FileIdentity> target = IdentityOf(report);
    for (const std::string& picture : pictures) {
        if (IsReportFile(picture, report, target)) {
            return "not writing the report " + QuotedName(report) + " over an input picture";
        }
    }
    for (const std::optional<std::string>& output : outputs) {
        if (output && IsReportFile(*output, report, target)) {
            return "not writing the report " + QuotedName(report) + " where a marked picture goes";
        }
    }
    return "";
}

bool IsReportFile(const std::string& file, const std::string& report,
                  const std::optional<FileIdentity>& reportIdentity) {
    return file == report || (reportIdentity && IdentityOf(file) == reportIdentity);
}

}  // namespace bowmeter::cli
