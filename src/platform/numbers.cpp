// Placeholder so that the tree links; replaced by the real procedures.
#include "platform/numbers.h"
#include <stdexcept>
namespace vigilog {
double leadingNumber(std::string_view) noexcept { return 0; }
std::optional<int16_t> toInt16(double) noexcept { return std::nullopt; }
int16_t toInt16OrThrow(double) { throw std::logic_error("not built yet"); }
std::string numberText(double) { return {}; }
std::string plainNumberText(double) { return {}; }
bool isNumericField(std::string_view, int&) noexcept { return false; }
}  // namespace vigilog
