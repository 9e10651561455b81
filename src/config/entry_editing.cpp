// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::VScroll1_Change() {}
void Frm1::ChgLogFileNm_Click() {}
void Frm1::mnuChgLogFlNm_Click() {}
void Frm1::mnuModCFG_Click(int) {}
}  // namespace vigilog
