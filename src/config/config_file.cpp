// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::Load_CFG() {}
void Frm1::mnuLoadCFG_Click() {}
void Frm1::mnuSaveCFG_Click() {}
}  // namespace vigilog
