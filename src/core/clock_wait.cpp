// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
int16_t Frm1::nExpire(int16_t) { return 0; }
void Frm1::wait(int16_t) {}
DateTime Frm1::dGetDate() { return 0; }
DateTime Frm1::tGetTime() { return 0; }
}  // namespace vigilog
