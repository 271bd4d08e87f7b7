// Capture times as text in a fixed time zone: the saved-log form and ISO 8601 with the offset.
#include "platform/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace murmel {
namespace {

struct TTimeCase {
    const char* Zone;
    std::int64_t TimeUs;
    const char* Text;
    const char* Iso;
    const char* Name = nullptr; // the row's name where it has one
};

class TimeTextTable : public ::testing::TestWithParam<TTimeCase> {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            FSaved = tz;
        ::setenv("TZ", GetParam().Zone, 1);
        ::tzset();
    }
    void TearDown() override {
        if (FSaved.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", FSaved.c_str(), 1);
        ::tzset();
    }
    std::string FSaved;
};

TEST_P(TimeTextTable, FormatsInTheZone) {
    const TTimeCase& c = GetParam();
    EXPECT_EQ(LocalTimeText(c.TimeUs), c.Text);
    EXPECT_EQ(LocalTimeIso8601(c.TimeUs), c.Iso);
}

// 1797916329 s is 2026-12-22 05:12:09 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeTextTable,
    ::testing::Values(TTimeCase{"UTC", 1797916329'123456, "2026-12-22 05:12:09.123",
                                "2026-12-22T05:12:09.123+00:00"},
                      TTimeCase{"Asia/Seoul", 1797916329'123456, "2026-12-22 14:12:09.123",
                                "2026-12-22T14:12:09.123+09:00"},
                      // Milliseconds are cut: .999999 stays in its second.
                      TTimeCase{"Asia/Seoul", 1797916329'999999, "2026-12-22 14:12:09.999",
                                "2026-12-22T14:12:09.999+09:00"},
                      // A negative offset with minutes.
                      TTimeCase{"America/St_Johns", 1797916329'000000, "2026-12-22 01:42:09.000",
                                "2026-12-22T01:42:09.000-03:30"},
                      // Before 1970: the milliseconds count forward from the earlier second.
                      TTimeCase{"UTC", -1'500'000, "1969-12-31 23:59:58.500",
                                "1969-12-31T23:59:58.500+00:00"}));

// RFC 3339 offsets have minutes only: where the local offset has seconds, the time is written in
// UTC. POSIX zone strings, which need no time-zone database ("<-0044>0:44:30" is 44 min 30 s west,
// Monrovia's offset until 1972); 31536000 s is 1971-01-01 00:00:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    OffsetSeconds, TimeTextTable,
    ::testing::Values(TTimeCase{"<-0044>0:44:30", 31536000'000000, "1970-12-31 23:15:30.000",
                                "1971-01-01T00:00:00.000Z", "WestWithSecondsInUtc"},
                      TTimeCase{"<+0019>-0:19:32", 1797916329'123456, "2026-12-22 05:31:41.123",
                                "2026-12-22T05:12:09.123Z", "EastWithSecondsInUtc"},
                      TTimeCase{"<-0044>0:44:30", 1797916329'999999, "2026-12-22 04:27:39.999",
                                "2026-12-22T05:12:09.999Z", "MillisecondsStillCut"},
                      TTimeCase{"<-0044>0:44:30", -1'500'000, "1969-12-31 23:15:28.500",
                                "1969-12-31T23:59:58.500Z", "BeforeTheEpoch"},
                      TTimeCase{"<+0530>-5:30", 1797916329'123456, "2026-12-22 10:42:09.123",
                                "2026-12-22T10:42:09.123+05:30", "WholeMinutesKeepTheirOffset"},
                      TTimeCase{"<-0330>3:30", 1797916329'123456, "2026-12-22 01:42:09.123",
                                "2026-12-22T01:42:09.123-03:30", "NegativeMinutesKeepTheirOffset"},
                      TTimeCase{"UTC0", 1797916329'123456, "2026-12-22 05:12:09.123",
                                "2026-12-22T05:12:09.123+00:00", "UtcKeepsItsOffset"},
                      // The same from the time-zone database, where the zone's history has it.
                      TTimeCase{"Africa/Monrovia", 31536000'000000, "1970-12-31 23:15:30.000",
                                "1971-01-01T00:00:00.000Z", "MonroviaIn1971"},
                      TTimeCase{"Africa/Monrovia", 1797916329'123456, "2026-12-22 05:12:09.123",
                                "2026-12-22T05:12:09.123+00:00", "MonroviaToday"}),
    [](const auto& info) {
        return info.param.Name != nullptr ? std::string(info.param.Name)
                                          : std::to_string(info.index);
    });

// POSIX zone strings need no time-zone database; the time of day as the log view's column shows it.
// 2026-12-22 05:12:09.123456 UTC.
constexpr std::int64_t kSampleUs = 1797916329123456;

class LocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        FHadTz = tz != nullptr;
        if (FHadTz)
            FOldTz = tz;
    }
    void TearDown() override {
        if (FHadTz)
            setenv("TZ", FOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool FHadTz = false;
    std::string FOldTz;
};

TEST_F(LocalTime, FormatsToTheMillisecondInTheLocalZone) {
    struct TCase {
        const char* Zone;
        std::int64_t TimeUs;
        const char* Full;
        const char* OfDay;
    };
    // POSIX zone strings, so no time-zone database is needed: "KST-9" is nine hours east.
    const TCase cases[] = {
        {"UTC0", kSampleUs, "2026-12-22 05:12:09.123", "05:12:09.123"},
        {"KST-9", kSampleUs, "2026-12-22 14:12:09.123", "14:12:09.123"},
        {"EST5", kSampleUs, "2026-12-22 00:12:09.123", "00:12:09.123"},
        // Milliseconds round down, also before the epoch.
        {"UTC0", kSampleUs + 876543, "2026-12-22 05:12:09.999", "05:12:09.999"},
        {"UTC0", -1000, "1969-12-31 23:59:59.999", "23:59:59.999"},
        {"UTC0", -1, "1969-12-31 23:59:59.999", "23:59:59.999"},
        {"UTC0", 0, "1970-01-01 00:00:00.000", "00:00:00.000"},
    };
    for (const TCase& c : cases) {
        Zone(c.Zone);
        EXPECT_EQ(LocalTimeText(c.TimeUs), c.Full) << c.Zone << " " << c.TimeUs;
        EXPECT_EQ(LocalTimeOfDayText(c.TimeUs), c.OfDay) << c.Zone << " " << c.TimeUs;
    }
}

// The farthest times a capture time can hold, microseconds in 64 bits, some 292 000 years either
// way: still calendar dates (proleptic Gregorian), cut to the millisecond toward the past.
TEST_F(LocalTime, TimesAtTheEndsOfTheRangeAreDates) {
    constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    Zone("UTC0");
    EXPECT_EQ(LocalTimeText(kLast), "294247-01-10 04:00:54.775");
    EXPECT_EQ(LocalTimeText(kFirst), "-290308-12-21 19:59:05.224");
    EXPECT_EQ(LocalTimeIso8601(kLast), "294247-01-10T04:00:54.775+00:00");
    EXPECT_EQ(LocalTimeOfDayText(kFirst), "19:59:05.224");
    Zone("KST-9");
    EXPECT_EQ(LocalTimeText(kLast), "294247-01-10 13:00:54.775");
    EXPECT_EQ(LocalTimeIso8601(kFirst), "-290308-12-22T04:59:05.224+09:00");
}

} // namespace
} // namespace murmel
