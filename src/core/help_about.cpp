// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::MnuAbout_Click() {}
void Frm1::MnuHlpNdx_Click() {}
void OpenDocument(Frm1&, std::string) {}
}  // namespace vigilog
