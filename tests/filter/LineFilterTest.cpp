#include "filter/LineFilter.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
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
        System("note speaker:bob"),                     // 6
        System("quote a\"b and a\\b"),                  // 7
    };
    return lines[i];
}
constexpr int kFixtureLines = 8;

class LineFilterMatch : public testing::TestWithParam<TMatchCase> {};

TEST_P(LineFilterMatch, ShowsExactlyTheLinesTheExpressionMatches) {
    const TMatchCase& c = GetParam();
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(c.Expression, error);
    ASSERT_TRUE(filter) << error;
    std::string shown;
    for (int i = 0; i < kFixtureLines; ++i)
        shown += Shown(*filter, Fixture(i)) ? 'y' : 'n';
    EXPECT_EQ(shown, c.Shown) << "filter: " << c.Expression;
}

const TMatchCase kMatchCases[] = {
    {"EmptyShowsAll", "", "yyyyyyyy"},
    {"BlanksShowAll", "  \t ", "yyyyyyyy"},
    {"TextAnywhereInTheLine", "bob", "yyynynyn"},
    {"TextIgnoresAsciiCase", "SWORDS", "yynnnnnn"},
    {"TextMatchesTheChannelPartOfTheLine", "\"(trade)\"", "yynnnnnn"},
    {"TextOfHangul", "안녕", "nnynnnnn"},
    {"TextIgnoresCaseBeyondAscii", "äRGER", "nnnynnnn"},
    {"SpeakerIsTheWholeName", "speaker:bob", "ynnnnnnn"},
    {"SpeakerOfHangul", "speaker:앨리스", "nnynnnnn"},
    {"SpeakerNeverMatchesASystemLine", "speaker:CHAT_JOIN", "nnnnnnnn"},
    {"ChannelIsTheWholeName", "channel:TRADE", "yynnnnnn"},
    {"ChannelBeyondAscii", "channel:ölmarkt", "nnnynnnn"},
    {"KindChat", "kind:chat", "yyyynnnn"},
    {"KindSystem", "kind:system", "nnnnyyyy"},
    {"KeysInAnyCase", "KIND:Chat Speaker:BOBBY", "nynnnnnn"},
    {"AllTermsMustMatch", "kind:chat swords selling", "ynnnnnnn"},
    {"TermsOfDifferentFieldsCombine", "channel:trade bob buying", "nynnnnnn"},
    {"AQuotedTermHoldsBlanks", "\"3 swords\"", "ynnnnnnn"},
    {"AQuotedName", "speaker:\"bob\"", "ynnnnnnn"},
    {"AnUnknownKeyIsText", "12:30", "nnnnnynn"},
    // A quoted key is no key: the phrase with its colon is text, not the speaker Bob.
    {"AQuoteBeforeTheColonMakesItText", "\"speaker\":bob", "nnnnnnyn"},
    {"AnEscapedQuoteInQuotes", "\"a\\\"b\"", "nnnnnnny"},
    // "a\\b" reads a\b, which only line 7 holds; read as a\\b it would match nothing.
    {"AnEscapedBackslashInQuotes", "\"a\\\\b\"", "nnnnnnny"},
    {"ABackslashOutsideQuotesIsText", "a\\b", "nnnnnnny"},
    {"AnEmptyQuotedTermIsNoTerm", "\"\" bob", "yyynynyn"},
    {"NoLineMatches", "nobody", "nnnnnnnn"},
    {"MinusNegates", "-bob", "nnnynyny"},
    {"NotNegates", "not kind:chat", "nnnnyyyy"},
    {"ANegatedSpeakerKeepsTheSystemLines", "-speaker:bob", "nyyyyyyy"},
    {"NotOfNot", "not -speaker:bob", "ynnnnnnn"},
    {"OrJoinsTwoSpeakers", "speaker:bob or speaker:앨리스", "ynynnnnn"},
    {"OrInAnyCase", "speaker:BOBBY OR speaker:bob", "yynnnnnn"},
    {"ExplicitAnd", "swords and selling", "ynnnnnnn"},
    // (kind:system ping) or speaker:bobby, not kind:system (ping or speaker:bobby).
    {"AndBindsTighterThanOr", "kind:system ping or speaker:bobby", "nynnnynn"},
    {"AdjacentTermsBindTighterThanOr", "ping or speaker:bobby kind:chat", "nynnnynn"},
    // kind:chat (swords or bob), not (kind:chat swords) or bob.
    {"ParenthesesGroup", "kind:chat (swords or bob)", "yyynnnnn"},
    {"NestedGroups", "((ping) or (note (bob)))", "nnnnnyyn"},
    {"ANegatedGroup", "-(kind:chat or ping)", "nnnnynyy"},
    {"AKeywordInQuotesIsText", "\"and\"", "nnnnnnny"},
    {"AParenthesisInQuotesIsText", "\"12:30\" or \"(trade\"", "yynnnynn"},
    // Without the archive's option the time words are text like any other.
    {"TimeWordsAreTextHere", "today or after:2027-01-01", "nnnnnnnn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineFilterMatch, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TErrorCase {
    const char* Name;
    const char* Expression;
    const char* Message; // the untranslated text
    const char* Argument;
    std::size_t Position;
    const char* Text; // in English, filled in
};

class LineFilterError : public testing::TestWithParam<TErrorCase> {};

TEST_P(LineFilterError, IsRefusedWithItsReason) {
    const TErrorCase& c = GetParam();
    TFilterError error;
    TFilterOptions options;
    options.Time = true;
    EXPECT_FALSE(TLineFilter::Parse(c.Expression, error, options));
    ASSERT_NE(error.Message, nullptr);
    EXPECT_STREQ(error.Message, c.Message);
    EXPECT_EQ(error.Argument, c.Argument);
    EXPECT_EQ(error.Position, c.Position);
    EXPECT_EQ(error.Text(), c.Text);
    // The English form for standard error is the same text.
    std::string text;
    EXPECT_FALSE(TLineFilter::Parse(c.Expression, text, options));
    EXPECT_EQ(text, c.Text);
}

namespace m = filter_message;
const TErrorCase kErrorCases[] = {
    {"OpenQuote", "bob \"trade", m::kOpenQuote, "", 4, "a quote is not closed"},
    {"OpenQuoteAfterAKey", "speaker:\"bob", m::kOpenQuote, "", 0, "a quote is not closed"},
    // With \\ read as two characters, the quote would count as escaped and stay open.
    {"AnEscapedBackslashEndsTheQuote", "\"a\\\\\" \"b", m::kOpenQuote, "", 6,
     "a quote is not closed"},
    {"KindOfAnotherName", "kind:whisper", m::kKindValue, "", 0, "kind: takes chat or system"},
    {"EmptyKind", "bob kind:", m::kKindValue, "", 4, "kind: takes chat or system"},
    {"EmptySpeaker", "speaker:", m::kNeedsName, "speaker", 0, "speaker: needs a name"},
    {"EmptyChannelInAnyCase", "Channel:\"\"", m::kNeedsName, "Channel", 0, "Channel: needs a name"},
    {"OpenParenthesis", "bob (eve or ann", m::kOpenParenthesis, "", 4,
     "a parenthesis is not closed"},
    {"OpenOuterParenthesis", "((bob) or eve", m::kOpenParenthesis, "", 0,
     "a parenthesis is not closed"},
    {"StrayParenthesis", "bob)", m::kStrayParenthesis, "", 3,
     "a parenthesis is closed that was not opened"},
    {"StrayParenthesisFirst", ") bob", m::kStrayParenthesis, "", 0,
     "a parenthesis is closed that was not opened"},
    {"EmptyGroup", "bob ()", m::kTermAfter, "(", 4, "( needs a term after it"},
    {"OrAtTheEnd", "bob or", m::kTermAfter, "or", 4, "or needs a term after it"},
    {"OrAtTheStart", "OR bob", m::kTermBefore, "OR", 0, "OR needs a term before it"},
    {"OrTwice", "bob or or eve", m::kTermAfter, "or", 4, "or needs a term after it"},
    {"OrBeforeAClose", "(bob or) eve", m::kTermAfter, "or", 5, "or needs a term after it"},
    {"NotAlone", "not", m::kTermAfter, "not", 0, "not needs a term after it"},
    {"MinusAlone", "bob -", m::kTermAfter, "-", 4, "- needs a term after it"},
    {"AndBeforeAClose", "(bob and)", m::kTermAfter, "and", 5, "and needs a term after it"},
    {"ADateOfNoDay", "after:2027-02-30", m::kNeedsDate, "after", 0,
     "after: takes a date as 2027-01-04 or 2027-01-04 18:00"},
    {"ADateOfOtherDigits", "bob Before:2027-1-4", m::kNeedsDate, "Before", 4,
     "Before: takes a date as 2027-01-04 or 2027-01-04 18:00"},
    {"AnHourOfNoDay", "before:2027-01-04 25:00", m::kNeedsDate, "before", 0,
     "before: takes a date as 2027-01-04 or 2027-01-04 18:00"},
    {"NoDate", "after:", m::kNeedsDate, "after", 0,
     "after: takes a date as 2027-01-04 or 2027-01-04 18:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineFilterError, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The archive's time terms, in a zone of the test's own (Korea, UTC+9, no summer time).
struct TTimeCase {
    const char* Name;
    const char* Expression;
    const char* Shown; // over kTimes
};

// 2027-01-04 12:00 KST is "now".
constexpr std::int64_t kNowUs = 1799031600LL * 1'000'000;
const std::int64_t kTimes[] = {
    1798988399LL * 1'000'000, // 0: 2027-01-03 23:59:59 KST
    1798988400LL * 1'000'000, // 1: 2027-01-04 00:00:00
    1799053200LL * 1'000'000, // 2: 2027-01-04 18:00:00
    1799053201LL * 1'000'000, // 3: 2027-01-04 18:00:01
    1799074800LL * 1'000'000, // 4: 2027-01-05 00:00:00
    1798678800LL * 1'000'000, // 5: 2026-12-31 10:00:00
};

// The zone comes from TZ; on Windows from the system's settings, so these rows run on Linux.
class LineFilterTime : public testing::TestWithParam<TTimeCase> {
protected:
#ifdef _WIN32
    void SetUp() override {
        GTEST_SKIP() << "the zone is the system's on Windows";
    }
#else
    static void SetUpTestSuite() {
        const char* old = std::getenv("TZ");
        gOldZone = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "KST-9", 1);
        tzset();
    }
    static void TearDownTestSuite() {
        if (gOldZone)
            setenv("TZ", gOldZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
#endif
    static inline std::optional<std::string> gOldZone;
};

TEST_P(LineFilterTime, ShowsTheLinesOfThatTime) {
    const TTimeCase& c = GetParam();
    TFilterOptions options;
    options.Time = true;
    options.NowUs = kNowUs;
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(c.Expression, error, options);
    ASSERT_TRUE(filter) << error;
    const std::string text = FoldCase("PING");
    std::string shown;
    for (const std::int64_t time : kTimes)
        shown += filter->Matches({TKind::System, {}, {}, text, time}) ? 'y' : 'n';
    EXPECT_EQ(shown, c.Shown) << "filter: " << c.Expression;
}

const TTimeCase kTimeCases[] = {
    {"Today", "today", "nyyynn"},
    {"Yesterday", "YESTERDAY", "ynnnnn"},
    {"AfterADateIsFromItsMidnight", "after:2027-01-04", "nyyyyn"},
    {"BeforeADateIsUntilItsMidnight", "before:2027-01-04", "ynnnny"},
    {"BeforeADateAndTime", "before:2027-01-04 18:00", "yynnny"},
    {"AfterADateAndTime", "after:2027-01-04 18:00", "nnyyyn"},
    {"AfterWithSecondsAndT", "after:2027-01-04T18:00:01", "nnnyyn"},
    {"AQuotedDateAndTime", "after:\"2027-01-04 18:00\"", "nnyyyn"},
    {"ARange", "after:2027-01-01 before:2027-01-04", "ynnnnn"},
    {"TimeWithOr", "today or before:2027-01-01", "nyyyny"},
    {"NotToday", "not today", "ynnnyy"},
    {"TimeWithText", "ping today", "nyyynn"},
    {"AQuotedTodayIsText", "\"today\"", "nnnnnn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineFilterTime, testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Any bytes either parse or are refused with one of the fixed messages at a place within the
// expression; each is its own allocation, so a read past its end shows under ASan.
TEST(LineFilterRobustness, AnyBytesParseOrAreRefusedWithinTheExpression) {
    static const char* const kPieces[] = {
        "\"",    "\\",     "(",     ")",    "-",       " ",          "\t",
        ":",     "or",     "and",   "not",  "speaker", "channel",    "kind",
        "after", "before", "today", "chat", "system",  "2027-01-04", "18:00",
        "99:99", "안",     "\xEA",  "\xFF", "a",       "Z",          "\0"};
    const std::set<std::string> messages = {
        filter_message::kOpenQuote,        filter_message::kOpenParenthesis,
        filter_message::kStrayParenthesis, filter_message::kTermAfter,
        filter_message::kTermBefore,       filter_message::kKindValue,
        filter_message::kNeedsName,        filter_message::kNeedsDate};
    std::mt19937 random(7);
    const std::string text = FoldCase("bob(trade) : today 18:00");
    for (int round = 0; round < 20000; ++round) {
        std::string expression;
        const int pieces = static_cast<int>(random() % 12);
        for (int i = 0; i < pieces; ++i) {
            const std::string_view piece = kPieces[random() % std::size(kPieces)];
            expression += piece.empty() ? std::string(1, '\0') : std::string(piece);
        }
        const auto own = std::make_unique<char[]>(expression.size());
        std::memcpy(own.get(), expression.data(), expression.size());
        const std::string_view view(own.get(), expression.size());
        TFilterError error;
        TFilterOptions options;
        options.Time = round % 2 == 0;
        options.NowUs = 1799031600LL * 1'000'000;
        const std::optional<TLineFilter> filter = TLineFilter::Parse(view, error, options);
        if (filter) {
            (void)filter->Matches({TKind::Chat, "bob", "trade", text, options.NowUs});
            continue;
        }
        ASSERT_NE(error.Message, nullptr) << expression;
        EXPECT_TRUE(messages.count(error.Message)) << expression;
        EXPECT_LE(error.Position, expression.size()) << expression;
        EXPECT_EQ(std::string(error.Message).find("%1") != std::string::npos,
                  !error.Argument.empty())
            << expression << ": " << error.Text();
    }
}

TEST(LineFilterTree, TheParsedExpressionIsReadable) {
    std::string error;
    const std::optional<TLineFilter> filter =
        TLineFilter::Parse("-speaker:Bob (x or kind:chat)", error);
    ASSERT_TRUE(filter) << error;
    using TOp = TLineFilter::TNode::TOp;
    const TLineFilter::TNode* root = filter->Root();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Op, TOp::And);
    ASSERT_EQ(root->Children.size(), 2u);
    const TLineFilter::TNode& negated = root->Children[0];
    ASSERT_EQ(negated.Op, TOp::Not);
    EXPECT_EQ(negated.Children.at(0).Term.Field, TLineFilter::TField::Speaker);
    EXPECT_EQ(negated.Children.at(0).Term.Value, "bob");
    const TLineFilter::TNode& either = root->Children[1];
    ASSERT_EQ(either.Op, TOp::Or);
    ASSERT_EQ(either.Children.size(), 2u);
    EXPECT_EQ(either.Children[0].Term.Value, "x");
    EXPECT_EQ(either.Children[1].Term.Field, TLineFilter::TField::Kind);
    EXPECT_EQ(TLineFilter::Parse("  ", error)->Root(), nullptr);
}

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
