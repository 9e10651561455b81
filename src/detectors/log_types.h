#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "detectors/line_judge.h"
#include "model/form_controls.h"
#include "model/scanner_state.h"

namespace vigilog {

// What the scan loop writes for a line its detector found, and what it keeps around the line.
enum class RecordKind {
    HistoryOfThree,  // the line and the two before it, once the next line is not an error
    None,            // the line is shown, nothing is recorded
    SqlArrow,        // "#1" and the arrow lines at once
    BdwArrow,
};

struct LogType {
    std::string_view code;  // as the configuration file names the type
    OptionButton FormControls::*option;
    int16_t ScannerState::*flag;
    Detector detect;
    bool showsEveryLine;  // the error box shows each line before it is judged
    RecordKind record;
    // What the operator's `errors` patterns follow, to find errors as the type's own texts do.
    bool textsHeedCriticalOnly;  // Critical errors only stops the type's texts
    bool errorShowsLine;         // the error box shows the error line as it is found
};

// The four log types, in the order of their option buttons (Option1 is row 0). Selection, loading,
// editing, dispatch and the headless scanner all read this table; a new type is one row here and one
// detector file.
inline constexpr std::array<LogType, 4> kLogTypes{{
    {"Orch", &FormControls::Option1, &ScannerState::nIsOrch, &judgeOrchLine, true, RecordKind::HistoryOfThree, true,
     false},
    {"Repl", &FormControls::Option2, &ScannerState::nIsRepl, &judgeReplLine, false, RecordKind::None, true, false},
    {"SqlSvr", &FormControls::Option3, &ScannerState::nIsSqlSvr, &judgeSqlSvrLine, false, RecordKind::SqlArrow, false,
     true},
    // BDW logs carry the Orchestrator's error texts and stamps.
    {"BdwSvr", &FormControls::Option4, &ScannerState::nIsBdwSvr, &judgeOrchLine, true, RecordKind::BdwArrow, true,
     false},
}};

// The row whose code is `code`, exactly (case and blanks count); -1 for none.
constexpr int logTypeIndex(std::string_view code) noexcept {
    for (int t = 0; t < static_cast<int>(kLogTypes.size()); ++t)
        if (kLogTypes[t].code == code) return t;
    return -1;
}

// Clears every type flag.
inline void clearTypeFlags(ScannerState& s) noexcept {
    for (const LogType& type : kLogTypes) s.*type.flag = 0;
}

// Makes row `row` the type in use in the record: its flag alone set.
inline void selectLogTypeRow(ScannerState& s, int row) noexcept {
    for (int t = 0; t < static_cast<int>(kLogTypes.size()); ++t) s.*kLogTypes[t].flag = t == row ? 1 : 0;
}

// ... and its option button alone marked (Option5's mark goes too, as the group has it).
inline void selectLogTypeRow(ScannerState& s, FormControls& c, int row) {
    selectLogTypeRow(s, row);
    c.selectOption(row);
}

// Chooses the type for a configuration's code, the one way every command does: the row of `code` as
// selectLogTypeRow makes it, with sCurType its code. An unknown code clears the four flags and leaves
// sCurType as it was. Returns the row, or -1.
inline int selectLogType(ScannerState& s, std::string_view code) {
    const int row = logTypeIndex(code);
    if (row < 0) {
        clearTypeFlags(s);
        return -1;
    }
    selectLogTypeRow(s, row);
    s.sCurType = kLogTypes[row].code;
    return row;
}

// The window shows row `row` as the type in use: its option button alone marked. For -1 (no type) the
// four marks are cleared and Option5's is left as it was.
inline void markLogType(FormControls& c, int row) {
    if (row < 0) {
        for (const LogType& type : kLogTypes) (c.*type.option).Value = false;
    } else {
        c.selectOption(row);
    }
}

// ... and on the window as markLogType shows it.
inline int selectLogType(ScannerState& s, FormControls& c, std::string_view code) {
    const int row = selectLogType(s, code);
    markLogType(c, row);
    return row;
}

}  // namespace vigilog
