#pragma once
// Where --report may write its page: checked before anything is measured, under the same rules as the
// marked pictures.

#include <optional>
#include <string>
#include <vector>

#include "cli/file_identity.h"

namespace bowmeter::cli {

// Why the page may not go to `report`, or "" when it may: not over an input picture, not onto a file a
// marked picture goes to, and not onto an existing folder.
std::string RefusedReportTarget(const std::string& report, const std::vector<std::string>& pictures,
                                const std::vector<std::optional<std::string>>& outputs);

// Whether `file` is the report's file: by its name, or by the file the report's name holds now
// (`reportIdentity`: IdentityOf(report), taken once for a whole run).
bool IsReportFile(const std::string& file, const std::string& report,
                  const std::optional<FileIdentity>& reportIdentity);

}  // namespace bowmeter::cli
