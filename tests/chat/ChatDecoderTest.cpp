#include "chat/ChatDecoder.h"
#include "RecordingSink.h"

#include <gtest/gtest.h>

namespace murmel::test {
namespace {

std::vector<TEntry> Decode(std::string_view payload, TDisplaySwitches switches = {}) {
    TRecordingSink sink;
    TChatDecoder decoder(sink);
    decoder.SetSwitches(switches);
    TPacketInfo info;
    info.Payload = payload;
    info.PayloadLen = static_cast<int>(payload.size());
    decoder.DecodePayload(info);
    return sink.Entries;
}

// Ten blank-terminated fields: w0..w9, so field 7 is "w7" and field 5 is "w5".
const std::string kHead = "CHAT_PRINT_MSG w1 w2 w3 w4 w5 w6 w7 w8 w9 ";

struct TCase {
    const char* Name;
    std::string Payload;
    TDisplaySwitches Switches;
    std::vector<TEntry> Expected;
};

class DecodePayloadTable : public ::testing::TestWithParam<TCase> {};

TEST_P(DecodePayloadTable, GivesTheEntries) {
    const TCase& c = GetParam();
    EXPECT_EQ(Decode(c.Payload, c.Switches), c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DecodePayloadTable,
    ::testing::Values(
        TCase{"EmptyPayloadAddsNothing", "", {}, {}},
        TCase{"EmptyPayloadAddsNothingRaw",
              "",
              {.Raw = true, .ShowChat = true, .ShowSystem = true},
              {}},
        TCase{"FinalLfAddsNoEmptyLine", "hello\n", {}, {System("hello")}},
        TCase{"TwoLfsMakeAnEmptyLine", "a\n\nb", {}, {System("a"), System(""), System("b")}},
        TCase{"NoLfIsOneLine", "one line", {}, {System("one line")}},
        TCase{"CrStaysOnItsLine", "a\r\nb\r\n", {}, {System("a\r"), System("b\r")}},
        TCase{"LeadingLfGivesEmptyFirstLine", "\nx", {}, {System(""), System("x")}},
        TCase{"OnlyLf", "\n", {}, {System("")}},
        TCase{"WellFormedChat", kHead + "hidden--hello", {}, {Chat("w7(w5) ", "hello")}},
        TCase{"CrStaysInMessage", kHead + "x--hi\r\n", {}, {Chat("w7(w5) ", "hi\r")}},
        TCase{"SecondDashesStayInMessage", kHead + "x--a--b", {}, {Chat("w7(w5) ", "a--b")}},
        TCase{"TextBeforeDashesMayHoldBlanks", kHead + "a b c--m", {}, {Chat("w7(w5) ", "m")}},
        TCase{"EntitiesAnyCaseSemicolonStays",
              kHead + "x--&GT;&lt;&gT&Lt",
              {},
              {Chat("w7(w5) ", ">;<;><")}},
        TCase{"AmpersandAloneStays", kHead + "x--a & b &g &", {}, {Chat("w7(w5) ", "a & b &g &")}},
        TCase{"NineBlanksAddsNothing", "CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 x--m", {}, {}},
        TCase{"EmptyMessageAddsNothing", kHead + "x--", {}, {}},
        TCase{"NoDashesAddsNothing", kHead + "no dashes here", {}, {}},
        TCase{"NothingAfterTenthBlankAddsNothing", kHead, {}, {}},
        TCase{"LowerCaseKeywordIsSystem", "chat_print_msg a", {}, {System("chat_print_msg a")}},
        TCase{"KeywordInTheMiddleCountsFromStart",
              "f0 f1 f2 f3 f4 CHAT_PRINT_MSG f6 f7 f8 f9 x--m",
              {},
              {Chat("f7(CHAT_PRINT_MSG) ", "m")}},
        TCase{"TwoBlanksMakeAnEmptyField",
              "CHAT_PRINT_MSG  w1 w2 w3 w4 w5 w6 w7 w8 w9 x--m",
              {},
              {Chat("w6(w4) ", "m")}},
        TCase{"LeadingBlankMakesEmptyField0",
              " CHAT_PRINT_MSG w1 w2 w3 w4 w5 w6 w7 w8 w9 x--m",
              {},
              {Chat("w6(w4) ", "m")}},
        TCase{"ChatOffDropsChatKeepsSystem",
              kHead + "x--m\nsys",
              {.Raw = false, .ShowChat = false, .ShowSystem = true},
              {System("sys")}},
        TCase{"ChatOffNeverFallsBackToSystem",
              kHead + "x--m",
              {.Raw = false, .ShowChat = false, .ShowSystem = true},
              {}},
        TCase{"SystemOffKeepsChat",
              kHead + "x--m\nsys",
              {.Raw = false, .ShowChat = true, .ShowSystem = false},
              {Chat("w7(w5) ", "m")}},
        TCase{"RawShowsChatLinesInBlue",
              kHead + "x--&gt",
              {.Raw = true, .ShowChat = true, .ShowSystem = true},
              {System(kHead + "x--&gt")}},
        TCase{"RawWithSystemOffShowsNothing",
              kHead + "x--m\nsys",
              {.Raw = true, .ShowChat = true, .ShowSystem = false},
              {}},
        TCase{"ZeroBytesArePassedOn",
              std::string("a\0b\nc", 5),
              {},
              {System(std::string("a\0b", 3)), System("c")}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecodePayload, DecodesEveryLineOfALongPayload) {
    // A coalesced segment: far more than 4096 bytes behind the first LF, all of it decoded.
    std::string payload = "first\n";
    for (int i = 0; i < 2000; ++i)
        payload += kHead + "x--message " + std::to_string(i) + "\r\n";
    auto entries = Decode(payload);
    ASSERT_EQ(entries.size(), 2001u);
    EXPECT_EQ(entries.front(), System("first"));
    EXPECT_EQ(entries.back(), Chat("w7(w5) ", "message 1999\r"));
}

TEST(DecodePayload, ALineCutByThePacketBoundaryIsTwoLines) {
    std::string line = kHead + "x--hello";
    // The first piece holds the keyword but too few blanks: nothing. The second lost the
    // keyword, so it is an ordinary system line.
    auto first = Decode(line.substr(0, 20));
    auto second = Decode(line.substr(20));
    EXPECT_EQ(first, std::vector<TEntry>{});
    EXPECT_EQ(second, std::vector<TEntry>{System(line.substr(20))});
}

// Keeps the info of every entry, for the sinks that show time, port and fields.
class TInfoSink : public TLineSink {
public:
    struct TKept {
        TLineInfo::TKind Kind;
        std::int64_t TimeUs;
        std::uint16_t Port;
        std::string Speaker, Channel, Message;
    };
    int AddLine(std::span<const TColor>, std::span<const std::string_view>) override { return -1; }
    int AddEntry(const TLineInfo& info, std::span<const TColor>,
                 std::span<const std::string_view>) override {
        Kept.push_back({info.Kind, info.TimeUs, info.Port, std::string(info.Speaker),
                        std::string(info.Channel), std::string(info.Message)});
        return static_cast<int>(Kept.size()) - 1;
    }
    std::vector<TKept> Kept;
};

TEST(DecodePayload, EntriesCarryThePacketsTimePortAndChatFields) {
    TInfoSink sink;
    TChatDecoder decoder(sink);
    const std::string payload = "hello\n" + kHead + "x--a &lt b";
    TPacketInfo packet;
    packet.Payload = payload;
    packet.PayloadLen = static_cast<int>(payload.size());
    packet.SourcePort = 7000;
    packet.TimeUs = 1766380329123456;
    decoder.DecodePayload(packet);
    ASSERT_EQ(sink.Kept.size(), 2u);
    EXPECT_EQ(sink.Kept[0].Kind, TLineInfo::TKind::System);
    EXPECT_EQ(sink.Kept[0].Speaker, "");
    EXPECT_EQ(sink.Kept[1].Kind, TLineInfo::TKind::Chat);
    EXPECT_EQ(sink.Kept[1].Speaker, "w7");
    EXPECT_EQ(sink.Kept[1].Channel, "w5");
    EXPECT_EQ(sink.Kept[1].Message, "a < b");
    for (const auto& kept : sink.Kept) {
        EXPECT_EQ(kept.TimeUs, 1766380329123456);
        EXPECT_EQ(kept.Port, 7000);
    }
}

TEST(SplitChatFields, FieldsOfAWellFormedLine) {
    TChatFields fields;
    SplitChatFields("a b c d e f g h i j rest with blanks--the -- message", fields);
    ASSERT_EQ(fields.Count, 12);
    const char* head[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fields.Field(i), head[i]);
    EXPECT_EQ(fields.Field(10), "rest with blanks");
    EXPECT_EQ(fields.Field(11), "the -- message");
}

TEST(SplitChatFields, WithoutDashesTheRemainderIsField10Only) {
    TChatFields fields;
    SplitChatFields("a b c d e f g h i j no message", fields);
    EXPECT_EQ(fields.Count, 11);
    EXPECT_EQ(fields.Field(10), "no message");
}

TEST(ReplaceEntities, InsertedTextIsNotSearchedAgain) {
    std::string out;
    ReplaceEntities("&&gtgt &&ltlt &amp;", out);
    EXPECT_EQ(out, "&>gt &<lt &amp;");
}

TEST(SplitFirstLine, RestIsNotCut) {
    std::string text = "x\n" + std::string(10000, 'y');
    auto split = SplitFirstLine(text);
    EXPECT_EQ(split.Line, "x");
    EXPECT_EQ(split.Rest.size(), 10000u);
}

TEST(DecodeLine, OneLineWithTheGivenTimeAndPort) {
    TInfoSink sink;
    TChatDecoder decoder(sink);
    decoder.DecodeLine(kHead + "x--&gt;hi", 42, 6112);
    decoder.DecodeLine("", 43, 6113); // an empty line of the stream is a line
    decoder.SetSwitches({.ShowChat = false});
    decoder.DecodeLine(kHead + "x--hidden", 44, 6112);
    ASSERT_EQ(sink.Kept.size(), 2u);
    EXPECT_EQ(sink.Kept[0].Kind, TLineInfo::TKind::Chat);
    EXPECT_EQ(sink.Kept[0].Message, ">;hi");
    EXPECT_EQ(sink.Kept[0].TimeUs, 42);
    EXPECT_EQ(sink.Kept[0].Port, 6112);
    EXPECT_EQ(sink.Kept[1].Kind, TLineInfo::TKind::System);
    EXPECT_EQ(sink.Kept[1].TimeUs, 43);
    EXPECT_EQ(sink.Kept[1].Port, 6113);
}

} // namespace
} // namespace murmel::test
