#include <algorithm>
#include <string>
#include <utility>

#include "core/pass_scanner.h"
#include "detectors/log_types.h"

namespace vigilog {

// A pass that goes on from an earlier scan starts with what that scan knew at its end, so that line
// numbers, the records' context lines and the age verdict come out as a scan from the log's start
// would give them.

void PassScanner::applyResume() {
    onFile(FileRole::Log, [&] { files_.seekInput(record_.nLogFileNo, resume_->offset); });
    PassContext ctx = std::move(*resume_);
    resume_.reset();
    resumedHead_ = std::move(ctx.head);
    resumedTail_ = std::move(ctx.tail);
    if (!resumedTail_.empty() && resumedTail_.size() <= ctx.offset)
        onFile(FileRole::Log,
               [&] { files_.expectBytes(record_.nLogFileNo, ctx.offset - resumedTail_.size(), resumedTail_); });
    passLineCounter_ = ctx.lineCount;
    lastLineRead_ = ctx.lineCount;
    record_.dLineCount = ctx.lineCount;
    // A line read before without its end was counted then; read again whole it is not a new line.
    linesBefore_ = ctx.rereadsLine ? ctx.lineCount + 1 : ctx.lineCount;
    firstLineCounted_ = ctx.rereadsLine && ctx.lineWasError;
    record_.sLine1 = std::move(ctx.sLine1);
    record_.sLine2 = std::move(ctx.sLine2);
    record_.sLine3 = std::move(ctx.sLine3);
    // A context kept while Orchestrator lines were judged may name its lines by their place in the history.
    const std::string& before1 = ctx.keptInHistory ? record_.sLine3 : ctx.before1;
    const std::string& before2 = ctx.keptInHistory ? record_.sLine2 : ctx.before2;
    context_.preload(ctx.linesKept >= 2 ? &before2 : nullptr, ctx.linesKept >= 1 ? &before1 : nullptr);
    if (ctx.newestDated) rejudgeAge(*ctx.newestDated);
}

void PassScanner::rejudgeAge(const std::string& line) {
    // Only the age verdict is wanted: nothing else of it is applied.
    const Detector detect = record_.nIsOrch == 1 || record_.nIsBdwSvr == 1 ? &judgeOrchLine
                            : record_.nIsRepl == 1                         ? &judgeReplLine
                                                                           : nullptr;
    if (detect != nullptr) {
        try {
            const LineClock clock{clock_};
            const Verdict v = detect(line, clock, settingsUnder(rules_.get(), detectorSettings()), judging_.memo);
            if (v.age) {
                judging_.newestSeen = true;
                judging_.newest = *v.age;
                record_.nTimedOut = v.age->tooOld ? 1 : 0;
            }
        } catch (const Failure&) {
            // It was judged when it was read; a line that cannot be judged now leaves the verdict alone.
        }
    }
    newestDated_ = line;
}

void PassScanner::noteDatedLine() {
    judging_.ageJudged = false;
    if (!keepContexts_) return;
    if (!newestDated_) newestDated_.emplace();
    newestDated_->assign(record_.sCurLine);
}

PassContext PassScanner::currentContext() const {
    PassContext ctx;
    ctx.lineCount = lastLineRead_;
    ctx.sLine1 = record_.sLine1;
    ctx.sLine2 = record_.sLine2;
    ctx.sLine3 = record_.sLine3;
    const std::string* before1 = context_.lastRead(record_.sCurLine, 1);
    const std::string* before2 = context_.lastRead(record_.sCurLine, 2);
    if (before1) ctx.before1 = *before1;
    if (before2) ctx.before2 = *before2;
    ctx.linesKept = before2 ? 2 : before1 ? 1 : 0;
    ctx.newestDated = newestDated_;
    return ctx;
}

void PassScanner::noteUnendedLine() {
    // Only the last line of the log can lack its end, so this copies the context once a pass at most.
    const auto start = files_.unendedLineStart(record_.nLogFileNo);
    if (!start) {
        unendedLine_.reset();
        return;
    }
    unendedLine_ = currentContext();  // the line has been read but not yet judged
    unendedLine_->offset = *start;
    unendedLine_->lineCount = lastLineRead_ - 1;
    unendedLine_->rereadsLine = true;
}

void PassScanner::recordPassContext() {
    if (!keepContexts_) return;
    lastContext_ = currentContext();
    PassContext& end = *lastContext_;
    end.offset = files_.bytesRead(record_.nLogFileNo);
    lastUnended_ = std::move(unendedLine_);
    unendedLine_.reset();
    // From the open file itself: by now its name may belong to a newer log. The first bytes and those
    // before the end are the ones the pass read, with those the plan looked at before its start: a
    // file emptied in place at the pass end must not lend its new bytes to the old position.
    try {
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(end.offset, PassContext::kHeadBytes));
        uint64_t from = 0;
        std::string read = files_.firstBytesRead(record_.nLogFileNo, from);
        end.head = resumedHead_.substr(0, static_cast<size_t>(std::min<uint64_t>(from, resumedHead_.size())));
        if (end.head.size() == from) end.head += read;
        end.head.resize(std::min(end.head.size(), kept));
        end.tail = files_.bytesBefore(record_.nLogFileNo, PassContext::kHeadBytes);
        if (end.tail.size() < kept) {
            const size_t more = std::min(kept - end.tail.size(), resumedTail_.size());
            end.tail.insert(0, resumedTail_, resumedTail_.size() - more, more);
        }
        auto facts = files_.inputFacts(record_.nLogFileNo, end.head.size() < kept ? kept : 0);
        end.device = facts.device;
        end.inode = facts.inode;
        end.size = facts.size;
        if (end.head.size() < kept) end.head = std::move(facts.head);  // the plan did not say: as the file is now
    } catch (const Failure&) {
        lastContext_.reset();  // a position that cannot be told apart from a rewritten file is not kept
        lastUnended_.reset();
    }
}

}  // namespace vigilog
