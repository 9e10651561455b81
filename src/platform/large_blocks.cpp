#include "platform/large_blocks.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vigilog {

void giveBackLargeBlocks() noexcept {
#if defined(__GLIBC__)
    // Setting it also turns off the threshold's rise (and the trim threshold's with it).
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
}

}  // namespace vigilog
