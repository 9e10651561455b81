#pragma once

#include <string>

namespace vigilog {

// Replaces `path` with `contents` so that a reader sees the old file or the new one, never part of
// one: a temporary created exclusively in the same folder (never an existing file or a planted link;
// its name never ends in the target's extension, so a collector that globs for it skips it), given
// `mode` through its descriptor, synced, renamed over `path`, the folder synced. Throws Failure and
// leaves no temporary behind.
void publishFile(const std::string& path, const std::string& contents, unsigned mode);

// Creates `path` holding `contents`, refusing an existing file or link (EEXIST), after creating its
// missing folders with mode 0700. Throws Failure; nothing is left half-written.
void createNewFile(const std::string& path, const std::string& contents, unsigned mode);

}  // namespace vigilog
