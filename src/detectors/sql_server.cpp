// Placeholder so that the tree links; replaced by the real procedures.
#include "core/frm1.h"
namespace vigilog {
int16_t Frm1::nTestSQLSvrErrors(std::string_view) { return 0; }
int16_t Frm1::nTestDBCCout() { return 0; }
int16_t Frm1::nTestBDW() { return 0; }
}  // namespace vigilog
