#include <algorithm>
#include <string>
#include <utility>

#include "core/frm1.h"

namespace vigilog {

// A pass that goes on from an earlier scan starts with what that scan knew at its end, so that line
// numbers, the records' context lines and the age verdict come out as a scan from the log's start
// would give them.

void Frm1::resumeNextPass(PassContext context) { resume_ = std::move(context); }

void Frm1::applyResume() {
    onFile(FileRole::Log, [&] { files_.seekInput(state.nLogFileNo, resume_->offset); });
    PassContext ctx = std::move(*resume_);
    resume_.reset();
    run_.passLineCounter = ctx.lineCount;
    run_.lastLineRead = ctx.lineCount;
    state.dLineCount = ctx.lineCount;
    linesBefore_ = ctx.lineCount;
    state.sLine1 = std::move(ctx.sLine1);
    state.sLine2 = std::move(ctx.sLine2);
    state.sLine3 = std::move(ctx.sLine3);
    // A context kept while Orchestrator lines were judged may name its lines by their place in the history.
    const std::string& before1 = ctx.keptInHistory ? state.sLine3 : ctx.before1;
    const std::string& before2 = ctx.keptInHistory ? state.sLine2 : ctx.before2;
    context_.preload(ctx.linesKept >= 2 ? &before2 : nullptr, ctx.linesKept >= 1 ? &before1 : nullptr);
    if (ctx.newestDated) rejudgeAge(*ctx.newestDated);
}

void Frm1::rejudgeAge(const std::string& line) {
    // Only the age verdict is wanted: whatever else the detector touches is put back.
    const double errors = state.dErrorCount;
    const int16_t result = state.nTestResult;
    const std::string sLine1 = state.sLine1;
    const std::string shown = controls.ErrMsgDisp.text();
    const auto colour = controls.ErrMsgDisp.BackColor;
    try {
        if (state.nIsOrch == 1 || state.nIsBdwSvr == 1) {
            nTestOrchErrors(line);
        } else if (state.nIsRepl == 1) {
            nTestReplErrors(line);
        }
    } catch (const Failure&) {
        // It was judged when it was read; a line that cannot be judged now leaves the verdict alone.
    }
    state.dErrorCount = errors;
    state.nTestResult = result;
    state.sLine1 = sLine1;
    controls.ErrMsgDisp.setText(shown);
    controls.ErrMsgDisp.BackColor = colour;
    judging_.ageJudged = false;
    newestDated_ = line;
}

void Frm1::noteDatedLine() {
    judging_.ageJudged = false;
    if (!keepContexts_) return;
    if (!newestDated_) newestDated_.emplace();
    newestDated_->assign(state.sCurLine);
}

PassContext Frm1::currentContext() const {
    PassContext ctx;
    ctx.lineCount = run_.lastLineRead;
    ctx.sLine1 = state.sLine1;
    ctx.sLine2 = state.sLine2;
    ctx.sLine3 = state.sLine3;
    const std::string* before1 = context_.lastRead(state.sCurLine, 1);
    const std::string* before2 = context_.lastRead(state.sCurLine, 2);
    if (before1) ctx.before1 = *before1;
    if (before2) ctx.before2 = *before2;
    ctx.linesKept = before2 ? 2 : before1 ? 1 : 0;
    ctx.newestDated = newestDated_;
    return ctx;
}

void Frm1::noteUnendedLine() {
    // Only the last line of the log can lack its end, so this copies the context once a pass at most.
    const auto start = files_.unendedLineStart(state.nLogFileNo);
    if (!start) {
        unendedLine_.reset();
        return;
    }
    unendedLine_ = currentContext();  // the line has been read but not yet judged
    unendedLine_->offset = *start;
    unendedLine_->lineCount = run_.lastLineRead - 1;
}

void Frm1::recordPassContext() {
    if (!keepContexts_) return;
    lastContext_ = currentContext();
    PassContext& end = *lastContext_;
    end.offset = files_.bytesRead(state.nLogFileNo);
    lastUnended_ = std::move(unendedLine_);
    unendedLine_.reset();
    // From the open file itself: by now its name may belong to a newer log.
    try {
        auto facts = files_.inputFacts(state.nLogFileNo, std::min<uint64_t>(end.offset, PassContext::kHeadBytes));
        end.device = facts.device;
        end.inode = facts.inode;
        end.size = facts.size;
        end.head = std::move(facts.head);
    } catch (const Failure&) {
        lastContext_.reset();  // a position that cannot be told apart from a rewritten file is not kept
        lastUnended_.reset();
    }
}

}  // namespace vigilog
