/*
 * Orders check states by severity, names them, and derives one from a pass, testing the timeout
 * before the error count.
 */
#include "cli/report/outcome.h"

namespace vigilog::cli {

namespace {
// Severity is not the enum's number: Unknown is 3 there but ranks 2, below Critical, so worse()
// has to compare ranks.
int rank(Status s) noexcept {
    switch (s) {
        case Status::Ok:
            return 0;
        case Status::Warning:
            return 1;
        case Status::Unknown:
            return 2;
        case Status::Critical:
            return 3;
    }
    // A value outside the enum ranks as Unknown, in line with statusName().
    return 2;
}
}  // namespace

Status worse(Status a, Status b) noexcept { return rank(a) >= rank(b) ? a : b; }

int exitStatus(Status s) noexcept { return static_cast<int>(s); }

const char* statusName(Status s) noexcept {
    switch (s) {
        case Status::Ok:
            return "OK";
        case Status::Warning:
            return "WARNING";
        case Status::Critical:
            return "CRITICAL";
        case Status::Unknown:
            return "UNKNOWN";
    }
    return "UNKNOWN";
}

Status statusOf(const PassSummary& pass) noexcept {
    if (pass.report.timedOut) return Status::Critical;
    if (pass.report.errorCount > 0) return Status::Warning;
    return Status::Ok;
}

}  // namespace vigilog::cli
