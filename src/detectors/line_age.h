#pragma once

#include "platform/datetime.h"

namespace vigilog {

// The age rule of the stamped logs. An entry dated before today is too old. Otherwise only the times
// of day count: the size of their difference in whole seconds, as whole hours and minutes, against
// `limitMinutes`. So a server clock running ahead, or an entry dated a later day, is judged by time
// of day alone.
// The age in whole minutes by that rule; -1 for an entry dated before today.
inline int entryAgeMinutes(DateTime entryDate, int entrySecondsOfDay, const DateAndTimeOfDay& current) noexcept {
    if (current.date - entryDate >= 1) return -1;
    int elapsed = current.seconds - entrySecondsOfDay;
    if (elapsed < 0) elapsed = -elapsed;
    return 60 * (elapsed / 3600) + elapsed % 3600 / 60;
}

inline bool isEntryTooOld(DateTime entryDate, int entrySecondsOfDay, int limitMinutes,
                          const DateAndTimeOfDay& current) noexcept {
    const int minutes = entryAgeMinutes(entryDate, entrySecondsOfDay, current);
    return minutes < 0 || minutes >= limitMinutes;
}

}  // namespace vigilog
