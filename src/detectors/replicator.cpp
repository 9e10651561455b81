// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
int16_t Frm1::nTestReplErrors(std::string_view) { return 0; }
}  // namespace vigilog
