#include "core/frm1.h"

namespace vigilog {

namespace {
// The pieces are joined as they stand, which gives the blanks the box has always shown.
const std::string kAboutText = std::string("Vigilog") + "  Version" + "   17" + "  by Operations Tooling";
}  // namespace

void Frm1::MnuAbout_Click() { host_.messageBox(kAboutText, ""); }

void Frm1::MnuHlpNdx_Click() { OpenDocument(*this, helpFile()); }

void OpenDocument(Frm1& frmOwner, std::string sDocument) { frmOwner.host().openDocument(sDocument); }

}  // namespace vigilog
