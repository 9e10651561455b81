#pragma once

namespace vigilog {

// Makes every block of 256 KiB or more a mapping of its own, given back to the system when it is freed.
// Left to itself the C library raises that threshold to the largest block freed so far and from then on
// keeps such blocks in its arenas, one a thread: a worker's buffer, a pass's read block or a string grown
// by a line of a MiB would stay resident after they are freed, in every arena that once held one. Called
// once, first thing in main.
void giveBackLargeBlocks() noexcept;

}  // namespace vigilog
