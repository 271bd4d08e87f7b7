// The INI text in memory: lookups, edits that keep every other byte, refusals, and hostile input.
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {
namespace {

using namespace std::string_literals;

std::string Set(std::string text, std::string_view section, std::string_view key,
                std::string_view value) {
    TIniText ini(std::move(text));
    const std::string reason = ini.SetValue(section, key, value);
    EXPECT_EQ(reason, "") << section << "/" << key;
    return ini.Bytes();
}

TEST(IniText, PlacementKeysWrittenInOrderIntoAnEmptyText) {
    TIniText ini;
    const std::pair<const char*, const char*> keys[] = {
        {"FormVersion", "0"},
        {"Flags", "0"},
        {"ShowCmd", "1"},
        {"PixelsPerInch", "96"},
        {"MinMaxPos(800x600)", "-1,-1,-1,-1"},
        {"MinMaxPos", "-1,-1,-1,-1"},
        {"NormPos(800x600)", "0,0,600,378"},
        {"NormPos", "0,0,600,378"},
        {"Visible", "0"},
    };
    for (const auto& [key, value] : keys)
        ASSERT_EQ(ini.SetValue("FORM", key, value), "");
    EXPECT_EQ(ini.Bytes(), "[FORM]\n"
                           "FormVersion=0\n"
                           "Flags=0\n"
                           "ShowCmd=1\n"
                           "PixelsPerInch=96\n"
                           "MinMaxPos(800x600)=-1,-1,-1,-1\n"
                           "MinMaxPos=-1,-1,-1,-1\n"
                           "NormPos(800x600)=0,0,600,378\n"
                           "NormPos=0,0,600,378\n"
                           "Visible=0\n");
    const TIniText reread = TIniText::Parse(ini.Bytes());
    for (const auto& [key, value] : keys)
        EXPECT_EQ(reread.Find("FORM", key), value) << key;
    EXPECT_EQ(reread.ReadInteger("FORM", "PixelsPerInch", 0), 96);
}

TEST(IniText, RewritingAKeyKeepsEveryOtherByte) {
    const std::string before = "; written by hand\r\n"
                               "[Other]\r\n"
                               "NormPos=1,2,3,4\r\n"
                               "\r\n"
                               "[form]\r\n"
                               "  normpos =  9,9,9,9  \r\n"
                               "Visible=1\r\n"
                               "# trailing comment\r\n";
    EXPECT_EQ(Set(before, "FORM", "NormPos", "5,6,7,8"), "; written by hand\r\n"
                                                         "[Other]\r\n"
                                                         "NormPos=1,2,3,4\r\n"
                                                         "\r\n"
                                                         "[form]\r\n"
                                                         "  normpos =5,6,7,8\r\n"
                                                         "Visible=1\r\n"
                                                         "# trailing comment\r\n");
}

TEST(IniText, NewKeyGoesBehindTheLastKeyOfItsSectionWithTheTextsLineEnd) {
    const std::string before = "[FORM]\r\nFlags=0\r\n; note\r\n\r\n[Next]\r\nA=1\r\n";
    EXPECT_EQ(Set(before, "FORM", "ShowCmd", "3"),
              "[FORM]\r\nFlags=0\r\nShowCmd=3\r\n; note\r\n\r\n[Next]\r\nA=1\r\n");
    EXPECT_EQ(Set("[FORM]\n[Next]\n", "FORM", "Flags", "2"), "[FORM]\nFlags=2\n[Next]\n");
}

TEST(IniText, NewSectionGoesToTheEnd) {
    EXPECT_EQ(Set("[A]\nx=1", "FORM", "Flags", "0"), "[A]\nx=1\n[FORM]\nFlags=0\n");
    EXPECT_EQ(Set("[A]\r\nx=1\r\n", "FORM", "Flags", "0"), "[A]\r\nx=1\r\n[FORM]\r\nFlags=0\r\n");
    // The last line without its line end: the new key starts a line of its own.
    EXPECT_EQ(Set("[FORM]\nFlags=0", "FORM", "ShowCmd", "1"), "[FORM]\nFlags=0\nShowCmd=1\n");
    EXPECT_EQ(Set("[FORM]", "FORM", "ShowCmd", "1"), "[FORM]\nShowCmd=1\n");
    // A last line that ends in a lone CR: the CR becomes the first half of the line end, not a
    // byte of the value.
    EXPECT_EQ(Set("[A]\r\nx=1\r", "FORM", "Flags", "0"), "[A]\r\nx=1\r\n[FORM]\r\nFlags=0\r\n");
    EXPECT_EQ(Set("[FORM]\r\nx=1\r", "FORM", "Flags", "0"), "[FORM]\r\nx=1\r\nFlags=0\r\n");
}

TEST(IniText, NamesMatchFoldingOnlyAsciiLetters) {
    const TIniText ini = TIniText::Parse("[Form]\nnormPOS=1\n[\xC1]\nk=A\n");
    EXPECT_EQ(ini.Find("FORM", "NORMPOS"), "1");
    EXPECT_EQ(ini.Find("form", "normpos"), "1");
    EXPECT_EQ(ini.Find("\xC1", "K"), "A");
    // 0xE1 and 0xC1 differ by the bit that folds ASCII letters: a double-byte trailing byte or
    // a code-page letter must not be folded.
    EXPECT_EQ(ini.Find("\xE1", "k"), std::nullopt);
}

TEST(IniText, FirstSectionAndFirstKeyOfANameCount) {
    const std::string text = "[FORM]\nFlags=1\nFlags=2\n[FORM]\nFlags=3\nShowCmd=9\n";
    const TIniText ini = TIniText::Parse(text);
    EXPECT_EQ(ini.Find("FORM", "Flags"), "1");
    // A key of a later section of the same name is not seen.
    EXPECT_EQ(ini.Find("FORM", "ShowCmd"), std::nullopt);
    EXPECT_EQ(Set(text, "FORM", "Flags", "7"),
              "[FORM]\nFlags=7\nFlags=2\n[FORM]\nFlags=3\nShowCmd=9\n");
}

TEST(IniText, ValuesLoseTheirSurroundingBlanksOnly) {
    const TIniText ini = TIniText::Parse("[S]\nk = \t a b \t\nempty=\nzero=a\0b\n"s);
    EXPECT_EQ(ini.Find("S", "k"), "a b");
    EXPECT_EQ(ini.Find("S", "empty"), "");
    EXPECT_TRUE(ini.ValueExists("S", "empty"));
    EXPECT_EQ(ini.Find("S", "zero"), "a\0b"s);
    EXPECT_EQ(ini.ReadString("S", "missing", "dflt"), "dflt");
}

struct TRefusal {
    const char* Name;
    std::string Section;
    std::string Key;
    std::string Value;
};

void PrintTo(const TRefusal& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class IniTextRefusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(IniTextRefusal, LeavesTheTextUnchanged) {
    const TRefusal& c = GetParam();
    const std::string before = "[FORM]\nFlags=0\n";
    TIniText ini(before);
    EXPECT_NE(ini.SetValue(c.Section, c.Key, c.Value), "");
    EXPECT_EQ(ini.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextRefusal,
    ::testing::Values(
        TRefusal{"SectionWithBracket", "FO]RM", "k", "v"},
        TRefusal{"SectionWithLineFeed", "FO\nRM", "k", "v"},
        TRefusal{"SectionWithBlank", " FORM", "k", "v"}, TRefusal{"EmptyKey", "FORM", "", "v"},
        TRefusal{"KeyWithEquals", "FORM", "a=b", "v"},
        TRefusal{"KeyLikeASection", "FORM", "[x", "v"},
        TRefusal{"KeyLikeAComment", "FORM", ";x", "v"},
        TRefusal{"KeyLikeAHashComment", "FORM", "#x", "v"},
        TRefusal{"KeyWithTrailingBlank", "FORM", "Flags ", "v"},
        TRefusal{"KeyWithCarriageReturn", "FORM", "Fl\rags", "v"},
        TRefusal{"ValueWithLineFeed", "FORM", "Flags", "1\n[Evil]"},
        TRefusal{"ValueWithCarriageReturn", "FORM", "Flags", "1\r"},
        TRefusal{"LineTooLong", "FORM", "Flags", std::string(TIniText::kMaxLineBytes, '1')},
        TRefusal{"SectionTooLong", std::string(TIniText::kMaxLineBytes, 'S'), "k", "v"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IniText, RewriteThatWouldOverflowTheLineIsRefused) {
    // The key is indented so far that the new value would make its line too long to be read back.
    std::string before = "[FORM]\n" + std::string(TIniText::kMaxLineBytes - 20, ' ') + "Flags=0\n";
    TIniText ini(before);
    EXPECT_EQ(ini.SetValue("FORM", "Flags", std::string(30, '9')), "line too long");
    EXPECT_EQ(ini.Bytes(), before);
    EXPECT_EQ(ini.SetValue("FORM", "Flags", "1"), "");
    EXPECT_EQ(ini.Find("FORM", "Flags"), "1");
}

struct TIntegerCase {
    const char* Text;
    std::optional<int> Expected;
};

void PrintTo(const TIntegerCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Text);
}

class IniInteger : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(IniInteger, ParsesOnlyWholeDecimalNumbersInRange) {
    EXPECT_EQ(TIniText::ParseInteger(GetParam().Text), GetParam().Expected) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniInteger,
    ::testing::Values(TIntegerCase{"0", 0}, TIntegerCase{"96", 96}, TIntegerCase{"-1", -1},
                      TIntegerCase{"+7", 7}, TIntegerCase{" \t42 \t", 42}, TIntegerCase{"007", 7},
                      TIntegerCase{"2147483647", 2147483647},
                      TIntegerCase{"-2147483648", -2147483647 - 1},
                      TIntegerCase{"2147483648", std::nullopt},
                      TIntegerCase{"-2147483649", std::nullopt},
                      TIntegerCase{"99999999999999999999999999999999", std::nullopt},
                      TIntegerCase{"", std::nullopt}, TIntegerCase{"   ", std::nullopt},
                      TIntegerCase{"-", std::nullopt}, TIntegerCase{"+", std::nullopt},
                      TIntegerCase{"+-5", std::nullopt}, TIntegerCase{"--5", std::nullopt},
                      TIntegerCase{"-+5", std::nullopt}, TIntegerCase{"12abc", std::nullopt},
                      TIntegerCase{"0x10", std::nullopt}, TIntegerCase{"1 2", std::nullopt},
                      TIntegerCase{"1,2", std::nullopt}, TIntegerCase{"1.5", std::nullopt},
                      TIntegerCase{"\xEF\xBC\x91", std::nullopt}));

// ---- Hostile texts: each must read as far as it can and never crash ----

struct TMalformed {
    const char* Name;
    std::string Text;
    // What ShowCmd and Flags of section FORM read as, with -1 as the default.
    int ShowCmd;
    int Flags;
};

void PrintTo(const TMalformed& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class IniTextMalformed : public ::testing::TestWithParam<TMalformed> {};

TEST_P(IniTextMalformed, ReadsWhatCanBeReadAndStaysWritable) {
    const TMalformed& c = GetParam();
    TIniText ini = TIniText::Parse(c.Text);
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", -1), c.ShowCmd);
    EXPECT_EQ(ini.ReadInteger("FORM", "Flags", -1), c.Flags);
    // Writing into it works and reads back, whatever was there.
    ASSERT_EQ(ini.SetValue("FORM", "NormPos", "1,2,3,4"), "");
    EXPECT_EQ(TIniText::Parse(ini.Bytes()).Find("FORM", "NormPos"), "1,2,3,4");
    EXPECT_EQ(TIniText::Parse(ini.Bytes()).ReadInteger("FORM", "ShowCmd", -1), c.ShowCmd);
}

std::string EndlessLine() {
    // Several megabytes without a line end between the keys.
    return "[FORM]\nShowCmd=3\n" + std::string(5u << 20, 'x') + "=1\nFlags=2\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextMalformed,
    ::testing::Values(
        TMalformed{"Empty", "", -1, -1},
        TMalformed{"MissingKeys", "[FORM]\nFormVersion=0\n", -1, -1},
        TMalformed{"MissingSection", "ShowCmd=3\nFlags=2\n", -1, -1},
        TMalformed{"OtherSectionOnly", "[NOTFORM]\nShowCmd=3\n", -1, -1},
        TMalformed{"CrLf", "[FORM]\r\nShowCmd=3\r\nFlags=2\r\n", 3, 2},
        TMalformed{"LoneCarriageReturns", "[FORM]\rShowCmd=3\rFlags=2\r", -1, -1},
        TMalformed{"NoFinalLineEnd", "[FORM]\nShowCmd=3\nFlags=2", 3, 2},
        TMalformed{"NoFinalLineEndAfterCr", "[FORM]\r\nShowCmd=3\r\nFlags=2\r", 3, 2},
        TMalformed{"HugeNumbers",
                   "[FORM]\nShowCmd=99999999999999999999999\nFlags=-99999999999999999999\n", -1,
                   -1},
        TMalformed{"NotNumbers", "[FORM]\nShowCmd=three\nFlags=0x2\n", -1, -1},
        TMalformed{"UnclosedSectionHeader", "[FORM\nShowCmd=3\n", -1, -1},
        TMalformed{"TextBehindTheHeader", "[FORM] junk\nShowCmd=3\n", 3, -1},
        TMalformed{"EmptyKeys", "[FORM]\n=3\n  = 4\nShowCmd=5\n", 5, -1},
        TMalformed{"ZeroBytes", "[FORM]\n\0\0\0\nShow\0Cmd=1\nShowCmd=\0\nFlags=2\n"s, -1, 2},
        TMalformed{"OnlyLineEnds", std::string(100000, '\n'), -1, -1},
        TMalformed{"EndlessLine", EndlessLine(), 3, 2},
        TMalformed{"EndlessLineWithoutLineEnd",
                   "[FORM]\nShowCmd=3\nFlags=" + std::string(3u << 20, '7'), 3, -1},
        TMalformed{"EndlessHeader", "[" + std::string(3u << 20, 'F') + "]\nShowCmd=3\n", -1, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Random texts built mostly from the bytes that matter to the parser: whatever they hold, a
// value that is set reads back, and the text before the place of the edit stays as it was.
TEST(IniTextRandom, SetValueReadsBackOnAnyText) {
    std::mt19937 random(20240601);
    const std::string alphabet = "[]=;# \t\r\n\r\nFORMformNrmPos0123456789,-\x81\xC1\xE1\0\xFF"s;
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 200, '\0');
        for (char& c : text)
            c = (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                    : alphabet[random() % alphabet.size()];
        const std::string key = (round % 2) ? "NormPos" : "normpos(800x600)";
        const std::string value = std::to_string(random() % 100000) + ",-1";
        TIniText ini = TIniText::Parse(text);
        ASSERT_EQ(ini.SetValue("FORM", key, value), "") << ::testing::PrintToString(text);
        const TIniText reread = TIniText::Parse(ini.Bytes());
        ASSERT_EQ(reread.Find("form", key), value) << ::testing::PrintToString(text);
        // Any other key of the text keeps its value: the edit touched one line only.
        const std::optional<std::string_view> other = TIniText::Parse(text).Find("FORM", "Flags");
        EXPECT_EQ(reread.Find("FORM", "Flags"), other) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace murmel
