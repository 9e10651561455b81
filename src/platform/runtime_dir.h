#pragma once

namespace vigilog {

// Started where no desktop session exists (root under a bare X server), a process has no
// XDG_RUNTIME_DIR, and the toolkit complains about it at every start. When the variable is unset or
// empty, this creates a private folder (mode 0700, under $TMPDIR or /tmp), names it in the variable,
// and removes it with its contents when the process exits normally. Call before anything reads the
// variable. False when no folder could be made; the variable is then left as it was.
bool providePrivateRuntimeDir();

}  // namespace vigilog
