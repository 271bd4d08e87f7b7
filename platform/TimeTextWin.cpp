// Capture times as text on Windows: the offset of local time from the system's time-zone settings
// (the dynamic zone's rules for each year, GetTimeZoneInformationForYear), the calendar date
// computed here, so that the whole range of a 64-bit microsecond count is written as the Linux
// build writes it, beyond the years 1601 to 9999 that Windows has zone rules for (there the offset
// of the nearest year Windows knows applies).
//
// Windows zones are whole minutes, so the Linux build's case of an offset with seconds (written
// in UTC) never arises here.
#include "platform/TimeText.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

namespace murmel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 1601-01-01 (the start of FILETIME) and 9999-12-31, the years Windows has zone rules for, in
// seconds since 1970.
constexpr std::int64_t kFirstSystemTime = -11644473600;
constexpr std::int64_t kLastSystemTime = 253402214400; // 9999-12-31: beyond it Windows has no rules

struct TCivil {
    std::int64_t Year;
    int Month;
    int Day;
    int Hour;
    int Minute;
    int Second;
    int Millis;
};

// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's civil_from_days).
void CivilFromDays(std::int64_t days, TCivil& civil) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    civil.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    civil.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    civil.Year = yearOfEra + era * 400 + (civil.Month <= 2 ? 1 : 0);
}

const DYNAMIC_TIME_ZONE_INFORMATION* Zone() {
    static const struct TZone {
        DYNAMIC_TIME_ZONE_INFORMATION Info{};
        bool Valid = false;
        TZone() { Valid = GetDynamicTimeZoneInformation(&Info) != TIME_ZONE_ID_INVALID; }
    } zone;
    return zone.Valid ? &zone.Info : nullptr;
}

// The offset of local time from UTC at that second, in seconds; 0 when the system has no zone.
std::int64_t OffsetAt(std::int64_t seconds) {
    const DYNAMIC_TIME_ZONE_INFORMATION* zone = Zone();
    if (zone == nullptr)
        return 0;
    if (seconds < kFirstSystemTime)
        seconds = kFirstSystemTime;
    if (seconds > kLastSystemTime)
        seconds = kLastSystemTime;
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds - kFirstSystemTime) * 10000000u;
    FILETIME fileTime;
    fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&fileTime, &utc))
        return 0;
    // The rules of that year (SystemTimeToTzSpecificLocalTimeEx does the same, but wine lacks it).
    TIME_ZONE_INFORMATION rules{};
    if (!GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(zone),
                                       &rules) ||
        !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local))
        return 0;
    FILETIME localFileTime;
    if (!SystemTimeToFileTime(&local, &localFileTime))
        return 0;
    const std::uint64_t localTicks =
        (std::uint64_t{localFileTime.dwHighDateTime} << 32) | localFileTime.dwLowDateTime;
    return (static_cast<std::int64_t>(localTicks / 10000000u) + kFirstSystemTime) - seconds;
}

struct TLocalTime {
    TCivil Fields{};
    std::int64_t Offset = 0;
};

TLocalTime ToLocal(std::int64_t timeUs) {
    // Floor division: a time before 1970 still has its milliseconds counted forward.
    std::int64_t seconds = timeUs / 1'000'000;
    std::int64_t micros = timeUs % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    TLocalTime local;
    local.Offset = OffsetAt(seconds);
    const std::int64_t localSeconds = seconds + local.Offset;
    std::int64_t days = localSeconds / kSecondsPerDay;
    std::int64_t secondOfDay = localSeconds % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    CivilFromDays(days, local.Fields);
    local.Fields.Hour = static_cast<int>(secondOfDay / 3600);
    local.Fields.Minute = static_cast<int>(secondOfDay / 60 % 60);
    local.Fields.Second = static_cast<int>(secondOfDay % 60);
    local.Fields.Millis = static_cast<int>(micros / 1000);
    return local;
}

std::string Date(const TCivil& f, char separator) {
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d.%03d",
                  static_cast<long long>(f.Year), f.Month, f.Day, separator, f.Hour, f.Minute,
                  f.Second, f.Millis);
    return text;
}

} // namespace

std::string LocalTimeText(std::int64_t timeUs) {
    return Date(ToLocal(timeUs).Fields, ' ');
}

std::string LocalTimeIso8601(std::int64_t timeUs) {
    const TLocalTime local = ToLocal(timeUs);
    const std::int64_t magnitude = local.Offset < 0 ? -local.Offset : local.Offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", local.Offset < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600),
                  static_cast<long long>(magnitude / 60 % 60));
    return Date(local.Fields, 'T') + zone;
}

std::string LocalTimeOfDayText(std::int64_t timeUs) {
    const TCivil f = ToLocal(timeUs).Fields;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", f.Hour, f.Minute, f.Second, f.Millis);
    return text;
}

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace murmel
