// Fixed moments for tests of clocks and schedules, independent of the machine's time zone.
#pragma once

#include <ctime>

namespace velm::test {

// Seconds since 1970 of a UTC date and time.
inline std::time_t utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

}  // namespace velm::test
