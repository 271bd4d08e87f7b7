#pragma once
// Text helpers of the log that need no widget: the capture time as the log shows and saves it,
// and where a long segment may be cut without splitting a double-byte character.
#include "platform/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace murmel {

// "2026-12-22 05:12:09.123": TimeUs (microseconds since the epoch, UTC) in local time, to the
// millisecond (rounded down, also before the epoch). Thread-safe.
std::string FormatLocalTime(std::int64_t TimeUs);
// The time of day alone, "05:12:09.123", for the view's time-stamp column.
std::string FormatLocalTimeOfDay(std::int64_t TimeUs);
// Now, as TimeUs counts it.
std::int64_t NowUs();

// The length of the longest prefix of Text that is at most MaxBytes long and ends on a character
// boundary of CodePage: a lead byte and its trailing byte stay together. Text that fits is not
// cut at all, whatever its last byte.
std::size_t CutAtCharBoundary(const TCodePage& CodePage, std::string_view Text,
                              std::size_t MaxBytes);

} // namespace murmel
