// Placeholder so that the tree links; replaced by the real procedures.
#include "platform/failure.h"
#include <cstring>
namespace vigilog {
void throwErrno(int err) { throw Failure(err, std::strerror(err)); }
}  // namespace vigilog
