#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/line_skips.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

// One log across several threads. The part of the log a pass reads is cut into pieces that start and
// end at line starts; worker threads judge every line of a piece with the pure detectors and publish
// the stretches of lines that change nothing (LineSkip). The pass itself stays the one sequential scan: it
// reads and judges, as always, every line that is not skipped, and writes every record, count and
// verdict in order. So its outputs are those of the scan without skips, byte for byte, provided:
//  - a piece starts at a line start of the reader (after LF, or after a CR not followed by LF), so its
//    lines are the reader's lines;
//  - a line a piece calls skippable is judged the same by the pass: the same bytes, settings and
//    detectors, and an age judged at the piece's clock reading (taken once per block it reads; with a
//    frozen clock they are equal, otherwise a line at its age limit is judged at the piece's moment);
//  - the first line of a stretch, and the last two before the next line that matters (or the piece's end),
//    are read by the pass, so that a pending record is written, and the history and the context hold
//    what they would;
//  - the pass takes a skip only where it stands exactly at its start, else it reads on: a skip not
//    taken costs time, never a byte.
struct SplitOptions {
    uint64_t splitSize = uint64_t{8} << 20;  // the smallest piece a worker takes, and so the smallest part split
    unsigned workers = 1;                    // threads that judge pieces
    // The most the skips published and not yet taken by the pass may take, for all the pieces at once:
    // past it the workers wait for the pass, so a log dense with skips holds no more whatever the window.
    size_t heldBytes = size_t{2} << 20;
    const StopDescriptor* stop = nullptr;  // ends the workers and any wait for them
    std::function<void()> finished;        // called once the workers have ended (gives back their slots)
};

// Null when the part of the log from the request's start is shorter than the split size, the file is
// not a regular file, or the memory for the plan cannot be had. A thread that cannot be had leaves the
// others, or the pass alone, to judge the lines.
std::unique_ptr<LineSkips> planSplitScan(const SkipRequest& request, SplitOptions options);

}  // namespace vigilog
