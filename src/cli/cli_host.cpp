#include "cli/cli_host.h"

#include <cerrno>
#include <filesystem>

#include "platform/numbers.h"

namespace vigilog::cli {

namespace {
// The yield runs once per log line, so it looks at the time only every so many yields.
constexpr uint32_t kYieldsPerLook = 4096;
constexpr auto kProgressDelay = std::chrono::seconds(1);
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// A log full of undatable lines would otherwise flood standard error.
constexpr int kFailuresShownPerPass = 100;
// 300 silent retries this far apart span about 3 s: long enough for a log being rotated to reappear.
constexpr double kSilentRetryPause = 0.01;

const char* const kOpenFailurePrefix = "Timeout Error   Opening Output File  Error ";
}  // namespace

CliHost::CliHost(int entry, const Clock& clock, const StopSignal& stop, Console& console, PassGate* gate)
    : entry_(entry), clock_(clock), stop_(stop), console_(console), gate_(gate) {}

CliHost::~CliHost() { leaveGate(); }

void CliHost::leaveGate() {
    if (holdsSlot_) gate_->leave();
    holdsSlot_ = false;
}

void CliHost::abandonPass(std::string reason) {
    // A failed pass outweighs any earlier one: a dead log must not hide behind the last OK.
    abortReason_ = std::move(reason);
    lastPass_.reset();
}

void CliHost::passStarting() {
    if (gate_ != nullptr && !holdsSlot_) holdsSlot_ = gate_->enter(stop_);
    if (stop_.requested() && !quitting_ && frm_ != nullptr) {
        // Nothing is open yet: the program ends without touching the result file of the last pass.
        quitting_ = true;
        frm_->StopBut_Click();
    }
    if (beforePass_) beforePass_();
}

void CliHost::silentRetryPause() { stop_.sleepFor(kSilentRetryPause); }

void CliHost::yield() {
    if (stop_.requested() && !quitting_ && frm_ != nullptr) {
        // A signal ends the scan as Quit Program does: the pending record and the interruption line
        // when a pass is open, then the end of the program.
        quitting_ = true;
        stoppedInPass_ = frm_->state.nOpenFiles > 0;
        frm_->StopBut_Click();
    }
    if (inPass_ && console_.showsProgress() && ++yieldsSinceLook_ >= kYieldsPerLook) {
        yieldsSinceLook_ = 0;
        showProgress();
    }
}

void CliHost::rest(double seconds) {
    // Within a pass the first rest is the pause at the end of the log: the scan proper is over.
    if (inPass_ && !scanEnded_) {
        scanEnded_ = true;
        scanEnd_ = SteadyClock::now();
    }
    stop_.sleepFor(seconds);
}

RetryAnswer CliHost::retryDialog(std::string_view, std::string_view) {
    // Only an open that failed past its silent retries comes here; no one is there to fix it.
    abandonPass(openFailureText());
    return RetryAnswer::Abort;
}

RetryAnswer CliHost::stepFailed(const Failure& failure, std::string_view, std::string_view) {
    if (dynamic_cast<const JudgingFailure*>(&failure) != nullptr) {
        ++failuresInPass_;
        if (failuresInPass_ <= kFailuresShownPerPass) {
            console_.message("vigilog-scan: entry " + std::to_string(entry_) + ": line" +
                             numberText(frm_ != nullptr ? frm_->state.dLineCount : 0) +
                             " passed over: " + failure.description());
        }
        if (failuresInPass_ == kFailuresShownPerPass + 1) {
            console_.message("vigilog-scan: entry " + std::to_string(entry_) +
                             ": further lines passed over in this pass are counted, not shown");
        }
        return RetryAnswer::Ignore;
    }
    abandonPass(stepFailureText(failure));
    return RetryAnswer::Abort;
}

void CliHost::endProgram(int exitStatus) {
    if (inPass_) console_.passDone(entry_);
    inPass_ = false;
    leaveGate();
    throw EntryEnded{exitStatus};
}

void CliHost::refresh() {
    // The loop refreshes right after the pass header, with both files open.
    if (!inPass_ && frm_ != nullptr && frm_->state.nOpenFiles == 11) passStarted();
}

void CliHost::passStarted() {
    inPass_ = true;
    passStart_ = SteadyClock::now();
    lastProgress_ = passStart_;
    scanEnded_ = false;
    failuresInPass_ = 0;
    yieldsSinceLook_ = 0;
    matched_.clear();
    lastMatched_.reset();
    std::error_code ec;
    const auto size = std::filesystem::file_size(frm_->state.sCurSource, ec);
    logSize_ = ec ? 0 : static_cast<uint64_t>(size);
}

void CliHost::passEnded(const PassReport& report) {
    const auto end = scanEnded_ ? scanEnd_ : SteadyClock::now();
    const double seconds = std::chrono::duration<double>(end - passStart_).count();
    // The lines judged in this pass, also when it went on from an earlier scan.
    PassReport judged = report;
    judged.linesRead = report.linesRead - report.linesBefore;
    lastPass_ = PassSummary{judged,      frm_ != nullptr ? frm_->state.sStatusMsg : std::string(),
                            seconds,     failuresInPass_,
                            matched_,    lastMatched_,
                            clock_.now()};
    abortReason_.clear();
    if (passReport_) passReport_(*lastPass_);
    if (inPass_) console_.passDone(entry_);
    inPass_ = false;
    leaveGate();
    if (report.reachedEnd && afterPass_) afterPass_(report);
}

void CliHost::errorLineFound(double lineNumber, std::string_view line) {
    // A matched line of a few MiB needs no more than its start in a status line.
    MatchedLine m{lineNumber, std::string(line.substr(0, MatchedLine::kKept))};
    if (matched_.size() < matchedWanted_) matched_.push_back(m);
    lastMatched_ = std::move(m);
}

void CliHost::lineCut(double lineNumber, uint64_t length) {
    console_.message("vigilog-scan: entry " + std::to_string(entry_) + ": line" + numberText(lineNumber) + " holds " +
                     std::to_string(length) + " bytes; only its first " + std::to_string(FileTable::kMaxLineBytes) +
                     " are judged and recorded");
}

void CliHost::showProgress() {
    const auto now = SteadyClock::now();
    if (now - passStart_ < kProgressDelay || now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    const double seconds = std::chrono::duration<double>(now - passStart_).count();
    const uint64_t read = frm_->files().bytesRead(frm_->state.nLogFileNo);
    console_.progress(entry_, read, logSize_, frm_->state.dLineCount, seconds);
}

std::string CliHost::stepFailureText(const Failure& failure) const {
    const std::string detail = failure.description() + " (error " + std::to_string(failure.number()) + ")";
    if (frm_ == nullptr) return detail;
    const auto& s = frm_->state;
    // The failure does not say which file it came from; what the system reports tells the likely one.
    switch (failure.number()) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EROFS:
            return "cannot write the result file " + s.sCurResult + ": " + detail;
        case failure_number::kPastEnd:
        case EISDIR:
            return "cannot read the log " + s.sCurSource + ": " + detail;
        default:
            return "scanning the log " + s.sCurSource + " into " + s.sCurResult + " failed: " + detail;
    }
}

std::string CliHost::openFailureText() const {
    if (frm_ == nullptr) return "a file could not be opened";
    const auto& s = frm_->state;
    // The log is opened first: with nothing open yet it is the log that failed.
    const std::string what =
        s.nOpenFiles == 0 ? "cannot open the log " + s.sCurSource : "cannot open the result file " + s.sCurResult;
    // The open's own failure text stands in StatusDisp: the prefix, the number, a blank, the system's text.
    std::string detail = frm_->controls.StatusDisp.Text;
    if (detail.starts_with(kOpenFailurePrefix)) {
        detail.erase(0, std::string_view(kOpenFailurePrefix).size());
        const size_t blank = detail.find(' ');
        if (blank != std::string::npos) detail = detail.substr(blank + 1) + " (error " + detail.substr(0, blank) + ")";
    }
    return what + ": " + detail;
}

}  // namespace vigilog::cli
