#include "platform/TimeText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace murmel {
namespace {

struct TLocalTime {
    std::tm Fields{};
    int Millis = 0;
    bool Valid = false;
};

TLocalTime ToLocal(std::int64_t timeUs, bool utc = false) {
    // Floor division: a time before 1970 still has its milliseconds counted forward.
    std::int64_t seconds = timeUs / 1'000'000;
    std::int64_t micros = timeUs % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    TLocalTime local;
    const std::time_t t = static_cast<std::time_t>(seconds);
    local.Valid = (utc ? gmtime_r(&t, &local.Fields) : localtime_r(&t, &local.Fields)) != nullptr;
    local.Millis = static_cast<int>(micros / 1000);
    return local;
}

std::string Date(const TLocalTime& local, char separator) {
    char text[64];
    const std::tm& f = local.Fields;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", f.tm_year + 1900,
                  f.tm_mon + 1, f.tm_mday, separator, f.tm_hour, f.tm_min, f.tm_sec, local.Millis);
    return text;
}

} // namespace

std::string LocalTimeText(std::int64_t timeUs) {
    const TLocalTime local = ToLocal(timeUs);
    return local.Valid ? Date(local, ' ') : std::string("0000-00-00 00:00:00.000");
}

std::string LocalTimeIso8601(std::int64_t timeUs) {
    const TLocalTime local = ToLocal(timeUs);
    if (!local.Valid)
        return "0000-00-00T00:00:00.000+00:00";
    const long offset = local.Fields.tm_gmtoff;
    // RFC 3339 offsets have minutes only; a local time whose offset has seconds (local mean
    // time, as in Monrovia until 1972) is written in UTC instead, exact to the second.
    if (offset % 60 != 0) {
        const TLocalTime utc = ToLocal(timeUs, true);
        return utc.Valid ? Date(utc, 'T') + "Z" : "0000-00-00T00:00:00.000+00:00";
    }
    const long magnitude = offset < 0 ? -offset : offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return Date(local, 'T') + zone;
}

std::string LocalTimeOfDayText(std::int64_t timeUs) {
    const TLocalTime local = ToLocal(timeUs);
    if (!local.Valid)
        return "00:00:00.000";
    char text[32];
    const std::tm& f = local.Fields;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", f.tm_hour, f.tm_min, f.tm_sec,
                  local.Millis);
    return text;
}

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace murmel
