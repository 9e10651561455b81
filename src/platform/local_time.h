#pragma once

#include <string>

#include "platform/datetime.h"

namespace vigilog {

// The local date-time `local` in ISO 8601 with the zone's offset at that moment, as the machine's
// time zone gives it: "2026-12-22T10:00:00+01:00".
std::string isoLocalTime(DateTime local);

// Seconds since 1970-01-01 00:00 UTC of the local date-time `local`.
double unixSeconds(DateTime local);

}  // namespace vigilog
