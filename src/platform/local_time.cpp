/*
 * Turns a local date-time into a moment through the C library's time zone rules. One helper does
 * the conversion and keeps the civil fields, the seconds and the zone offset; the two public
 * functions format or return its result.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vigilog {

namespace {

struct Resolved {
    CivilDateTime civil;
    time_t seconds;
    long offset;  // east of UTC, in seconds
};

Resolved resolve(DateTime local) {
    const CivilDateTime c = civilFromDateTime(local);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;  // whatever the zone says for that day
    const time_t t = std::mktime(&tm);
    std::tm back{};
    localtime_r(&t, &back);
    // The civil fields go back as they came in, since mktime may normalise its own copy.
    return {c, t, back.tm_gmtoff};
}

}  // namespace

std::string isoLocalTime(DateTime local) {
    const Resolved r = resolve(local);
    // The sign is printed apart: an offset of -12600 gives 210 minutes, hence "-03:30".
    const long offset = std::labs(r.offset) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", r.civil.year, r.civil.month,
                  r.civil.day, r.civil.hour, r.civil.minute, r.civil.second, r.offset < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return buf;
}

double unixSeconds(DateTime local) { return static_cast<double>(resolve(local).seconds); }

}  // namespace vigilog
