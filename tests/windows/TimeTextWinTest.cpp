// Capture times as text on Windows, where the zone is the system's (the Windows time-zone API),
// not the process's TZ: each run of this test has its zone set from outside (under wine, by the
// TZ that wine turns into the system's zone), names it in MURMEL_TEST_ZONE, and checks the rows
// of that zone. The expected texts are the Linux build's (tests/platform/TimeTextTest.cpp).
#include "platform/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace murmel {
namespace {

struct TTimeCase {
    const char* Zone;
    std::int64_t TimeUs;
    const char* Text;
    const char* Iso;
    const char* OfDay;
};

// 1797916329 s is 2026-12-22 05:12:09 UTC.
constexpr std::int64_t kSampleUs = 1797916329'123456;
constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();

const TTimeCase kCases[] = {
    {"UTC", kSampleUs, "2026-12-22 05:12:09.123", "2026-12-22T05:12:09.123+00:00", "05:12:09.123"},
    // Milliseconds are cut, also before the epoch.
    {"UTC", kSampleUs + 876543, "2026-12-22 05:12:09.999", "2026-12-22T05:12:09.999+00:00",
     "05:12:09.999"},
    {"UTC", -1'500'000, "1969-12-31 23:59:58.500", "1969-12-31T23:59:58.500+00:00", "23:59:58.500"},
    {"UTC", -1, "1969-12-31 23:59:59.999", "1969-12-31T23:59:59.999+00:00", "23:59:59.999"},
    {"UTC", 0, "1970-01-01 00:00:00.000", "1970-01-01T00:00:00.000+00:00", "00:00:00.000"},
    // The ends of a 64-bit microsecond count, beyond what SYSTEMTIME holds.
    {"UTC", kLast, "294247-01-10 04:00:54.775", "294247-01-10T04:00:54.775+00:00", "04:00:54.775"},
    {"UTC", kFirst, "-290308-12-21 19:59:05.224", "-290308-12-21T19:59:05.224+00:00",
     "19:59:05.224"},
    {"KST", kSampleUs, "2026-12-22 14:12:09.123", "2026-12-22T14:12:09.123+09:00", "14:12:09.123"},
    {"KST", kLast, "294247-01-10 13:00:54.775", "294247-01-10T13:00:54.775+09:00", "13:00:54.775"},
    {"KST", kFirst, "-290308-12-22 04:59:05.224", "-290308-12-22T04:59:05.224+09:00",
     "04:59:05.224"},
    {"EST", kSampleUs, "2026-12-22 00:12:09.123", "2026-12-22T00:12:09.123-05:00", "00:12:09.123"},
    // A negative offset with minutes.
    {"NST", 1797916329'000000, "2026-12-22 01:42:09.000", "2026-12-22T01:42:09.000-03:30",
     "01:42:09.000"},
    {"IST", kSampleUs, "2026-12-22 10:42:09.123", "2026-12-22T10:42:09.123+05:30", "10:42:09.123"},
};

TEST(TimeTextWindows, FormatsInTheSystemZone) {
    const char* zone = std::getenv("MURMEL_TEST_ZONE");
    if (zone == nullptr)
        GTEST_SKIP() << "MURMEL_TEST_ZONE names no zone";
    int checked = 0;
    for (const TTimeCase& c : kCases) {
        if (std::string(c.Zone) != zone)
            continue;
        SCOPED_TRACE(std::to_string(c.TimeUs));
        EXPECT_EQ(LocalTimeText(c.TimeUs), c.Text);
        EXPECT_EQ(LocalTimeIso8601(c.TimeUs), c.Iso);
        EXPECT_EQ(LocalTimeOfDayText(c.TimeUs), c.OfDay);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no row for the zone " << zone;
}

} // namespace
} // namespace murmel
