#pragma once
// Capture times as text, in local time (the TZ of the process): the form of saved logs and
// murmel-dump's --time ("2026-12-22 05:12:09.123") and RFC 3339 with the UTC offset for JSON
// ("2026-12-22T05:12:09.123+09:00"; in UTC, "...Z", where the offset has seconds), and the time
// of day alone for the log view's column.
// Milliseconds are cut, not rounded, so a line never shows a time later than its packet's. No
// toolkit: both the window and the command line use it.
#include <cstdint>
#include <string>

namespace murmel {

// timeUs: microseconds since 1970-01-01 UTC (may be negative). Thread-safe.
std::string LocalTimeText(std::int64_t timeUs);
std::string LocalTimeIso8601(std::int64_t timeUs);
// The time of day alone, "05:12:09.123": the log view's time-stamp column.
std::string LocalTimeOfDayText(std::int64_t timeUs);
// Now, as timeUs counts it.
std::int64_t NowUs();

} // namespace murmel
