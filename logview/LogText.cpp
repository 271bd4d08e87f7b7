#include "logview/LogText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace murmel {

namespace {

struct TLocalParts {
    std::tm Local{};
    int Millis = 0;
};

TLocalParts Split(std::int64_t timeUs) {
    // Floor division: a time before the epoch still has 0 .. 999 milliseconds.
    std::int64_t seconds = timeUs / 1000000;
    std::int64_t micros = timeUs % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    TLocalParts parts;
    parts.Millis = static_cast<int>(micros / 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (localtime_r(&t, &parts.Local) == nullptr)
        parts.Local = std::tm{}; // out of the calendar's range: shown as 1900-01-00
    return parts;
}

} // namespace

std::string FormatLocalTime(std::int64_t TimeUs) {
    const TLocalParts p = Split(TimeUs);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                                p.Local.tm_year + 1900, p.Local.tm_mon + 1, p.Local.tm_mday,
                                p.Local.tm_hour, p.Local.tm_min, p.Local.tm_sec, p.Millis);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string FormatLocalTimeOfDay(std::int64_t TimeUs) {
    const TLocalParts p = Split(TimeUs);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", p.Local.tm_hour,
                                p.Local.tm_min, p.Local.tm_sec, p.Millis);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t CutAtCharBoundary(const TCodePage& CodePage, std::string_view Text,
                              std::size_t MaxBytes) {
    if (Text.size() <= MaxBytes)
        return Text.size();
    if (!CodePage.DbcsEnabled())
        return MaxBytes;
    // Walk from the start: whether a byte acts as a lead byte depends on the bytes before it.
    std::size_t i = 0;
    while (i < MaxBytes) {
        const std::size_t step =
            CodePage.IsLeadByte(static_cast<unsigned char>(Text[i])) && i + 1 < Text.size() ? 2 : 1;
        if (i + step > MaxBytes)
            break;
        i += step;
    }
    return i;
}

} // namespace murmel
