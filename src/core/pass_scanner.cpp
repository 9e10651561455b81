#include "core/pass_scanner.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "detectors/line_age.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

// Every sub-step of a line step (the end test, the read, each judgement, each result line) is guarded
// on its own: a failure goes to the driver, and leaving it out goes on with the next sub-step.

PassScanner::PassScanner(ScannerState& record, FileTable& files, PassSink& sink, PassDriver& driver, const Clock& clock,
                         const SettingsSource& settings)
    : record_(record), files_(files), sink_(sink), driver_(driver), clock_(clock), settings_(&settings) {
    askSettings();
}

bool PassScanner::answerFailure(const Failure& failure) {
    judging_.lineNowValid = false;
    const bool again = driver_.retryStep(failure);
    askSettings();  // the operator may have changed the boxes while the dialog was up
    return again;
}

void PassScanner::beginPass() {
    passLineCounter_ = 0;
    lastLineRead_ = 0;
    passFound_ = false;
    passTimedOut_ = false;
    passReachedEnd_ = false;
    judging_.newestSeen = false;
    shown_.freshTold = false;
    context_.clear();
}

void PassScanner::startReading() {
    askSettings();
    linesBefore_ = 0;
    firstLineCounted_ = false;
    resumedHead_.clear();
    resumedTail_.clear();
    unendedLine_.reset();
    if (resume_) {
        guarded([&] { applyResume(); });
        resume_.reset();  // a failure left out scans this pass from the start
    }
    planSkips();
}

void PassScanner::endReading() {
    skips_.reset();
    if (passReachedEnd_) recordPassContext();
}

void PassScanner::planSkips() {
    skips_.reset();
    if (!skipPlanner_) return;
    LogReader* log = files_.input(record_.nLogFileNo);
    if (log == nullptr) return;
    SkipRequest request;
    request.log = log->alongside();
    request.reader = log;
    request.start = log->readOffset();
    request.settings = detectorSettings();
    request.rules = rules_;
    for (size_t t = 0; t < kLogTypes.size(); ++t) request.rows[t] = record_.*kLogTypes[t].flag == 1;
    request.clock = &clock_;
    plannedSettings_ = request.settings;
    plannedRows_ = request.rows;
    plannedRules_ = rules_.get();
    skips_ = skipPlanner_(request);
}

bool PassScanner::judgedAsPlanned() const noexcept {
    if (detectorSettings() != plannedSettings_ || rules_.get() != plannedRules_) return false;
    for (size_t t = 0; t < kLogTypes.size(); ++t)
        if (plannedRows_[t] != (record_.*kLogTypes[t].flag == 1)) return false;
    return true;
}

void PassScanner::passOverSkippable() {
    LogReader* log = files_.input(record_.nLogFileNo);
    if (log == nullptr) return;
    const LineSkip* skip = skips_->at(log->lineOffset());
    if (skip == nullptr) return;
    // The dated line a pass that keeps its end needs of the lines gone past; without the memory for it
    // the lines are read instead (the split's threads may have taken what there was).
    std::optional<std::string> dated;
    if (skip->age && keepContexts_) {
        try {
            dated = skips_->datedLine(*skip);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    bool moved = false;
    if (!guarded([&] {
            moved = onFile(FileRole::Log,
                           [&] { return log->skipTo(skip->to, skip->ahead, skip->bytes, skip->bytesChecked); });
        }))
        return;
    if (!moved) return;
    // What the lines gone past would have left: their count and their last age verdict.
    driver_.passedOver(skip->lines);
    passLineCounter_ += static_cast<double>(skip->lines);
    record_.dLineCount = passLineCounter_;
    lastLineRead_ = passLineCounter_;
    if (skip->age) {
        judging_.newestSeen = true;
        judging_.newest = *skip->age;
        record_.nTimedOut = skip->age->tooOld ? 1 : 0;
        if (dated) newestDated_ = std::move(*dated);
    }
}

StepResult PassScanner::step() {
    auto& s = record_;
    if (skips_) passOverSkippable();
    passLineCounter_ += 1;
    s.dLineCount = passLineCounter_;
    if (shown_.viewed) {
        shown_.lineNumber = s.dLineCount;
        ++shown_.lineNumberRevision;
    }
    driver_.yieldToHost();
    // Asked after the yield, whose handlers may have changed the boxes: the line is judged as they stand.
    if (!settingsFixed_) {
        line_ = settings_->lineSettings();
        driver_.lineStepSettings(line_);
        // The lines judged ahead were judged by settings that no longer hold: judging starts again from
        // the line about to be read, as the boxes stand now.
        if (skips_ && !judgedAsPlanned()) planSkips();
    } else if (!fixedSettingsTaken_) {
        // Settings that cannot change need taking once: a Stop sets what they would reset itself.
        driver_.lineStepSettings(line_);
        fixedSettingsTaken_ = true;
    }
    // One reading a line, after the yield (whose handlers may have taken their time), for the time on
    // show and the detector alike; taken again only when the line had to wait for the system.
    takeLineReading();

    bool atEnd = true;  // a failed end test runs the end-of-log step
    const uint64_t blockReads = files_.blockReads();
    // A line read without its end ends a pass that keeps its end: the rest of it, should it come now,
    // is read with the line again by the next pass, not as a line of its own.
    if (!unendedLine_) guarded([&] { atEnd = onFile(FileRole::Log, [&] { return files_.eof(s.nLogFileNo); }); });
    if (readStopped()) return readStop();
    if (atEnd) {
        endOfLog();
        judging_.lineNowValid = false;
        return StepResult::EndOfLog;
    }
    context_.takeIn(s.sCurLine, shown_.lineSerial, shown_.line);
    guarded([&] {
        readLine(s.sCurLine);
        if (!readStopped()) lastLineRead_ = s.dLineCount;
    });
    if (readStopped()) return readStop();
    if (keepContexts_) noteUnendedLine();  // the context before the line in hand
    context_.lineRead();
    if (files_.blockReads() != blockReads || !judging_.lineNowValid) takeLineReading();
    const double errorsBefore = s.dErrorCount;
    judgingCountedLine_ = std::exchange(firstLineCounted_, false);
    dispatchLine();
    if (judgingCountedLine_) s.dErrorCount = errorsBefore;  // counted by the pass that read it first
    if (unendedLine_) unendedLine_->lineWasError = judgingCountedLine_ || s.dErrorCount > errorsBefore;
    judgingCountedLine_ = false;
    if (judging_.ageJudged) noteDatedLine();
    judging_.lineNowValid = false;
    return StepResult::Line;
}

StepResult PassScanner::readStop() {
    // The read ended for the stop, not for a line: nothing is judged.
    judging_.lineNowValid = false;
    return StepResult::ReadStopped;
}

void PassScanner::takeLineReading() {
    judging_.lineNow = clock_.now();
    judging_.lineNowValid = true;
    if (shown_.viewed) {
        shown_.lineClock = judging_.lineNow;
        ++shown_.lineClockRevision;
    }
}

void PassScanner::readLine(std::string& line) {
    onFile(FileRole::Log, [&] { files_.readLine(record_.nLogFileNo, line); });
    if (readStopped()) return;  // a line cut short by the stop is not a line of the log
    // Only a line of exactly the longest kept length can have been cut: the others need no look.
    if (line.size() != FileTable::kMaxLineBytes) return;
    if (const uint64_t dropped = files_.lastLineDropped(record_.nLogFileNo); dropped != 0)
        sink_.lineCut(wholeCount(record_.dLineCount), line.size() + dropped);
}

namespace {
// Whether row `t` is the first whose detector does not keep the history of three.
constexpr bool firstOutsideHistory(size_t t) {
    for (size_t u = 0; u < t; ++u)
        if (kLogTypes[u].record != RecordKind::HistoryOfThree) return false;
    return kLogTypes[t].record != RecordKind::HistoryOfThree;
}
}  // namespace

template <size_t T>
void PassScanner::dispatchRow(const std::string*& before2, const std::string*& before1) {
    constexpr LogType type = kLogTypes[T];
    auto& s = record_;
    // The context is taken once the history of three has moved on, before any detector runs that may
    // change what it points at.
    if constexpr (firstOutsideHistory(T)) {
        before2 = context_.before(2);
        before1 = context_.before(1);
    }
    if (s.*type.flag != 1) return;
    if constexpr (type.record == RecordKind::HistoryOfThree) {
        // Shifting by swaps keeps the three buffers and copies one line, not three. The copy goes
        // first, into the buffer of the line that drops out, so a failed copy leaves the history as
        // it was.
        if (guarded([&] { s.sLine1.assign(s.sCurLine); })) {
            s.sLine1.swap(s.sLine2);
            s.sLine2.swap(s.sLine3);
        }
    }
    // A line that cannot be judged leaves the verdict of the line before, which the records go on
    // from as they always have; it is no matched line for the report.
    const bool judged = guarded([&] { s.nTestResult = judgeInStep(type, s.sCurLine); });
    if (judgingCountedLine_ && s.nTestResult == 1) return;  // recorded and reported when it was read first
    if constexpr (type.record == RecordKind::HistoryOfThree) {
        if (s.nTestResult == 1) {
            if (judged) sink_.errorLineFound(wholeCount(s.dLineCount), s.sCurLine);
            nRecordPending_ = 1;
            s.sStatusMsg = "Error found !!";
            sink_.statusAlarm();
            sink_.statusShown(s.sStatusMsg);
            s.nErrorFlag = 1;
            passFound_ = true;
        } else if (nRecordPending_ == 1) {
            nRecordPending_ = 0;
            writeOrchRecord();
        }
    } else if constexpr (type.record == RecordKind::None) {
        guarded([&] { showOnErrorBox(s.sCurLine); });
    } else if (s.nTestResult == 1) {
        if (judged) sink_.errorLineFound(wholeCount(s.dLineCount), s.sCurLine);
        s.nErrorFlag = 1;
        passFound_ = true;
        if constexpr (type.record == RecordKind::SqlArrow)
            writeSqlRecord(before2, before1, s.sCurLine);
        else
            writeBdwRecord(before2, before1, s.sCurLine);
    }
}

void PassScanner::dispatchLine() {
    // Each row is its own code, so the table costs no more per line than a chain of ifs would.
    const std::string* before2 = nullptr;
    const std::string* before1 = nullptr;
    [&]<size_t... T>(std::index_sequence<T...>) { (dispatchRow<T>(before2, before1), ...); }
    (std::make_index_sequence<kLogTypes.size()>());
}

int16_t PassScanner::judgeWith(const LogType& type, std::string_view line) {
    askSettings();             // outside a line step: as the boxes stand now
    shown_.freshTold = false;  // ... whose colour may have been set since
    return judgeInStep(type, line);
}

int16_t PassScanner::judgeInStep(const LogType& type, std::string_view line) {
    if (type.showsEveryLine) showOnErrorBox(line);
    const LineClock clock{clock_, judging_.lineNowValid ? &judging_.lineNow : nullptr};
    return applyVerdict(judgeLine(type, rules_.get(), line, clock, detectorSettings(), judging_.memo), line);
}

// The one place a detector's verdict reaches the state record and the controls.
int16_t PassScanner::applyVerdict(const Verdict& v, std::string_view line) {
    if (v.becomesLine1) record_.sLine1.assign(line);
    if (v.age) {
        judging_.ageJudged = true;
        judging_.newestSeen = true;
        judging_.newest = *v.age;
        record_.nTimedOut = v.age->tooOld ? 1 : 0;
    }
    // The box stays green once a fresh line showed: the sink is told once a pass, not once a line.
    if (v.showFresh && !shown_.freshTold) {
        shown_.freshTold = true;
        sink_.freshLineShown();
    }
    if (v.showLine) showOnErrorBox(line);
    if (v.countError) record_.dErrorCount += 1;
    return v.code;
}

void PassScanner::showOnErrorBox(std::string_view text) {
    // The error message box shows `text`: by its serial when it is the line in hand, else as a copy.
    if (!shown_.viewed) return;
    const std::string& inHand = record_.sCurLine;
    const uint64_t serial = context_.inHandSerial();
    if (serial != 0 && text.data() == inHand.data() && text.size() == inHand.size()) {
        shown_.lineSerial = serial;
    } else {
        shown_.line.assign(text);
        shown_.lineSerial = 0;
    }
    ++shown_.lineRevision;
}

std::string_view PassScanner::shownLine() const noexcept {
    if (shown_.lineSerial == 0) return shown_.line;
    const std::string* line = context_.line(shown_.lineSerial, record_.sCurLine);
    return line != nullptr ? std::string_view(*line) : std::string_view();
}

void PassScanner::giveBackLineBuffers() {
    // A long line grows every buffer it passes through; the next pass need not keep that memory.
    constexpr size_t kKept = size_t{64} << 10;
    for (std::string* buffer : {&record_.sCurLine, &record_.sLine1, &record_.sLine2, &record_.sLine3}) {
        if (buffer->capacity() > kKept) buffer->shrink_to_fit();
    }
    context_.giveBackRoom(kKept);
    if (shown_.line.capacity() - shown_.line.size() > kKept) shown_.line.shrink_to_fit();
}

void PassScanner::endOfLog() {
    auto& s = record_;
    s.nStopRequest = 1;
    passReachedEnd_ = true;
    sink_.logEndReached();
    writePendingRecord();
    if (s.nTimedOut == 1) {
        passTimedOut_ = true;
        s.nErrorFlag = 1;
        passFound_ = true;
        sink_.statusAlarm();
        s.sStatusMsg = "Timeout Error (server may have stopped)";
        writeTimeoutRecord();
    } else {
        s.sStatusMsg = "Scanning Completed " + numberText(s.dErrorCount) + " errors found";
    }
    sink_.statusShown(s.sStatusMsg);
}

std::optional<NewestEntryAge> PassScanner::newestEntryAge() {
    if (!judging_.newestSeen) return std::nullopt;
    const AgeVerdict& newest = judging_.newest;
    const int minutes = entryAgeMinutes(newest.date, newest.secondsOfDay, judging_.memo.today.at(clock_.now()));
    return NewestEntryAge{minutes < 0, minutes < 0 ? 0 : minutes, newest.limitMinutes};
}

void PassScanner::writePendingRecord() {
    if (nRecordPending_ != 1 || record_.nOpenFiles <= 9) return;
    nRecordPending_ = 0;
    const double current = record_.dLineCount;
    record_.dLineCount = lastLineRead_;
    writeOrchRecord();
    record_.dLineCount = current;
}

}  // namespace vigilog
