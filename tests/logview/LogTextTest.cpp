// The log's widget-free text helpers: cuts at character boundaries of the code page, the time
// column's text.
#include "logview/LogText.h"
#include "logview/StringListColor.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

namespace murmel {
namespace {

// 2026-12-22 05:12:09.123456 UTC.
constexpr std::int64_t kSampleUs = 1797916329123456;

TEST(CutAtCharBoundary, NeverSplitsADoubleByteCharacter) {
    const TCodePage korean(949);
    const TCodePage western(1252);
    const std::string ga = "\xB0\xA1"; // U+AC00 in code page 949
    struct TCase {
        const TCodePage* CodePage;
        std::string Text;
        std::size_t Max;
        std::size_t Expected;
    };
    const TCase cases[] = {
        {&korean, "abc", 5, 3},         // fits: not cut
        {&korean, "abcdef", 4, 4},      // single bytes: cut where asked
        {&korean, "a" + ga + ga, 4, 3}, // the second character would straddle the cut
        {&korean, ga + ga + ga, 4, 4},  // the cut falls between two characters
        {&korean, ga + ga + ga, 5, 4},
        {&korean, "a" + ga, 2, 1},
        {&korean, ga + "a", 1, 0},         // not even the first character fits
        {&korean, "a\xB0", 2, 2},          // a lone lead byte that fits is kept
        {&western, "a\xB0\xA1\xB0", 2, 2}, // no double-byte characters in 1252
        {&korean, std::string(5000, 'x'), 4096, 4096},
        {&korean,
         "x" +
             [&] {
                 std::string s;
                 for (int i = 0; i < 2500; ++i)
                     s += ga;
                 return s;
             }(),
         4096, 4095},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CutAtCharBoundary(*c.CodePage, c.Text, c.Max), c.Expected)
            << c.CodePage->Number() << " " << c.Text.size() << " " << c.Max;
}

TEST(StringListColorTime, EachLineKeepsItsTimeThroughEvictionAndTakeOver) {
    TStringListColor store;
    const std::string_view texts[] = {"a"};
    const TColor colors[] = {clBlack};
    std::scoped_lock lock(store);
    for (std::int64_t t : {std::int64_t{11}, std::int64_t{-22}, kSampleUs})
        ASSERT_GE(store.AddColorItem(texts, colors, colors, t), 0);
    EXPECT_EQ(store.AddColorItem(texts, colors, colors), 3);
    EXPECT_EQ(store.GetTimeUs(3), 0);
    store.DeleteItem(0);
    EXPECT_EQ(store.GetTimeUs(0), -22);
    EXPECT_EQ(store.GetTimeUs(1), kSampleUs);
    TStringListColor other;
    other.TakeOver(store);
    std::scoped_lock otherLock(other);
    EXPECT_EQ(other.GetTimeUs(1), kSampleUs);
    EXPECT_THROW(other.GetTimeUs(3), Exception);
}

// The day is the local one: the same instant is today in one zone and yesterday in another.
TEST(TimeColumnText, HasTheDateOnlyForALineOfAnotherLocalDay) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the zone is the system's, not TZ's: the time text tests set it";
#else
    constexpr std::int64_t kHourUs = 3'600'000'000;
    struct TCase {
        const char* Zone;
        std::int64_t TimeUs;
        std::int64_t NowUs;
        const char* Expected;
    };
    const TCase cases[] = {
        {"UTC0", kSampleUs, kSampleUs, "05:12:09.123"},
        {"UTC0", kSampleUs, kSampleUs + 18 * kHourUs, "05:12:09.123"}, // 23:12 the same day
        {"UTC0", kSampleUs, kSampleUs + 19 * kHourUs, "2026-12-22 05:12:09.123"}, // the next day
        {"UTC0", kSampleUs, kSampleUs - 6 * kHourUs, "2026-12-22 05:12:09.123"},  // in the future
        {"UTC0", kSampleUs, kSampleUs + 365 * 24 * kHourUs, "2026-12-22 05:12:09.123"},
        // 05:12 UTC is 00:12 at UTC-5, and 23:12 the day before at UTC-6.
        {"<-05>5", kSampleUs, kSampleUs + 10 * kHourUs, "00:12:09.123"},
        {"<-06>6", kSampleUs, kSampleUs + 10 * kHourUs, "2026-12-21 23:12:09.123"},
        {"KST-9", kSampleUs, kSampleUs + 9 * kHourUs, "14:12:09.123"},
        {"KST-9", kSampleUs, kSampleUs + 10 * kHourUs, "2026-12-22 14:12:09.123"},
    };
    const char* saved = std::getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    for (const TCase& c : cases) {
        ::setenv("TZ", c.Zone, 1);
        ::tzset();
        EXPECT_EQ(TimeColumnText(c.TimeUs, c.NowUs), c.Expected) << c.Zone << " " << c.NowUs;
    }
    if (saved != nullptr)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
#endif
}

} // namespace
} // namespace murmel
