#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vigilog {

// Where a pass begins and what it knows of the log's lines before that point, so that a scan can go on
// from where an earlier one stopped and still judge and record as a scan from the log's start would.
struct PassContext {
    uint64_t offset = 0;                     // the first byte not yet read
    double lineCount = 0;                    // the lines before it
    std::string sLine1, sLine2, sLine3;      // the Orchestrator line history
    std::string before1, before2;            // the context lines of the arrow records, before1 the newer
    int linesKept = 0;                       // how many of them the pass had read
    bool keptInHistory = false;              // written by earlier versions: the two stand in sLine3 and sLine2
    std::optional<std::string> newestDated;  // the last line whose age was judged
    // At the start of a line that an earlier pass read without its line end: that line is already
    // among the lines read, and among the errors when `lineWasError`. Read again whole, it is judged
    // but counted, recorded and reported only when it was not an error before.
    bool rereadsLine = false;
    bool lineWasError = false;

    // After a pass: the file it read, as it was at the pass end. The first bytes are those before
    // `offset`, at most kHeadBytes of them, to tell a continuation from a rewritten file.
    static constexpr size_t kHeadBytes = 4096;
    uint64_t device = 0, inode = 0, size = 0;
    std::string head;
    std::string tail;  // up to kHeadBytes of the bytes just before `offset`
    // Before a pass, `head` and `tail` may carry what the plan saw of the file before `offset`.
};

}  // namespace vigilog
