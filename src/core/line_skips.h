#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detectors/line_judge.h"
#include "detectors/line_rules.h"
#include "detectors/log_types.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log_reader.h"

namespace vigilog {

// A stretch of log lines that a pass may go past without reading them, because reading them would change
// nothing the pass writes: none finds an error or fails to be judged, none is cut, the line before the
// stretch is not an error (so no record waits for it), and two lines that are read as usual follow it,
// which rebuild the history of three and the context of the arrow records. What the skipped lines
// would have left is carried here: their number and the last age verdict among them.
struct LineSkip {
    uint64_t from = 0;  // the first skipped line's start
    uint64_t to = 0;    // the start of the line after the last skipped one
    uint64_t lines = 0;
    std::optional<AgeVerdict> age;  // the last skipped line whose age was judged
    uint64_t datedAt = 0;           // ... where that line starts, and its length
    uint32_t datedLength = 0;
    size_t ahead = 0;  // about how many bytes from `to` are read before the next skip
    // The log's bytes from `to` up to the next skip's start, when the piece could hand them over: the
    // pass then reads those lines from here rather than from the file.
    std::string bytes;
    // The file was seen to hold the pass's content after `bytes` were read: the pass need not look again.
    bool bytesChecked = false;
};

// The skips of one pass, in the order of the log. The pass asks at each line start it reaches.
class LineSkips {
public:
    virtual ~LineSkips() = default;
    // The skip that starts at `offset`, or null. Offsets asked for never go back. May wait for the
    // skips to be known; returns null at once when the pass is being stopped.
    virtual const LineSkip* at(uint64_t offset) = 0;
    // The dated line of `skip`, read from the log.
    virtual std::string datedLine(const LineSkip& skip) = 0;
};

// What a pass tells the one that plans its skips.
struct SkipRequest {
    std::optional<RandomAccessFile> log;  // the log as the pass reads it: a plain regular file
    // The pass's own reader, whose block may be judged where the log cannot be read at offsets.
    const LogReader* reader = nullptr;
    uint64_t start = 0;  // where the pass starts reading in `log`, a line start
    DetectorSettings settings;
    std::shared_ptr<const LineRules> rules;     // the operator's, judged with as the pass does; null for none
    std::array<bool, kLogTypes.size()> rows{};  // the log types whose detectors judge the lines
    const Clock* clock = nullptr;
};

// A skip past the bytes the pass's reader holds costs it a few reads at offsets (the bytes before the
// skip's end, the look that its log is still the one it began on): it is worth taking only over at least
// this many lines, which the line step would take longer to read. Within the block a skip costs nothing.
inline constexpr uint64_t kLinesWorthAJump = 256;

// Whether the skip is worth the pass's while: over at least `linesWorthAJump` lines (a pass whose jumps
// cost less may ask for fewer), or ending in the bytes its reader holds (a pass that names no reader
// takes every skip).
inline bool worthTaking(const LineSkip& skip, const LogReader* reader,
                        uint64_t linesWorthAJump = kLinesWorthAJump) noexcept {
    return skip.lines >= linesWorthAJump || reader == nullptr ||
           skip.to <= reader->lineOffset() + reader->heldBytes().size();
}

// The dated line of `skip`, read from `log`: what a planner that reads at offsets gives for datedLine.
inline std::string readDatedLine(const RandomAccessFile& log, const LineSkip& skip) {
    std::string line(skip.datedLength, '\0');
    line.resize(log.readFully(skip.datedAt, line.data(), line.size()));
    return line;
}

// Plans the skips of a pass; null for none (the pass then reads every line).
using SkipPlanner = std::function<std::unique_ptr<LineSkips>(const SkipRequest&)>;

}  // namespace vigilog
