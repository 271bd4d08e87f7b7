#include "filter/LineFilter.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

namespace murmel {
namespace {

using TKind = TLineInfo::TKind;

// A line as the store keeps it for the filter: fields folded once.
struct TLine {
    TKind Kind;
    std::string Speaker;
    std::string Channel;
    std::string Text;
};

TLine Chat(std::string speaker, std::string channel, std::string message) {
    std::string text = speaker + "(" + channel + ") : " + message;
    return {TKind::Chat, FoldCase(speaker), FoldCase(channel), FoldCase(text)};
}
TLine System(std::string text) {
    return {TKind::System, {}, {}, FoldCase(text)};
}

bool Shown(const TLineFilter& filter, const TLine& line) {
    return filter.Matches({line.Kind, line.Speaker, line.Channel, line.Text});
}

struct TMatchCase {
    const char* Name;
    const char* Expression;
    // Which of the fixture's lines the filter shows, one letter each: y shown, n hidden.
    const char* Shown;
};

// The fixture's lines, in the order of TMatchCase::Shown.
const TLine& Fixture(int i) {
    static const TLine lines[] = {
        Chat("Bob", "trade", "selling 3 swords"),       // 0
        Chat("bobby", "trade", "buying swords"),        // 1
        Chat("앨리스", "일반", "안녕하세요 Bob"),       // 2
        Chat("Ärger", "Ölmarkt", "STRASSE und straße"), // 3
        System("CHAT_JOIN trade Bob"),                  // 4
        System("PING 12:30"),                           // 5
    };
    return lines[i];
}

class LineFilterMatch : public testing::TestWithParam<TMatchCase> {};

TEST_P(LineFilterMatch, ShowsExactlyTheLinesEveryTermMatches) {
    const TMatchCase& c = GetParam();
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(c.Expression, error);
    ASSERT_TRUE(filter) << error;
    std::string shown;
    for (int i = 0; i < 6; ++i)
        shown += Shown(*filter, Fixture(i)) ? 'y' : 'n';
    EXPECT_EQ(shown, c.Shown) << "filter: " << c.Expression;
}

const TMatchCase kMatchCases[] = {
    {"EmptyShowsAll", "", "yyyyyy"},
    {"BlanksShowAll", "  \t ", "yyyyyy"},
    {"TextAnywhereInTheLine", "bob", "yyynyn"},
    {"TextIgnoresAsciiCase", "SWORDS", "yynnnn"},
    {"TextMatchesTheChannelPartOfTheLine", "(trade)", "yynnnn"},
    {"TextOfHangul", "안녕", "nnynnn"},
    {"TextIgnoresCaseBeyondAscii", "äRGER", "nnnynn"},
    {"SpeakerIsTheWholeName", "speaker:bob", "ynnnnn"},
    {"SpeakerOfHangul", "speaker:앨리스", "nnynnn"},
    {"SpeakerNeverMatchesASystemLine", "speaker:CHAT_JOIN", "nnnnnn"},
    {"ChannelIsTheWholeName", "channel:TRADE", "yynnnn"},
    {"ChannelBeyondAscii", "channel:ölmarkt", "nnnynn"},
    {"KindChat", "kind:chat", "yyyynn"},
    {"KindSystem", "kind:system", "nnnnyy"},
    {"KeysInAnyCase", "KIND:Chat Speaker:BOBBY", "nynnnn"},
    {"AllTermsMustMatch", "kind:chat swords selling", "ynnnnn"},
    {"TermsOfDifferentFieldsCombine", "channel:trade bob buying", "nynnnn"},
    {"AQuotedTermHoldsBlanks", "\"3 swords\"", "ynnnnn"},
    {"AQuotedName", "speaker:\"bob\"", "ynnnnn"},
    {"AnUnknownKeyIsText", "12:30", "nnnnny"},
    {"AQuoteBeforeTheColonMakesItText", "\"join trade\"", "nnnnyn"},
    {"AnEscapedQuoteInQuotes", "\"a\\\"b\"", "nnnnnn"},
    {"AnEmptyQuotedTermIsNoTerm", "\"\" bob", "yyynyn"},
    {"NoLineMatches", "nobody", "nnnnnn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineFilterMatch, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TErrorCase {
    const char* Name;
    const char* Expression;
    const char* Error;
};

class LineFilterError : public testing::TestWithParam<TErrorCase> {};

TEST_P(LineFilterError, IsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(TLineFilter::Parse(GetParam().Expression, error));
    EXPECT_EQ(error, GetParam().Error);
}

const TErrorCase kErrorCases[] = {
    {"OpenQuote", "bob \"trade", "a quote is not closed"},
    {"OpenQuoteAfterAKey", "speaker:\"bob", "a quote is not closed"},
    {"KindOfAnotherName", "kind:whisper", "kind: takes chat or system"},
    {"EmptyKind", "kind:", "kind: takes chat or system"},
    {"EmptySpeaker", "speaker:", "speaker: needs a name"},
    {"EmptyChannelInAnyCase", "Channel:\"\"", "Channel: needs a name"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineFilterError, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FoldCase, FoldsAsTheFindDoes) {
    EXPECT_EQ(FoldCase("Bob ÄÖÜ ΣΑΣ"), "bob äöü σασ");
    // Simple folding: one code point for one, so ß stays and the sign K becomes k.
    EXPECT_EQ(FoldCase("STRAßE \u212A"), "straße k");
    EXPECT_EQ(FoldCase("안녕 한글"), "안녕 한글");
}

// Every code point, through the shortcuts for ASCII and for the caseless CJK and Hangul blocks
// as well as through ICU: the result is ICU's simple case folding of it.
TEST(FoldCase, EveryCodePointFoldsAsIcuFoldsIt) {
    int wrong = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && wrong < 5; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        char in[U8_MAX_LENGTH], want[U8_MAX_LENGTH];
        std::int32_t inLength = 0, wantLength = 0;
        U8_APPEND_UNSAFE(in, inLength, c);
        U8_APPEND_UNSAFE(want, wantLength, u_foldCase(c, U_FOLD_CASE_DEFAULT));
        // Between two letters, so a shortcut that reads past its character would show.
        const std::string got = FoldCase("A" + std::string(in, inLength) + "B");
        if (got != "a" + std::string(want, wantLength) + "b") {
            ADD_FAILURE() << "U+" << std::hex << c;
            ++wrong;
        }
    }
}

TEST(FoldCase, BytesThatAreNotUtf8BecomeReplacements) {
    EXPECT_EQ(FoldCase(std::string("a\xFF"
                                   "b\xC3",
                                   4)),
              "a\uFFFDb\uFFFD");
    EXPECT_EQ(FoldCase(std::string("\xE2\x82", 2)), "\uFFFD");
    // A cut or broken three-byte sequence where the caseless blocks begin.
    EXPECT_EQ(FoldCase(std::string("\xEA\xB0", 2)), "\uFFFD");
    EXPECT_EQ(FoldCase(std::string("\xEA\xB0x", 3)), "\uFFFDx");
    EXPECT_EQ(FoldCase(std::string("\xED\xA0\x80", 3)), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(FoldCase(std::string("x\0y", 3)), std::string("x\0y", 3));
}

} // namespace
} // namespace murmel
