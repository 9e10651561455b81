#include <string>

#include "core/frm1.h"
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

void Frm1::writeResultLine(std::string_view text) {
    onFile(FileRole::Result, [&] { files_.writeLine(state.nResultFileNo, text); });
}

void Frm1::writePassHeader() {
    auto& s = state;
    step([&] { writeResultLine(kStartedOpen + generalDate(pacer_.clock().now()) + kStartedClose); });
    step([&] { writeResultLine(generalDate(pacer_.clock().now())); });
    step([&] { writeResultLine("Scanning File: " + s.sCurSource); });
    step([&] {
        if (s.nCurEntry < 0 || s.nCurEntry >= static_cast<int>(s.sServerName.size()))
            throw Failure(FailureKind::SubscriptOutOfRange, "Subscript out of range");
        writeResultLine("Server       : " + s.sServerName[s.nCurEntry]);
    });
}

void Frm1::writeOrchRecord() {
    auto& s = state;
    step([&] { writeResultLine(numberText(s.dLineCount - 2) + " " + s.sLine1); });
    step([&] { writeResultLine(numberText(s.dLineCount - 1) + " " + s.sLine2); });
    step([&] { writeResultLine(numberText(s.dLineCount) + " " + s.sLine3); });
    step([&] { writeResultLine("#1-=-=-=-=- "); });
}

void Frm1::writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line) {
    step([&] { writeResultLine("#1"); });
    writeBdwRecord(before2, before1, line);
}

void Frm1::writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line) {
    const auto arrow = [&](double back, const std::string& text) {
        step([&] { writeResultLine(numberText(state.dLineCount - back) + " --> " + text); });
    };
    // At the start of a log the lines before the error line do not exist yet.
    if (before2) arrow(2, *before2);
    if (before1) arrow(1, *before1);
    arrow(0, line);
}

void Frm1::writeTimeoutRecord() {
    step([&] { writeResultLine("#2 Timeout Error ? (Server may have stopped)!!!!!"); });
    step([&] { writeResultLine(generalDate(pacer_.clock().now())); });
}

void Frm1::writeNoErrorsLines() {
    step([&] { writeResultLine("#0 No Errors Found"); });
    step([&] { writeResultLine(generalDate(pacer_.clock().now())); });
}

void Frm1::writePassFooter() {
    step([&] { writeResultLine(kEndedOpen + generalDate(pacer_.clock().now()) + kEndedClose); });
    step([&] { writeResultLine(generalDate(pacer_.clock().now())); });
}

void Frm1::writeInterruptionLine() {
    step([&] { writeResultLine(kInterruptedOpen + generalDate(pacer_.clock().now()) + kEndedClose); });
}

}  // namespace vigilog
