#include <string>
#include <utility>

#include "core/frm1.h"
#include "detectors/line_age.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

// The scan loop runs inside the Start Scanner click. Every step from the pass start on is guarded by
// step(): a failure shows the retry dialog, and Ignore goes on with the next step.

void Frm1::readContinuous() {
    // A Stop holds for the rest of the run, even where the box is read again after it.
    const bool continuous = givenSettings_ ? givenSettings_->continuous : controls.Check2.Value != 0;
    state.nContinuous = run_.stopClicked ? int16_t{0} : int16_t{continuous};
}

RunEnd Frm1::StartBut_Click() {
    if (run_.running) return {};  // one scanning run at a time
    try {
        scanningRun();
    } catch (const ProgramEnded& ended) {
        skips_.reset();
        return {true, ended.status};
    }
    return {};
}

void Frm1::scanningRun() {
    auto& s = state;
    auto& c = controls;
    run_ = RunState{};
    run_.running = true;

    readContinuous();
    step([&] { readDelay(); });
    c.Label14.Caption = "Program Running ";
    c.ChgLogFileNm.Enabled = false;
    c.StartBut.Enabled = false;
    c.Clear.Enabled = true;
    pacer_.refresh();
    yieldToHost();
    s.nTimedOut = 0;
    s.nStopRequest = 0;

    do {
        onePass();
    } while (s.nContinuous != 0);
    runEnd();
}

void Frm1::onePass() {
    auto& s = state;
    auto& c = controls;
    sink_.passStarting();
    if (pacer_.stopBeforePass()) StopBut_Click();  // nothing is open yet: the last result file stays whole
    if (beforePass_) beforePass_();
    readContinuous();
    step([&] { readDelay(); });
    c.TimeDisp.setDateTime(pacer_.clock().now());
    c.StatusRobot.BackColor = palette::kLightGreen;
    c.StatusDisp.BackColor = palette::kWhite;
    run_.passLineCounter = 0;
    run_.passFound = false;
    run_.passTimedOut = false;
    run_.passReachedEnd = false;
    run_.lastLineRead = 0;
    judging_.newestSeen = false;
    s.dErrorCount = 0;
    s.nErrorFlag = 0;
    s.sStatusMsg = "Scanning commenced ";
    c.StatusDisp.Text = s.sStatusMsg;
    c.LineNr.setText(" 0 ");
    c.ErrMsgDisp.setText(" errors will be shown here ");
    context_.clear();  // after the box has let go of the lines it forgets

    nOpenLog(s.sCurSource);
    step([&] { OpenErrorFile(); });
    writePassHeader();
    linesBefore_ = 0;
    firstLineCounted_ = false;
    resumedHead_.clear();
    resumedTail_.clear();
    unendedLine_.reset();
    if (resume_) {
        step([&] { applyResume(); });
        resume_.reset();  // an ignored failure scans this pass from the start
    }
    planSkips();
    sink_.passStarted({s.sCurSource, s.sCurResult, &progress_});
    pacer_.refresh();
    yieldToHost();

    do {
        oneLineStep();
    } while (s.nStopRequest != 1);
    skips_.reset();
    if (run_.passReachedEnd) recordPassContext();

    c.StatusRobot.BackColor = palette::kLightYellow;
    writePendingRecord();  // a pass ended by Stop still shows its last finding
    if (s.nErrorFlag == 0 && !run_.passFound) writeNoErrorsLines();
    writePassFooter();
    step([&] { CloseErrorFile(); });
    step([&] { CloseLog(); });
    giveBackLineBuffers();
    sink_.passEnded({run_.lastLineRead, s.dErrorCount, run_.passTimedOut, run_.passReachedEnd,
                     run_.passReachedEnd ? newestEntryAge() : std::nullopt, linesBefore_, s.sStatusMsg});
    pacer_.refresh();

    if (s.nContinuous == 1) {
        // A Stop ends the re-scan wait at once: minutes of a frozen Stop would look like a failed one.
        step([&] { pause(toInt16OrThrow(static_cast<double>(s.nSecsPerMin) * s.nScanDelay), &run_.stopClicked); });
        s.nStopRequest = 0;
    }
    yieldToHost();
}

void Frm1::planSkips() {
    skips_.reset();
    if (!skipPlanner_) return;
    const int fd = files_.plainInputDescriptor(state.nLogFileNo);
    if (fd < 0) return;
    SkipRequest request;
    request.fd = fd;
    request.start = files_.plainReadOffset(state.nLogFileNo);
    request.settings = detectorSettings();
    for (size_t t = 0; t < kLogTypes.size(); ++t) request.rows[t] = state.*kLogTypes[t].flag == 1;
    request.clock = &pacer_.clock();
    skips_ = skipPlanner_(request);
    // The lines that matter come fast once the rest are gone past: a write each would be the pass's cost.
    if (skips_ && files_.isOpen(state.nResultFileNo)) files_.gatherOutput(state.nResultFileNo, size_t{64} << 10);
}

void Frm1::passOverSkippable() {
    const LineSkip* skip = skips_->at(files_.plainReadOffset(state.nLogFileNo));
    if (skip == nullptr) return;
    bool moved = false;
    if (!step([&] { moved = onFile(FileRole::Log, [&] { return files_.skipInput(state.nLogFileNo, skip->to, skip->ahead, skip->bytes); }); }))
        return;
    if (!moved) return;
    // What the lines gone past would have left: their count and their last age verdict.
    run_.passLineCounter += static_cast<double>(skip->lines);
    state.dLineCount = run_.passLineCounter;
    run_.lastLineRead = run_.passLineCounter;
    if (skip->age) {
        judging_.newestSeen = true;
        judging_.newest = *skip->age;
        state.nTimedOut = skip->age->tooOld ? 1 : 0;
        if (keepContexts_) newestDated_ = skips_->datedLine(*skip);
    }
}

void Frm1::oneLineStep() {
    auto& s = state;
    auto& c = controls;
    if (skips_) passOverSkippable();
    readContinuous();
    if (!givenSettings_ && !delayTextUnchanged()) step([&] { readDelay(); });
    run_.passLineCounter += 1;
    s.dLineCount = run_.passLineCounter;
    c.LineNr.setNumber(s.dLineCount);
    yieldToHost();
    // One reading a line, after the yield (whose handlers may have taken their time), for the time on
    // show and the detector alike; taken again only when the line had to wait for the system.
    takeLineReading();

    bool atEnd = true;  // a failed end test runs the end-of-log step
    const uint64_t blockReads = files_.blockReads();
    step([&] { atEnd = logAtEnd(); });
    if (logReadStopped()) return takeReadStop();
    if (atEnd) {
        endOfLogStep();
    } else {
        context_.takeIn(s.sCurLine, c.ErrMsgDisp);
        step([&] {
            sGetOneLogLine(s.sCurLine);
            if (!logReadStopped()) run_.lastLineRead = s.dLineCount;
        });
        if (logReadStopped()) return takeReadStop();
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
    }
    judging_.lineNowValid = false;

    if (s.nErrorFlag == 1 && s.nStopOnError == 1) {
        step([&] { ShowStatus(); });
        s.nErrorFlag = 0;
        operator_.messageBox("Press to continue", "");
        c.StatusRobot.BackColor = palette::kLightGreen;
    }
}

void Frm1::takeReadStop() {
    // The read ended for the stop, not for a line: nothing is judged, and the host takes the stop now
    // rather than after one more line that may never come. A host that goes on gets the end of Stop,
    // since every further read would be cut short as well.
    judging_.lineNowValid = false;
    yieldToHost();
    Clear_Click();
}

void Frm1::takeLineReading() {
    judging_.lineNow = pacer_.clock().now();
    judging_.lineNowValid = true;
    controls.TimeDisp.setDateTime(judging_.lineNow);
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
void Frm1::dispatchRow(const std::string*& before2, const std::string*& before1) {
    constexpr LogType type = kLogTypes[T];
    auto& s = state;
    auto& c = controls;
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
        if (step([&] { s.sLine1.assign(s.sCurLine); })) {
            s.sLine1.swap(s.sLine2);
            s.sLine2.swap(s.sLine3);
        }
    }
    step([&] { s.nTestResult = judgeWith(type.detect, type.showsEveryLine, s.sCurLine); });
    if (judgingCountedLine_ && s.nTestResult == 1) return;  // recorded and reported when it was read first
    if constexpr (type.record == RecordKind::HistoryOfThree) {
        if (s.nTestResult == 1) {
            sink_.errorLineFound(s.dLineCount, s.sCurLine);
            run_.nRecordPending = 1;
            c.StatusDisp.BackColor = palette::kLightRed;
            s.sStatusMsg = "Error found !!";
            c.StatusDisp.Text = s.sStatusMsg;
            s.nErrorFlag = 1;
            run_.passFound = true;
        } else if (run_.nRecordPending == 1) {
            run_.nRecordPending = 0;
            writeOrchRecord();
        }
    } else if constexpr (type.record == RecordKind::None) {
        step([&] { showOnErrorBox(s.sCurLine); });
    } else if (s.nTestResult == 1) {
        sink_.errorLineFound(s.dLineCount, s.sCurLine);
        s.nErrorFlag = 1;
        run_.passFound = true;
        if constexpr (type.record == RecordKind::SqlArrow)
            writeSqlRecord(before2, before1, s.sCurLine);
        else
            writeBdwRecord(before2, before1, s.sCurLine);
    }
}

void Frm1::dispatchLine() {
    // Each row is its own code, so the table costs no more per line than a chain of ifs would.
    const std::string* before2 = nullptr;
    const std::string* before1 = nullptr;
    [&]<size_t... T>(std::index_sequence<T...>) { (dispatchRow<T>(before2, before1), ...); }
    (std::make_index_sequence<kLogTypes.size()>());
}

void Frm1::giveBackLineBuffers() {
    // A long line grows every buffer it passes through; the next pass need not keep that memory.
    constexpr size_t kKept = size_t{64} << 10;
    for (std::string* buffer : {&state.sCurLine, &state.sLine1, &state.sLine2, &state.sLine3}) {
        if (buffer->capacity() > kKept) buffer->shrink_to_fit();
    }
    context_.giveBackRoom(kKept);
    controls.ErrMsgDisp.giveBackRoom(kKept);
}

void Frm1::endOfLogStep() {
    auto& s = state;
    auto& c = controls;
    s.nStopRequest = 1;
    run_.passReachedEnd = true;
    sink_.logEndReached();
    writePendingRecord();
    if (s.nTimedOut == 1) {
        run_.passTimedOut = true;
        s.nErrorFlag = 1;
        run_.passFound = true;
        c.StatusDisp.BackColor = palette::kLightRed;
        s.sStatusMsg = "Timeout Error (server may have stopped)";
        writeTimeoutRecord();
    } else {
        s.sStatusMsg = "Scanning Completed " + numberText(s.dErrorCount) + " errors found";
    }
    c.StatusDisp.Text = s.sStatusMsg;
    if (operator_.operatorWatches()) step([&] { wait(1); });
}

std::optional<NewestEntryAge> Frm1::newestEntryAge() {
    if (!judging_.newestSeen) return std::nullopt;
    const AgeVerdict& newest = judging_.newest;
    const int minutes = entryAgeMinutes(newest.date, newest.secondsOfDay, judging_.memo.today.at(pacer_.clock().now()));
    return NewestEntryAge{minutes < 0, minutes < 0 ? 0 : minutes, newest.limitMinutes};
}

void Frm1::writePendingRecord() {
    if (run_.nRecordPending != 1 || state.nOpenFiles <= 9) return;
    run_.nRecordPending = 0;
    // Numbered down from the last line read, whatever step the pass has reached since.
    const double current = state.dLineCount;
    state.dLineCount = run_.lastLineRead;
    writeOrchRecord();
    state.dLineCount = current;
}

void Frm1::runEnd() {
    auto& c = controls;
    bool expired = true;  // a failed test of the hour ends the program
    step([&] { expired = nExpire(21) == 1; });
    if (expired) endProgram(0);
    c.StartBut.Enabled = true;
    c.ChgLogFileNm.Enabled = true;
    c.Clear.Enabled = false;
    c.Label14.Caption = " ";
    run_.running = false;
    pacer_.refresh();
}

void Frm1::Clear_Click() {
    controls.Label14.Caption = "Program Stopping";
    state.nStopRequest = 1;
    state.nContinuous = 0;
    // Start Scanner stays disabled until the run has ended: a second run inside this one's yields
    // would share its file numbers.
    if (run_.running) run_.stopClicked = true;
}

void Frm1::StopBut_Click() {
    if (state.nOpenFiles > 9) {
        writePendingRecord();
        writeInterruptionLine();
        step([&] { CloseErrorFile(); });
    }
    if (state.nOpenFiles > 0) step([&] { CloseLog(); });
    endProgram(0);
}

void Frm1::ShowStatus() {
    if (state.nErrorFlag == 1) {
        state.sStatusMsg = "Error Found !!";
        controls.StatusDisp.Text = state.sStatusMsg;
    }
}

}  // namespace vigilog
