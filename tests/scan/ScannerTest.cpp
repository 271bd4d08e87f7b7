#include "scan/DWKMPScan.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace murmel {
namespace {

const TCodePage& CodePage(int number) {
    static const TCodePage cp932(932), cp936(936), cp949(949), cp950(950), cp1252(1252);
    switch (number) {
    case 932:
        return cp932;
    case 936:
        return cp936;
    case 950:
        return cp950;
    case 1252:
        return cp1252;
    default:
        return cp949;
    }
}

struct TPatternSpec {
    std::string Bytes;
    bool IgnoreCase = false;
    bool AndMatch = false;
    bool MbcsAware = false;
};

const TPatternSpec kMarker{"CHAT_", true, false, true};

void AddPattern(TDWKMPScan& scanner, const TPatternSpec& p) {
    scanner.AddScanStr(p.Bytes.data(), static_cast<std::int32_t>(p.Bytes.size()), p.IgnoreCase,
                       p.AndMatch, p.MbcsAware);
}

std::int32_t Size(const std::string& s) {
    return static_cast<std::int32_t>(s.size());
}

// ---------------------------------------------------------------------------------------------
// One scan of one buffer: result and every entry's Matches.

struct TScanCase {
    const char* Name;
    int CodePage;
    std::vector<TPatternSpec> Patterns;
    std::string Buf;
    bool FindAll;
    std::int32_t Base;
    bool Expected;
    std::vector<std::vector<std::int32_t>> Matches;
};

void PrintTo(const TScanCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScanCaseTest : public ::testing::TestWithParam<TScanCase> {};

TEST_P(ScanCaseTest, ResultAndMatches) {
    const TScanCase& c = GetParam();
    TDWKMPScan scanner(CodePage(c.CodePage));
    scanner.FindAll = c.FindAll;
    for (const auto& p : c.Patterns)
        AddPattern(scanner, p);
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan* sender) {
        EXPECT_EQ(sender, &scanner);
        ++done;
    };

    EXPECT_EQ(scanner.ScanBuf(c.Buf.data(), Size(c.Buf), nullptr, c.Base), c.Expected);
    EXPECT_EQ(done, scanner.Count());
    ASSERT_EQ(scanner.Count(), static_cast<int>(c.Matches.size()));
    for (int k = 0; k < scanner.Count(); ++k)
        EXPECT_EQ(scanner.Items(k).Matches, c.Matches[k]) << "entry " << k;
}

const TPatternSpec Or(std::string s) {
    return {std::move(s), false, false, false};
}
const TPatternSpec And(std::string s) {
    return {std::move(s), false, true, false};
}

// clang-format off
const TScanCase kScanCases[] = {
    // The marker as this program uses it.
    {"MarkerUpperCase", 949, {kMarker}, "abcCHAT_xyz", false, 0, true, {{3}}},
    {"MarkerMixedCase", 949, {kMarker}, "..cHaT_", false, 0, true, {{2}}},
    {"HyphenIsNoUnderscore", 949, {kMarker}, "CHAT-", false, 0, false, {{}}},
    {"CaseSensitiveMissesLowerCase", 949, {{"CHAT_", false, false, false}}, "chat_", false, 0, false, {{}}},
    {"MatchEndingAtLastByte", 949, {kMarker}, "xxCHAT_", false, 0, true, {{2}}},
    {"PatternLongerThanBuffer", 949, {kMarker}, "CHA", false, 0, false, {{}}},
    {"EmptyBuffer", 949, {kMarker}, "", false, 0, false, {{}}},
    {"EmptyBufferAndFirst", 949, {And("a"), Or("b")}, "", false, 0, false, {{}, {}}},

    // Positions: first match only, or all of them with overlaps; Base added and wrapping.
    {"FirstMatchOnly", 949, {kMarker}, "CHAT_chat_", false, 0, true, {{0}}},
    {"FindAllBothMarkers", 949, {kMarker}, "CHAT_chat_", true, 7, true, {{7, 12}}},
    {"FindAllOverlapping", 949, {Or("aa")}, "aaa", true, 0, true, {{0, 1}}},
    {"FindAllOverlappingBase", 949, {Or("aa")}, "aaa", true, 100, true, {{100, 101}}},
    {"FindAllPeriodic", 949, {{"aBAb", true, false, false}}, "abababab", true, 0, true, {{0, 2, 4}}},
    {"BaseWrapsLikeInt32", 949, {kMarker}, "xCHAT_", false, INT32_MAX, true, {{INT32_MIN}}},

    // Joining: left to right, each entry's own option, no precedence.
    {"OrAndOrGivesTrue", 949, {Or("a"), And("z"), Or("b")}, "ab", false, 0, true, {{0}, {}, {1}}},
    {"OrAndAndGivesFalse", 949, {Or("a"), And("z"), And("b")}, "ab", false, 0, false, {{0}, {}, {1}}},
    {"AndAllFound", 949, {And("a"), And("b")}, "ab", false, 0, true, {{0}, {1}}},
    {"AndMissingThenOrFound", 949, {And("z"), Or("b")}, "ab", false, 0, true, {{}, {1}}},
    {"OrFoundThenAndMissing", 949, {Or("a"), And("z")}, "ab", false, 0, false, {{0}, {}}},
    {"SingleAndFound", 949, {And("b")}, "ab", false, 0, true, {{1}}},
    {"SingleAndMissing", 949, {And("z")}, "ab", false, 0, false, {{}}},

    // Zero bytes are bytes like any other, in the pattern and in the buffer.
    {"ZeroBytesInPattern", 949, {Or("a\0b"s)}, "xa\0b"s, false, 0, true, {{1}}},
    {"ZeroByteNotEndOfBuffer", 949, {kMarker}, "\0\0CHAT_"s, false, 0, true, {{2}}},
    {"ZeroBytesCaseInsensitive", 949, {{"\0C"s, true, false, true}}, "x\0c"s, false, 0, true, {{1}}},
    {"ZeroPairOverlapping", 949, {Or("\0\0"s)}, "\0\0\0"s, true, 0, true, {{0, 1}}},
    {"BorderBeforeZeroOverlapping", 949, {Or("ab\0ab"s)}, "ab\0ab\0ab"s, true, 0, true, {{0, 3}}},

    // Double-byte characters: the byte after an acting lead byte is never upper-cased.
    {"LowerMarkerAfterLeadByte", 949, {kMarker}, "\xB0" "chat_", false, 0, false, {{}}},
    {"UpperMarkerAfterLeadByte", 949, {kMarker}, "\xB0" "CHAT_", false, 0, true, {{1}}},
    {"LowerMarkerFoundLater", 949, {kMarker}, "\xB0" "chat_chat_", true, 0, true, {{6}}},
    {"LowerMarkerAfterTwoLeadSetBytes", 949, {kMarker}, "\xB0\xB0" "chat_", false, 0, true, {{2}}},
    {"LowerMarkerAfterThreeLeadSetBytes", 949, {kMarker}, "\xB0\xB0\xB0" "chat_", false, 0, false, {{}}},
    {"UpperMarkerAfterThreeLeadSetBytes", 949, {kMarker}, "\xB0\xB0\xB0" "CHAT_", false, 0, true, {{3}}},
    {"NotMbcsAwareFindsLower", 949, {{"CHAT_", true, false, false}}, "\xB0" "chat_", false, 0, true, {{1}}},
    {"NotMbcsAwareFindsUpper", 949, {{"CHAT_", true, false, false}}, "\xB0" "CHAT_", false, 0, true, {{1}}},
    {"Cp1252HasNoLeadBytes", 1252, {kMarker}, "\xB0" "chat_", false, 0, true, {{1}}},
    {"Cp932B0IsNoLeadByte", 932, {kMarker}, "\xB0" "chat_", false, 0, true, {{1}}},
    {"Cp932LeadByte", 932, {kMarker}, "\x81" "chat_", false, 0, false, {{}}},
    {"Cp936LeadByte", 936, {kMarker}, "\xFE" "chat_", false, 0, false, {{}}},
    {"Cp950TwoLeadSetBytes", 950, {kMarker}, "\xA4\xA4" "chat_", false, 0, true, {{2}}},
    {"MatchStartsAtTrailingByte", 949, {Or("\xA1")}, "\xB0\xA1", false, 0, true, {{1}}},
    {"PatternTrailingByteKept", 949, {{"\xB0" "a", true, false, true}}, "\xB0" "a", false, 0, true, {{0}}},
    {"PatternTrailingByteNotFolded", 949, {{"\xB0" "a", true, false, true}}, "\xB0" "A", false, 0, false, {{}}},
    {"PatternFoldedWhenNotMbcsAware", 949, {{"\xB0" "a", true, false, false}}, "\xB0" "A", false, 0, true, {{0}}},

    // An empty pattern is never found and records nothing.
    {"EmptyPattern", 949, {Or("")}, "abc", true, 0, false, {{}}},
    {"EmptyPatternJoinedByAnd", 949, {Or("a"), And("")}, "abc", false, 0, false, {{0}, {}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Scanner, ScanCaseTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// The failure table.

struct TNextCase {
    const char* Name;
    TPatternSpec Pattern;
    std::vector<std::int32_t> Next;
};

void PrintTo(const TNextCase& c, std::ostream* os) {
    *os << c.Name;
}

class NextTableTest : public ::testing::TestWithParam<TNextCase> {};

TEST_P(NextTableTest, BuildsOptimisedTable) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, GetParam().Pattern);
    EXPECT_EQ(scanner.Items(0).Next, GetParam().Next);
}

// clang-format off
const TNextCase kNextCases[] = {
    {"Marker", kMarker, {-1, 0, 0, 0, 0, 0}},
    {"Abab", Or("abab"), {-1, 0, -1, 0, 2}},
    {"Aaaa", Or("aaaa"), {-1, -1, -1, -1, 3}},
    {"MixedCaseSensitive", Or("aBAb"), {-1, 0, 0, 0, 0}},
    {"MixedCaseInsensitive", {"aBAb", true, false, false}, {-1, 0, -1, 0, 2}},
    // The last element is the border length even when a zero byte follows the border.
    {"BorderBeforeZero", Or("ab\0ab"s), {-1, 0, 0, -1, 0, 2}},
    {"Empty", Or(""), {-1}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Scanner, NextTableTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Adding and the list.

TEST(ScannerList, NewScannerIsEmpty) {
    TDWKMPScan scanner(CodePage(949));
    EXPECT_EQ(scanner.Count(), 0);
    EXPECT_FALSE(scanner.FindAll);
    EXPECT_EQ(scanner.MaxLen, 0);
    EXPECT_FALSE(scanner.OnScanStrDone);
}

TEST(ScannerList, AddKeepsPatternBytesAndOptions) {
    TDWKMPScan scanner(CodePage(949));
    const std::string pattern = "chat\0x"s;
    scanner.AddScanStr(pattern.data(), Size(pattern), true, true, false);
    ASSERT_EQ(scanner.Count(), 1);
    const TDWKMPScanRec& rec = scanner.Items(0);
    EXPECT_EQ(rec.Len, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.Str.get()), 7), pattern + '\0');
    EXPECT_EQ(rec.Next.size(), 7u);
    EXPECT_TRUE(rec.Matches.empty());
    EXPECT_TRUE(rec.IgnoreCase);
    EXPECT_TRUE(rec.AndMatch);
    EXPECT_FALSE(rec.MbcsAware);
    EXPECT_EQ(scanner.MaxLen, 6);
}

TEST(ScannerList, NegativeLengthAddsNothing) {
    TDWKMPScan scanner(CodePage(949));
    for (std::int32_t len : {-1, -2, INT32_MIN})
        EXPECT_NO_THROW(scanner.AddScanStr("x", len, true, false, true));
    EXPECT_EQ(scanner.Count(), 0);
    EXPECT_EQ(scanner.MaxLen, 0);
}

TEST(ScannerList, EmptyPatternIsAccepted) {
    TDWKMPScan scanner(CodePage(949));
    scanner.AddScanStr("", 0, true, false, true);
    ASSERT_EQ(scanner.Count(), 1);
    EXPECT_EQ(scanner.Items(0).Len, 0);
    EXPECT_EQ(scanner.Items(0).Str[0], 0);
}

TEST(ScannerList, MaxLenIsNeverLowered) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, Or("abcdefgh"));
    AddPattern(scanner, Or("ab"));
    EXPECT_EQ(scanner.MaxLen, 8);
    scanner.Delete(0);
    EXPECT_EQ(scanner.MaxLen, 8);
    scanner.Clear();
    EXPECT_EQ(scanner.Count(), 0);
    EXPECT_EQ(scanner.MaxLen, 8);
}

TEST(ScannerList, DeleteKeepsOrderOfTheRest) {
    TDWKMPScan scanner(CodePage(949));
    for (const char* p : {"a", "bb", "ccc"})
        AddPattern(scanner, Or(p));
    scanner.Delete(1);
    ASSERT_EQ(scanner.Count(), 2);
    EXPECT_EQ(scanner.Items(0).Len, 1);
    EXPECT_EQ(scanner.Items(1).Len, 3);
}

TEST(ScannerList, BadIndexRaises) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, Or("a"));
    const TDWKMPScan& constScanner = scanner;
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        try {
            scanner.Items(index);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
        EXPECT_THROW(constScanner.Items(index), Exception);
        EXPECT_THROW(scanner.Delete(index), Exception);
    }
    EXPECT_EQ(scanner.Count(), 1);
}

// ---------------------------------------------------------------------------------------------
// Scans over time: nothing carried over, positions appended.

TEST(ScannerScans, NoEntriesReturnsFalseAndCallsNothing) {
    TDWKMPScan scanner(CodePage(949));
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan*) { ++done; };
    EXPECT_FALSE(scanner.ScanBuf("CHAT_", 5));
    EXPECT_EQ(done, 0);
}

TEST(ScannerScans, EmptyOrNegativeLengthStillNotifiesEachEntry) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, {"C", true, true, true});
    AddPattern(scanner, kMarker);
    for (std::int32_t len : {0, -1, INT32_MIN}) {
        int done = 0;
        scanner.OnScanStrDone = [&](TDWKMPScan*) { ++done; };
        EXPECT_FALSE(scanner.ScanBuf("CHAT_", len));
        EXPECT_EQ(done, 2);
    }
    EXPECT_TRUE(scanner.Items(0).Matches.empty());
    EXPECT_TRUE(scanner.Items(1).Matches.empty());
}

TEST(ScannerScans, RepeatedScansAppend) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    const std::string buf = "abcCHAT_";
    EXPECT_TRUE(scanner.ScanBuf(buf.data(), Size(buf)));
    EXPECT_TRUE(scanner.ScanBuf(buf.data(), Size(buf)));
    EXPECT_EQ(scanner.Items(0).Matches, (std::vector<std::int32_t>{3, 3}));
}

TEST(ScannerScans, PatternSplitAcrossBuffersIsFoundInNeither) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    EXPECT_FALSE(scanner.ScanBuf("xxCH", 4));
    EXPECT_FALSE(scanner.ScanBuf("AT_x", 4));
    EXPECT_TRUE(scanner.Items(0).Matches.empty());
}

// A run of lead-set bytes longer than the distance at which a skip looks at the abort flag:
// the parity must carry over, with and without a flag.
TEST(ScannerScans, LongLeadRunKeepsParity) {
    for (bool withFlag : {false, true}) {
        for (int run : {65535, 65536, 65537, 200001, 200002}) {
            SCOPED_TRACE(testing::Message() << "run " << run << " flag " << withFlag);
            TDWKMPScan scanner(CodePage(949));
            AddPattern(scanner, kMarker);
            const std::string buf = std::string(run, '\xB0') + "chat_";
            std::atomic<bool> abort{false};
            const bool found = scanner.ScanBuf(buf.data(), Size(buf), withFlag ? &abort : nullptr);
            EXPECT_EQ(found, run % 2 == 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Abort.

TEST(ScannerAbort, FlagSetBeforeScanExaminesFirstByteOnly) {
    TDWKMPScan scanner(CodePage(949));
    scanner.FindAll = true;
    AddPattern(scanner, Or("a"));
    AddPattern(scanner, Or("a"));
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan*) { ++done; };
    const std::atomic<bool> abort{true};
    EXPECT_FALSE(scanner.ScanBuf("aaaa", 4, &abort, 50));
    EXPECT_EQ(scanner.Items(0).Matches, std::vector<std::int32_t>{50});
    EXPECT_TRUE(scanner.Items(1).Matches.empty());
    EXPECT_EQ(done, 0);
}

TEST(ScannerAbort, FlagSetBeforeScanMissesLaterMatch) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    const std::atomic<bool> abort{true};
    EXPECT_FALSE(scanner.ScanBuf("xCHAT_", 6, &abort));
    EXPECT_TRUE(scanner.Items(0).Matches.empty());
}

TEST(ScannerAbort, FlagClearChangesNothing) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    const std::atomic<bool> abort{false};
    EXPECT_TRUE(scanner.ScanBuf("xCHAT_", 6, &abort));
    EXPECT_EQ(scanner.Items(0).Matches, std::vector<std::int32_t>{1});
}

TEST(ScannerAbort, FlagSetAfterLastEntryTurnsResultFalse) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    std::atomic<bool> abort{false};
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan*) {
        ++done;
        abort = true;
    };
    EXPECT_FALSE(scanner.ScanBuf("CHAT_", 5, &abort));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(scanner.Items(0).Matches, std::vector<std::int32_t>{0});
}

TEST(ScannerAbort, FlagSetAfterFirstEntryLetsNextExamineOneByte) {
    TDWKMPScan scanner(CodePage(949));
    scanner.FindAll = true;
    AddPattern(scanner, Or("b"));
    AddPattern(scanner, Or("x"));
    AddPattern(scanner, Or("x"));
    std::atomic<bool> abort{false};
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan*) {
        ++done;
        abort = true;
    };
    EXPECT_FALSE(scanner.ScanBuf("xbxx", 4, &abort, 10));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(scanner.Items(0).Matches, std::vector<std::int32_t>{11});
    EXPECT_EQ(scanner.Items(1).Matches, std::vector<std::int32_t>{10});
    EXPECT_TRUE(scanner.Items(2).Matches.empty());
}

// ---------------------------------------------------------------------------------------------
// The notification handler.

TEST(ScannerHandler, ExceptionPassesAndPositionsStay) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    AddPattern(scanner, kMarker);
    scanner.OnScanStrDone = [](TDWKMPScan*) { throw std::runtime_error("handler"); };
    EXPECT_THROW(scanner.ScanBuf("CHAT_", 5), std::runtime_error);
    EXPECT_EQ(scanner.Items(0).Matches, std::vector<std::int32_t>{0});
    EXPECT_TRUE(scanner.Items(1).Matches.empty());
}

TEST(ScannerHandler, EntryAddedDuringScanWaitsForNextScan) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan* sender) {
        if (++done == 1)
            AddPattern(*sender, kMarker);
    };
    EXPECT_TRUE(scanner.ScanBuf("CHAT_", 5));
    EXPECT_EQ(done, 1);
    ASSERT_EQ(scanner.Count(), 2);
    EXPECT_TRUE(scanner.Items(1).Matches.empty());
}

TEST(ScannerHandler, EntryDeletedDuringScanRaises) {
    TDWKMPScan scanner(CodePage(949));
    AddPattern(scanner, kMarker);
    AddPattern(scanner, kMarker);
    scanner.OnScanStrDone = [](TDWKMPScan* sender) { sender->Clear(); };
    EXPECT_THROW(scanner.ScanBuf("CHAT_", 5), Exception);
    EXPECT_EQ(scanner.Count(), 0);
}

} // namespace
} // namespace murmel
