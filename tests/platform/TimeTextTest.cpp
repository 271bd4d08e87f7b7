// Capture times as text in a fixed time zone: the saved-log form and ISO 8601 with the offset.
#include "platform/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace murmel {
namespace {

struct TTimeCase {
    const char* Zone;
    std::int64_t TimeUs;
    const char* Text;
    const char* Iso;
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

} // namespace
} // namespace murmel
