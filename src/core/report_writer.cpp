// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::writeResultLine(std::string_view) {}
void Frm1::writePassHeader() {}
void Frm1::writeOrchRecord() {}
void Frm1::writeSqlRecord(const std::string*, const std::string*, const std::string&) {}
void Frm1::writeBdwRecord(const std::string*, const std::string*, const std::string&) {}
void Frm1::writeTimeoutRecord() {}
void Frm1::writeNoErrorsLines() {}
void Frm1::writePassFooter() {}
void Frm1::writeInterruptionLine() {}
}  // namespace vigilog
