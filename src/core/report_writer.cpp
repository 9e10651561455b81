#include <string>

#include "core/pass_scanner.h"
#include "platform/numbers.h"

namespace vigilog {

// Every line is its own step, and its date-time is read as it is written: a line that fails and is
// retried shows the moment it finally went out, and Ignore leaves out that one line only.

namespace {

const std::string kStartedOpen = std::string(30, '-') + std::string(7, '=') + "SCANNING STARTED  ";
const std::string kStartedClose = std::string(7, '=') + std::string(30, '-');
const std::string kEndedOpen = "#T" + std::string(14, '-') + std::string(7, '=') + "SCANNING ENDED  ";
const std::string kInterruptedOpen = std::string(14, '-') + std::string(7, '=') + "SCANNING INTERUPTED  ";
const std::string kEndedClose = std::string(7, '=') + std::string(31, '-');

}  // namespace

void PassScanner::gatherResultLines() {
    // A write a line would be the pass's cost once the lines that do not matter are gone past.
    if (files_.isOpen(record_.nResultFileNo)) files_.gatherOutput(record_.nResultFileNo, kResultGather);
}

void PassScanner::writeResultLine(std::string_view text) {
    onFile(FileRole::Result, [&] { files_.writeLine(record_.nResultFileNo, text); });
    // Its own step, inside the line's: a failure of the lines gathered is not one of this line.
    if (files_.outputDue(record_.nResultFileNo)) flushResultLines();
}

void PassScanner::flushResultLines() {
    const int n = record_.nResultFileNo;
    if (files_.linesWaiting(n) == 0) return;
    if (!guarded([&] { onFile(FileRole::Result, [&] { files_.flushOutput(n); }); })) files_.dropWaiting(n);
}

std::string PassScanner::resultLinesWaitingText() {
    const int n = record_.nResultFileNo;
    const size_t waiting = files_.linesWaiting(n);
    if (waiting == 0) return {};
    // The first line as far as a dialog can show it.
    constexpr size_t kShown = 80;
    const std::string_view first = files_.firstLineWaiting(n);
    std::string named = "   Not written: " + std::to_string(waiting) + (waiting == 1 ? " line" : " lines") +
                        " of the result file, from \"" + std::string(first.substr(0, kShown)) +
                        (first.size() > kShown ? "...\"" : "\"");
    return named;
}

void PassScanner::writePassHeader() {
    auto& s = record_;
    guarded([&] { writeResultLine(kStartedOpen + generalDate(clock_.now()) + kStartedClose); });
    guarded([&] { writeResultLine(generalDate(clock_.now())); });
    guarded([&] { writeResultLine("Scanning File: " + s.sCurSource); });
    guarded([&] {
        // Checked inside the step, so a bad index goes to the driver as a failed write does, and
        // leaving it out loses only this line.
        if (s.nCurEntry < 0 || s.nCurEntry >= static_cast<int>(s.sServerName.size()))
            throw Failure(FailureKind::SubscriptOutOfRange, "Subscript out of range");
        writeResultLine("Server       : " + s.sServerName[s.nCurEntry]);
    });
}

void PassScanner::writeOrchRecord() {
    auto& s = record_;
    guarded([&] { writeResultLine(numberText(s.dLineCount - 2) + " " + s.sLine1); });
    guarded([&] { writeResultLine(numberText(s.dLineCount - 1) + " " + s.sLine2); });
    guarded([&] { writeResultLine(numberText(s.dLineCount) + " " + s.sLine3); });
    guarded([&] { writeResultLine("#1-=-=-=-=- "); });
}

void PassScanner::writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line) {
    guarded([&] { writeResultLine("#1"); });
    writeBdwRecord(before2, before1, line);
}

void PassScanner::writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line) {
    // `back` is the distance from the error line: with dLineCount at 50, the lines are numbered
    // 48, 49 and 50.
    const auto arrow = [&](double back, const std::string& text) {
        guarded([&] { writeResultLine(numberText(record_.dLineCount - back) + " --> " + text); });
    };
    // At the start of a log the lines before the error line do not exist yet.
    if (before2) arrow(2, *before2);
    if (before1) arrow(1, *before1);
    arrow(0, line);
}

// endOfLog writes any waiting Orchestrator record first, so this follows it.
void PassScanner::writeTimeoutRecord() {
    guarded([&] { writeResultLine("#2 Timeout Error ? (Server may have stopped)!!!!!"); });
    guarded([&] { writeResultLine(generalDate(clock_.now())); });
}

void PassScanner::writeNoErrorsLines() {
    guarded([&] { writeResultLine("#0 No Errors Found"); });
    guarded([&] { writeResultLine(generalDate(clock_.now())); });
}

void PassScanner::writePassFooter() {
    guarded([&] { writeResultLine(kEndedOpen + generalDate(clock_.now()) + kEndedClose); });
    guarded([&] { writeResultLine(generalDate(clock_.now())); });
}

void PassScanner::writeInterruptionLine() {
    guarded([&] { writeResultLine(kInterruptedOpen + generalDate(clock_.now()) + kEndedClose); });
}

}  // namespace vigilog
