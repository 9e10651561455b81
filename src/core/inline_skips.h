#pragma once

#include <memory>

#include "core/line_skips.h"

namespace vigilog {

// The skips of a pass that judges ahead on its own thread: when the pass reaches a part of its log that
// is not judged yet, it judges the next piece of it there and then, with the loop the split scan's
// workers use (PieceJudge), and goes past the stretches of quiet lines it found. A piece is one block of
// the log's reader, and its lines are judged at the clock reading taken as it was read: so a line gone
// past was judged at a reading at most one block of the pass's reading old.
//
// A piece whose read fails ends the judging: the pass reads on line by line and meets the failure
// itself. A log that cannot be read at offsets (a gzip file, a pipe, a FIFO, a device) is judged in the
// bytes the pass's reader holds, each block as it comes, and the pass goes past quiet lines within the
// block; nothing is read, or waited for, to judge ahead. Null when what the pass reads of a regular file
// is too short to spare anything.
std::unique_ptr<LineSkips> planInlineSkips(const SkipRequest& request);

}  // namespace vigilog
