#include <array>
#include <optional>
#include <string>

#include "core/entry_record.h"
#include "core/frm1.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

namespace {

const char* const kPathPrompt = "Enter File Name & Full Path ";
const char* const kTypePrompt =
    "Log File Type                         One of these:                                 Orch, Repl, SqlSvr, BdwSvr ";

// What the Change sequence may touch, so that a cancel can put it all back.
struct EntrySnapshot {
    std::string sCurSource, sCurResult, sCurType;
    std::string source, result, type, server;
    std::string logFileText, serverNameText;
    int logFileBackColor;
    std::array<int16_t, kLogTypes.size()> flags;
    std::array<bool, kLogTypes.size()> options;
};

int16_t* typeFlags(ScannerState& s, size_t t) { return &(s.*kLogTypes[t].flag); }

OptionButton& typeOption(FormControls& c, size_t t) { return c.*kLogTypes[t].option; }

EntrySnapshot takeSnapshot(ScannerState& s, FormControls& c, int n) {
    EntrySnapshot snap{s.sCurSource,
                       s.sCurResult,
                       s.sCurType,
                       s.sSourceFile[n],
                       s.sResultFile[n],
                       s.sLogType[n],
                       s.sServerName[n],
                       c.LogFile.Text,
                       c.ServerName.Text,
                       c.LogFile.BackColor,
                       {},
                       {}};
    for (size_t t = 0; t < kLogTypes.size(); ++t) {
        snap.flags[t] = *typeFlags(s, t);
        snap.options[t] = typeOption(c, t).Value;
    }
    return snap;
}

void restoreSnapshot(const EntrySnapshot& snap, ScannerState& s, FormControls& c, int n) {
    s.sCurSource = snap.sCurSource;
    s.sCurResult = snap.sCurResult;
    s.sCurType = snap.sCurType;
    s.sSourceFile[n] = snap.source;
    s.sResultFile[n] = snap.result;
    s.sLogType[n] = snap.type;
    s.sServerName[n] = snap.server;
    c.LogFile.Text = snap.logFileText;
    c.ServerName.Text = snap.serverNameText;
    c.LogFile.BackColor = snap.logFileBackColor;
    for (size_t t = 0; t < kLogTypes.size(); ++t) {
        *typeFlags(s, t) = snap.flags[t];
        typeOption(c, t).Value = snap.options[t];
    }
}

const char* const kRefusedAnswer =
    "The answer holds a line break or a NUL byte, which the configuration file cannot keep. Nothing was changed.";

// An answer as the configuration file can keep it: a path pasted with its line end loses that line end.
// Nothing when a CR, LF or NUL is left inside, which would shift or cut the file's lines.
std::optional<std::string> storableAnswer(std::string answer) {
    const auto first = answer.find_first_not_of("\r\n");
    if (first == std::string::npos) return std::string();
    answer.erase(answer.find_last_not_of("\r\n") + 1);
    answer.erase(0, first);
    if (answer.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    return answer;
}

// The operator's answer made storable; a refused one is explained and then counts as a cancel.
std::optional<std::string> askStorable(Operator& host, const char* prompt, const char* title,
                                       const std::string& defaultAnswer) {
    std::optional<std::string> answer = host.inputBox(prompt, title, defaultAnswer);
    if (!answer) return answer;
    answer = storableAnswer(std::move(*answer));
    if (!answer) host.messageBox(kRefusedAnswer, "");
    return answer;
}

}  // namespace

void Frm1::VScroll1_Change() {
    auto& s = state;
    auto& c = controls;
    const int n = c.VScroll1.Value;
    selectEntryInRecord(s, n);
    c.LogFileNr.BackColor = palette::kLightCyan;
    c.LogFileNr.Text = numberText(n);
    c.LogFile.Text = s.sCurSource;
    c.LogFile.BackColor = palette::kLightCyan;
    c.ServerName.Text = s.sServerName[n];
    markLogType(c, logTypeIndex(s.sLogType[n]));
}

void Frm1::ChgLogFileNm_Click() {
    auto& s = state;
    auto& c = controls;
    const int n = s.nCurEntry;
    const EntrySnapshot before = takeSnapshot(s, c, n);
    // A cancel, or a refused answer, at any question leaves everything as it was before the first one, and nothing is
    // saved.
    auto ask = [&](const char* prompt, const char* title, const std::string& defaultAnswer) {
        std::optional<std::string> answer = askStorable(operator_, prompt, title, defaultAnswer);
        if (!answer) restoreSnapshot(before, s, c, n);
        return answer;
    };

    auto source = ask(kPathPrompt, "Source File", s.sCurSource);
    if (!source) return;
    s.sCurSource = *source;
    auto result = ask(kPathPrompt, "Result File", s.sCurResult);
    if (!result) return;
    s.sCurResult = *result;
    c.LogFile.Text = s.sCurSource;
    s.sSourceFile[n] = s.sCurSource;
    s.sResultFile[n] = s.sCurResult;

    auto type = ask(kTypePrompt, "Log File  Type", s.sCurType);
    if (!type) return;
    s.sCurType = *type;
    s.sLogType[n] = *type;
    auto server = ask("Enter Server Name ", " Server Name", s.sServerName[n]);
    if (!server) return;
    s.sServerName[n] = *server;

    c.ServerName.Text = s.sServerName[n];
    c.LogFile.BackColor = palette::kLightCyan;
    selectLogType(s, c, s.sLogType[n]);
    mnuSaveCFG_Click();
}

void Frm1::mnuChgLogFlNm_Click() { ChgLogFileNm_Click(); }

void Frm1::mnuModCFG_Click(int /*Index*/) {
    auto& s = state;
    if (auto result = askStorable(operator_, kPathPrompt, "Result File", s.sCurResult)) s.sCurResult = *result;

    // A cancel counts as the empty answer here, which gives 15 like every number of 0 or less.
    const std::optional<std::string> answer = operator_.inputBox("Enter Replication Scanner Delay (Minutes)",
                                                                 "Replication Scanner Delay", numberText(s.nReplDelay));
    const double number = leadingNumber(answer.value_or(std::string()));
    const std::optional<int16_t> delay = toInt16(number);
    if (!delay) {
        // Too big for the 16-bit field: the largest limit it holds; too small: the same as any negative.
        s.nReplDelay = number > 0 ? int16_t{32767} : int16_t{15};
    } else {
        s.nReplDelay = *delay <= 0 ? int16_t{15} : *delay;
    }
}

}  // namespace vigilog
