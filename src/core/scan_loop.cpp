// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::StartBut_Click() {}
void Frm1::Clear_Click() {}
void Frm1::StopBut_Click() { endProgram(0); }
void Frm1::ShowStatus() {}
}  // namespace vigilog
