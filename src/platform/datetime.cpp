// Placeholder so that the tree links; replaced by the real procedures.
#include "platform/datetime.h"
#include <stdexcept>
namespace vigilog {
std::optional<DateTime> dateSerial(int, int, int) noexcept { return std::nullopt; }
DateTime dateSerialOrThrow(int, int, int) { throw std::logic_error("not built yet"); }
DateTime timeSerial(int, int, int) noexcept { return 0; }
CivilDateTime civilFromDateTime(DateTime) noexcept { return {}; }
DateTime dateTimeFromCivil(const CivilDateTime&) noexcept { return 0; }
double datePart(DateTime) noexcept { return 0; }
int secondsOfDay(DateTime) noexcept { return 0; }
int hourOf(DateTime) noexcept { return 0; }
std::string generalDate(DateTime) { return {}; }
std::optional<DateTime> parseRegionalDateTime(std::string_view) noexcept { return std::nullopt; }
}  // namespace vigilog
