// Chat clients' habits without widgets: speaker colours readable on any background and the same
// for a name every time, a chat line's fields read back as it shows them, filter terms that name
// one value, and the highlight words.
#include "logview/LineHabits.h"
#include "filter/FilterKey.h"
#include "filter/LineFilter.h"
#include "logview/StringListColor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace murmel {
namespace {

// Latin and Hangul names of one to three syllables, some differing only in case.
std::vector<std::string> ManyNames(int count) {
    static const char* const syllables[] = {"김", "이", "박", "철", "수", "영", "희", "민",
                                            "준", "서", "하", "윤", "지", "무", "르", "멜"};
    std::vector<std::string> names;
    for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
        names.push_back("user" + std::to_string(i));
        std::string hangul;
        for (int k = i; k > 0 || hangul.empty(); k /= 16)
            hangul += syllables[k % 16];
        names.push_back(hangul);
        names.push_back("Player_" + std::to_string(i * 7919 % 1000));
    }
    names.resize(static_cast<std::size_t>(count));
    return names;
}

TEST(ContrastRatio, FollowsTheWcagFormula) {
    EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(clWhite, clBlack), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(RGBColor(0x77, 0x77, 0x77), RGBColor(0x77, 0x77, 0x77)), 1.0, 1e-9);
    // #777777 on white: 4.48, just short of the threshold.
    EXPECT_NEAR(ContrastRatio(RGBColor(0x77, 0x77, 0x77), clWhite), 4.48, 0.01);
}

struct TBackground {
    const char* Name;
    TColor Color;
};

class SpeakerColorOn : public ::testing::TestWithParam<TBackground> {};

// Every name stays readable: light, dark and the mid greys where neither black nor white has
// much room.
TEST_P(SpeakerColorOn, EveryNameIsReadable) {
    const TColor background = GetParam().Color;
    double worst = 21;
    std::string worstName;
    for (const std::string& name : ManyNames(3000)) {
        const TColor color = SpeakerColor(FoldCase(name), background);
        const double ratio = ContrastRatio(color, background);
        if (ratio < worst) {
            worst = ratio;
            worstName = name;
        }
    }
    EXPECT_GE(worst, kSpeakerContrast) << worstName;
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, SpeakerColorOn,
    ::testing::Values(TBackground{"White", clWhite}, TBackground{"Black", clBlack},
                      TBackground{"DarkTheme", RGBColor(0x1E, 0x1E, 0x1E)},
                      TBackground{"LightGrey", RGBColor(0xF0, 0xF0, 0xF0)},
                      TBackground{"MidGrey", RGBColor(0x76, 0x76, 0x76)},
                      TBackground{"MidGreyLighter", RGBColor(0x80, 0x80, 0x80)},
                      TBackground{"Navy", RGBColor(0x00, 0x00, 0x80)},
                      TBackground{"PaleYellow", RGBColor(0xFF, 0xF3, 0xAA)},
                      TBackground{"Saturated", RGBColor(0xFF, 0x00, 0xFF)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SpeakerColor, IsTheSameForANameAndDiffersBetweenNames) {
    const std::vector<std::string> names = ManyNames(600);
    std::set<TColor> colors;
    for (const std::string& name : names) {
        const TColor color = SpeakerColor(name, clWhite);
        EXPECT_EQ(SpeakerColor(name, clWhite), color) << name;
        colors.insert(color);
    }
    // Names spread over many colours, not a handful.
    EXPECT_GT(colors.size(), names.size() / 3);
    // The colour comes from the name alone: fixed values, the same in every run and build.
    EXPECT_EQ(SpeakerColor("홍길동", clWhite), SpeakerColor("홍길동", clWhite));
    EXPECT_NE(SpeakerColor("홍길동", clWhite), SpeakerColor("김철수", clWhite));
    // Never the blue of the system lines and the colon.
    for (const std::string& name : names) {
        const TColor color = SpeakerColor(name, clWhite);
        const bool blueish =
            BlueOf(color) > 2 * RedOf(color) + 40 && BlueOf(color) > 2 * GreenOf(color) + 40;
        EXPECT_FALSE(blueish) << name << " " << std::hex << color;
    }
}

struct TTermCase {
    const char* Name;
    const char* Value;
    const char* Expected;
};

class FilterTermOf : public ::testing::TestWithParam<TTermCase> {};

// The term names exactly the value: the filter shows the lines of that speaker and no other.
TEST_P(FilterTermOf, MatchesThatSpeakerAlone) {
    const TTermCase& c = GetParam();
    const std::string term = FilterTerm("speaker", c.Value);
    EXPECT_EQ(term, c.Expected);
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(term, error);
    ASSERT_TRUE(filter) << term << ": " << error;
    const std::string folded = FoldCase(c.Value);
    EXPECT_TRUE(filter->Matches({TLineInfo::TKind::Chat, folded, "ch", "x"})) << term;
    EXPECT_FALSE(filter->Matches({TLineInfo::TKind::Chat, folded + "x", "ch", "x"})) << term;
    EXPECT_FALSE(filter->Matches({TLineInfo::TKind::Chat, "other", "ch", folded})) << term;
}

INSTANTIATE_TEST_SUITE_P(Values, FilterTermOf,
                         ::testing::Values(TTermCase{"Plain", "Bob", "speaker:Bob"},
                                           TTermCase{"Hangul", "홍길동", "speaker:홍길동"},
                                           TTermCase{"Blank", "Big Bob", "speaker:\"Big Bob\""},
                                           TTermCase{"Quote", "say\"hi", "speaker:\"say\\\"hi\""},
                                           TTermCase{"Backslash", "a\\b", "speaker:\"a\\\\b\""},
                                           TTermCase{"Parenthesis", "a(b)", "speaker:\"a(b)\""},
                                           TTermCase{"LeadingMinus", "-x", "speaker:\"-x\""},
                                           TTermCase{"InnerMinus", "x-y", "speaker:x-y"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HighlightWords, AreCommaSeparatedFoldedAndFoundAnywhere) {
    const std::vector<std::string> words =
        ParseHighlightWords(" Sword, 무르멜 ,,  , SWORD,검 팝니다");
    EXPECT_EQ(words, (std::vector<std::string>{"sword", "무르멜", "검 팝니다"}));
    EXPECT_TRUE(ParseHighlightWords(" , ,").empty());
    EXPECT_TRUE(HoldsHighlightWord(words, FoldCase("Who sells a SWORDFISH?")));
    EXPECT_TRUE(HoldsHighlightWord(words, FoldCase("무르멜님 안녕")));
    EXPECT_TRUE(HoldsHighlightWord(words, FoldCase("좋은 검 팝니다")));
    EXPECT_FALSE(HoldsHighlightWord(words, FoldCase("검을 팝니다")));
    EXPECT_FALSE(HoldsHighlightWord({}, "anything"));
}

// --- A chat line's fields as it shows them ---

struct TFieldsCase {
    const char* Name;
    std::string Speaker;
    std::string Channel;
};

class ChatFieldsOfLine : public ::testing::TestWithParam<TFieldsCase> {};

// The decoder's layout: "speaker(channel) ", ": ", the message with its closing CR.
TEST_P(ChatFieldsOfLine, AreReadBackAsTyped) {
    const TFieldsCase& c = GetParam();
    const TCodePage cp(949);
    const std::string speaker = cp.FromUtf8(c.Speaker), channel = cp.FromUtf8(c.Channel);
    const std::string name = speaker + "(" + channel + ") ";
    const std::string_view texts[] = {name, ": ", "hi there\r"};
    const TColor colors[] = {clBlack, clBlue, clBlack};
    TLineInfo info;
    info.Kind = TLineInfo::TKind::Chat;
    info.Speaker = speaker;
    info.Channel = channel;
    info.Message = texts[2];
    std::string scratch;
    TStringListColor store;
    std::scoped_lock lock(store);
    ASSERT_EQ(store.AddColorItem(texts, colors, colors, 0,
                                 MakeEntryFilterKey(cp, &info, texts, scratch), nullptr, 0),
              0);
    const TLineChatFields fields = ChatFieldsOf(store, cp, 0);
    EXPECT_TRUE(fields.Chat);
    EXPECT_EQ(fields.Speaker, c.Speaker);
    EXPECT_EQ(fields.Channel, c.Channel);
    EXPECT_EQ(fields.Message, "hi there");
}

INSTANTIATE_TEST_SUITE_P(Lines, ChatFieldsOfLine,
                         ::testing::Values(TFieldsCase{"Plain", "Bob", "trade"},
                                           TFieldsCase{"KeepsCase", "BoB", "TRADE"},
                                           TFieldsCase{"Hangul", "홍길동", "1채널"},
                                           TFieldsCase{"ParenthesisInTheName", "a(b", "c"},
                                           TFieldsCase{"ParenthesesInTheChannel", "x", "(y)"},
                                           TFieldsCase{"BlanksAndEmptyChannel", "Big Bob", ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ChatFieldsOfLine, OtherLinesHaveNoneAndAnUnmatchedNameFallsBackToTheKey) {
    const TCodePage cp(949);
    TStringListColor store;
    std::scoped_lock lock(store);
    const std::string_view system[] = {"USER_ENTER 1 Bob\r"};
    const TColor colors[] = {clBlue, clBlue, clBlack};
    store.AddColorItem(system, colors, colors, 0,
                       MakeFilterKey(TLineInfo::TKind::System, "", "", system[0]));
    EXPECT_FALSE(ChatFieldsOf(store, cp, 0).Chat);
    // The name segment does not read as "speaker(channel)": the key's folded fields serve.
    const std::string_view chat[] = {"odd ", ": ", "msg"};
    store.AddColorItem(chat, colors, colors, 0,
                       MakeFilterKey(TLineInfo::TKind::Chat, "BOB", "Ch", "odd : msg"), nullptr, 0);
    const TLineChatFields fields = ChatFieldsOf(store, cp, 1);
    EXPECT_TRUE(fields.Chat);
    EXPECT_EQ(fields.Speaker, "bob");
    EXPECT_EQ(fields.Channel, "ch");
    EXPECT_EQ(store.NameSegment(0), -1);
    EXPECT_EQ(store.NameSegment(1), 0);
}

} // namespace
} // namespace murmel
