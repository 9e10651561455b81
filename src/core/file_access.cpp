// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
void Frm1::nOpenLog(std::string) {}
void Frm1::sGetOneLogLine(std::string&) {}
bool Frm1::logAtEnd() { return true; }
void Frm1::CloseLog() {}
void Frm1::OpenErrorFile() {}
void Frm1::CloseErrorFile() {}
void Frm1::ErrorHandler(const Failure&) {}
}  // namespace vigilog
