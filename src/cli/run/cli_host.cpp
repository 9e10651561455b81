#include "cli/run/cli_host.h"

#include <algorithm>
#include <cerrno>

#include <filesystem>

#include "platform/file_table.h"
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
}  // namespace

CliHost::CliHost(int entry, const Clock& clock, const StopSignal& stop, Console& console, PassGate* gate,
                 const std::string& who)
    : entry_(entry),
      who_(who.empty() ? "entry " + std::to_string(entry) : who),
      clock_(clock),
      stop_(stop),
      console_(console),
      gate_(gate) {}

CliHost::~CliHost() { leaveGate(); }

void CliHost::leaveGate() {
    if (holdsSlot_) gate_->leave();
    holdsSlot_ = false;
}

bool CliHost::stopBeforePass() {
    if (gate_ != nullptr && !holdsSlot_) holdsSlot_ = gate_->enter(stop_);
    if (!stop_.requested() || quitting_) return false;
    quitting_ = true;
    return true;
}

namespace {
bool heldByAnotherScan(const Failure& failure) {
    return failure.kind() == FailureKind::System && failure.error() == EWOULDBLOCK;
}
}  // namespace

void CliHost::passStarting() { heldSince_.reset(); }

void CliHost::silentRetryPause(const Failure& failure) {
    if (heldByAnotherScan(failure) && !heldSince_) heldSince_ = SteadyClock::now();
    stop_.sleepFor(kSilentRetryPause);
}

bool CliHost::yield() {
    if (stop_.requested() && !quitting_) {
        // A signal ends the scan as Quit Program does: the pending record and the interruption line
        // when a pass is open, then the end of the program.
        quitting_ = true;
        stoppedInPass_ = inPass_;
        return true;
    }
    if (inPass_ && console_.showsProgress() && ++yieldsSinceLook_ >= kYieldsPerLook) {
        yieldsSinceLook_ = 0;
        showProgress();
    }
    return false;
}

void CliHost::passedOver(uint64_t lines) {
    // Each line gone past counts as the yield it would have had: a pass made of a few long steps, as one
    // that judges ahead is, still looks at the time.
    yieldsSinceLook_ = static_cast<uint32_t>(std::min<uint64_t>(yieldsSinceLook_ + lines, kYieldsPerLook));
}

void CliHost::rest(double seconds) { stop_.sleepFor(seconds); }

void CliHost::logEndReached() {
    if (inPass_ && !scanEnded_) {
        scanEnded_ = true;
        scanEnd_ = SteadyClock::now();
    }
}

namespace {
std::string detailOf(const Failure& failure) { return failureText(failure); }
}  // namespace

void CliHost::noteHeld(const Failure& failure) {
    // The wait for a held result file counts from the first time any file of the pass was found held.
    if (failure.file() && heldByAnotherScan(failure) && !heldSince_) heldSince_ = SteadyClock::now();
}

FailureAnswer CliHost::answerOpen(const Failure& failure, std::string_view, std::string_view) {
    // Another scan writing the result file ends soon: it is waited for as another scan's hold on the
    // entry's state is, the open tried again each second.
    noteHeld(failure);
    const bool held = failure.file() == FileRole::Result && heldByAnotherScan(failure);
    if (held && SteadyClock::now() - *heldSince_ < resultPatience_ && !stop_.requested()) return FailureAnswer::Retry;
    // Only an open that failed past its silent retries comes here; no one is there to fix it. A failed
    // pass outweighs any earlier one: a dead log must not hide behind the last OK.
    lastPass_.reset();
    return FailureAnswer::End;
}

FailureAnswer CliHost::answerStep(const Failure& failure, std::string_view, std::string_view) {
    noteHeld(failure);
    if (failure.lineUnjudged()) {
        ++failuresInPass_;
        if (failuresInPass_ <= kFailuresShownPerPass) {
            console_.message("vigilog-scan: " + who_ + ": line" +
                             numberText(static_cast<double>(progress_ != nullptr ? progress_->linesRead() : 0)) +
                             " passed over: " + failure.description());
        }
        if (failuresInPass_ == kFailuresShownPerPass + 1) {
            console_.message("vigilog-scan: " + who_ +
                             ": further lines passed over in this pass are counted, not shown");
        }
        return FailureAnswer::Skip;
    }
    lastPass_.reset();
    return FailureAnswer::End;
}

std::string CliHost::failureReason(const RunEnd& end) const {
    if (!end.failure) return {};
    const Failure& failure = *end.failure;
    const std::optional<FileRole>& file = failure.file();
    if (end.failedOpening) {
        if (file == FileRole::Result && heldByAnotherScan(failure))
            return "the result file " + failure.path() + " is being written by another scan";
        if (!file) return "a file could not be opened";
        return (*file == FileRole::Log ? "cannot open the log " : "cannot open the result file ") + failure.path() +
               ": " + detailOf(failure);
    }
    return stepFailureText(failure);
}

void CliHost::programEnding(int) {
    if (inPass_) console_.passDone(entry_);
    inPass_ = false;
    leaveGate();
}

void CliHost::passStarted(const PassStart& pass) {
    inPass_ = true;
    progress_ = pass.progress;
    passLog_ = pass.log;
    passResult_ = pass.result;
    passStart_ = SteadyClock::now();
    lastProgress_ = passStart_;
    scanEnded_ = false;
    failuresInPass_ = 0;
    yieldsSinceLook_ = 0;
    matched_.clear();
    lastMatched_.reset();
    std::error_code ec;
    const auto type = std::filesystem::status(pass.log, ec).type();
    const bool stream =
        !ec && (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character ||
                type == std::filesystem::file_type::socket);
    const auto size = std::filesystem::file_size(pass.log, ec);
    logSize_ = stream ? std::nullopt : std::optional<uint64_t>(ec ? 0 : static_cast<uint64_t>(size));
}

void CliHost::passEnded(const PassReport& report) {
    const auto end = scanEnded_ ? scanEnd_ : SteadyClock::now();
    const double seconds = std::chrono::duration<double>(end - passStart_).count();
    // The lines judged in this pass, also when it went on from an earlier scan.
    PassReport judged = report;
    judged.linesRead = report.linesRead > report.linesBefore ? report.linesRead - report.linesBefore : 0;
    lastPass_ = PassSummary{judged, report.statusText, seconds, failuresInPass_, matched_, lastMatched_, clock_.now()};
    ++passesEnded_;
    for (PassListener* listener : listeners_) listener->passEnded(*lastPass_);
    if (inPass_) console_.passDone(entry_);
    inPass_ = false;
    leaveGate();
    if (report.reachedEnd)
        for (PassListener* listener : listeners_) listener->passCompleted();
}

void CliHost::errorLineFound(uint64_t lineNumber, std::string_view line) {
    // A matched line of a few MiB needs no more than its start in a status line.
    MatchedLine m{lineNumber, std::string(line.substr(0, MatchedLine::kKept))};
    if (matched_.size() < matchedWanted_) matched_.push_back(m);
    lastMatched_ = std::move(m);
}

void CliHost::lineCut(uint64_t lineNumber, uint64_t length) {
    console_.message("vigilog-scan: " + who_ + ": line" + numberText(static_cast<double>(lineNumber)) + " holds " +
                     std::to_string(length) + " bytes; only its first " + std::to_string(FileTable::kMaxLineBytes) +
                     " are judged and recorded");
}

void CliHost::showProgress() {
    const auto now = SteadyClock::now();
    if (now - passStart_ < kProgressDelay || now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    const double seconds = std::chrono::duration<double>(now - passStart_).count();
    if (progress_ == nullptr) return;
    console_.progress(entry_, progress_->bytesRead(), logSize_, static_cast<double>(progress_->linesRead()), seconds);
}

std::string CliHost::stepFailureText(const Failure& failure) const {
    const std::string detail = detailOf(failure);
    if (failure.file() == FileRole::Result) return "cannot write the result file " + failure.path() + ": " + detail;
    if (failure.file() == FileRole::Log) return "cannot read the log " + failure.path() + ": " + detail;
    if (passLog_.empty()) return detail;
    return "scanning the log " + passLog_ + " into " + passResult_ + " failed: " + detail;
}

}  // namespace vigilog::cli
