// The stream reassembler over tables of segments: each case is the segments of up to three flows
// as they arrive and the lines that must come out (with the flow and the time of the segment
// that completed them) and the bytes skipped at gaps.
#include "chat/StreamReassembler.h"
#include "core/ProtocolNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <ostream>
#include <string>
#include <vector>

namespace murmel {
namespace {

struct TLine {
    std::string Text;
    std::int64_t TimeUs = 0;
    std::uint16_t Port = 0;
    bool operator==(const TLine&) const = default;
};
void PrintTo(const TLine& line, std::ostream* out) {
    *out << '"' << line.Text << "\" t=" << line.TimeUs << " port=" << line.Port;
}

class TLineKeeper : public TStreamLineTarget {
public:
    void StreamLine(std::string_view line, std::int64_t timeUs, std::uint16_t port) override {
        Lines.push_back({std::string(line), timeUs, port});
    }
    std::vector<TLine> Lines;
};

// Flows 0 and 1: one server port to two clients; flow 2: the same over IPv6.
TFlowKey Flow(int index) {
    TFlowKey key;
    key.SourcePort = 7777;
    key.Ipv6 = index == 2;
    key.Source = {10, 0, 0, 1};
    key.Dest = {10, 0, 0, static_cast<std::uint8_t>(2 + index)};
    if (key.Ipv6) {
        key.Source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        key.Dest = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    }
    key.DestPort = static_cast<std::uint16_t>(50000 + index);
    return key;
}

struct TSeg {
    int Flow = 0;
    std::uint32_t Seq = 0;
    std::string Payload;
    std::int64_t TimeUs = 0;
    std::uint16_t Flags = 0;
    bool Suspect = false; // its checksum is wrong
};

struct TCase {
    const char* Name;
    std::vector<TSeg> Segments;
    std::vector<TLine> Expected; // Port 7777 unless another is given
    std::uint64_t Missing = 0;
    bool FinishAtEnd = true;
};
void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Name;
}

constexpr std::uint16_t kFin = kTcpFin, kSyn = kTcpSyn, kRst = kTcpRst;

TLine L(std::string text, std::int64_t timeUs) {
    return {std::move(text), timeUs, 7777};
}

std::vector<TLine> RunCase(const TCase& c) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    for (const TSeg& seg : c.Segments) {
        TTcpSegment segment;
        segment.Flow = Flow(seg.Flow);
        segment.Seq = seg.Seq;
        segment.Flags = seg.Flags;
        segment.Payload = seg.Payload;
        segment.TimeUs = seg.TimeUs;
        segment.Suspect = seg.Suspect;
        reassembler.Take(segment);
    }
    if (c.FinishAtEnd)
        reassembler.Finish();
    EXPECT_EQ(reassembler.BytesMissing(), c.Missing);
    return keeper.Lines;
}

class Reassembly : public ::testing::TestWithParam<TCase> {};

TEST_P(Reassembly, GivesTheLinesAsSent) {
    const TCase& c = GetParam();
    EXPECT_EQ(RunCase(c), c.Expected);
}

const std::string k60k(60000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Segments, Reassembly,
    ::testing::Values(
        // The unfinished last line is no line: its receiver never read it as one either.
        TCase{"InOrderLinesAndAPartialLineDroppedAtFinish",
              {{0, 100, "a\nb\nc", 1}, {0, 105, "d\n", 2}, {0, 107, "tail", 3}},
              {L("a", 1), L("b", 1), L("cd", 2)}},
        TCase{"SynTakesOneSequenceNumber", {{0, 99, "", 1, kSyn}, {0, 100, "x\n", 2}}, {L("x", 2)}},
        TCase{"SynWithData", {{0, 99, "s\n", 1, kSyn}, {0, 102, "t\n", 2}}, {L("s", 1), L("t", 2)}},
        TCase{"WholeRetransmissionIsDropped",
              {{0, 0, "one\n", 1}, {0, 0, "one\n", 2}, {0, 4, "two\n", 3}},
              {L("one", 1), L("two", 3)}},
        TCase{"PartialRetransmissionGivesOnlyNewBytes",
              {{0, 0, "abc", 1}, {0, 1, "bcdef\n", 2}},
              {L("abcdef", 2)}},
        TCase{"KeepAliveProbeIsDropped",
              {{0, 10, "a\n", 1}, {0, 11, "\n", 2}, {0, 12, "b\n", 3}},
              {L("a", 1), L("b", 3)}},
        TCase{"ReorderedSegmentsComeOutInOrder",
              {{0, 0, "1\n", 1}, {0, 4, "3\n", 2}, {0, 2, "2\n", 3}},
              {L("1", 1), L("2", 3), L("3", 3)}},
        TCase{"SequenceNumbersWrap",
              {{0, 0xFFFFFFFEu, "ab", 1}, {0, 0, "cd\n", 2}, {0, 0xFFFFFFFFu, "bc", 3}},
              {L("abcd", 2)}},
        TCase{"ReorderedAcrossTheWrap",
              {{0, 0xFFFFFFFCu, "1\n", 1}, {0, 0, "3\n", 2}, {0, 0xFFFFFFFEu, "2\n", 3}},
              {L("1", 1), L("2", 3), L("3", 3)}},
        TCase{"ALineOverThreeSegments",
              {{0, 0, "CHAT_PRINT", 1}, {0, 10, "_MSG a b", 2}, {0, 18, " c\n", 3}},
              {L("CHAT_PRINT_MSG a b c", 3)}},
        TCase{"FlowsNeverMix",
              {{0, 0, "alpha ", 1}, {1, 500, "beta ", 2}, {0, 6, "one\n", 3}, {1, 505, "two\n", 4}},
              {L("alpha one", 3), L("beta two", 4)}},
        TCase{"Ipv6FlowIsAFlowOfItsOwn",
              {{0, 0, "v4 ", 1}, {2, 0, "v6\n", 2}, {0, 3, "\n", 3}},
              {L("v6", 2), L("v4 ", 3)}},
        TCase{"FirstHeldCopyWins",
              {{0, 0, "a", 1}, {0, 2, "XY\n", 2}, {0, 2, "zz\n", 3}, {0, 1, "b", 4}},
              {L("abXY", 4)}},
        TCase{"OverlappingHeldPiecesKeepEveryByteOnce",
              {{0, 0, "<", 1},
               {0, 3, "DE", 2},
               {0, 2, "cdefg", 3},
               {0, 8, "\n", 4},
               {0, 1, "b", 5},
               {0, 7, "hi", 6},
               {0, 9, "\n", 7}},
              {L("<bcDEfghi", 7)}},
        TCase{"LostSegmentGivenUpAtFinish",
              {{0, 0, "ok\nhalf", 1}, {0, 20, "rest of a line\nafter\n", 2}},
              {L("ok", 1), L("after", 2)},
              13},
        // The lost bytes come after the gap was given up by time: old then. Without the time
        // rule they would fill the gap, and the lines would differ.
        TCase{"GapGivenUpAfterThirtySecondsOfCaptureTime",
              {{0, 0, "ok\npartial", 0},
               {0, 100, "cut\nlater\n", 10},
               {0, 110, "next\n", 30000010},
               {0, 115, "on time\n", 30000011},
               {0, 10, std::string(89, '-') + "\n", 30000012},
               {0, 123, "after\n", 30000013}},
              {L("ok", 0), L("later", 30000011), L("next", 30000011), L("on time", 30000011),
               L("after", 30000013)},
              90},
        TCase{"ThirtySecondsExactlyStillWait",
              {{0, 0, "a", 0}, {0, 2, "c\n", 10}, {0, 5, "", 30000010}, {0, 1, "b", 30000010}},
              {L("abc", 30000010)}},
        // The retransmission comes after the held segment behind the gap grew old: it is
        // placed before the time rule is judged, so it fills the gap and nothing is lost.
        TCase{"ALateRetransmissionThatFillsTheGapIsTaken",
              {{0, 0, "a\n", 0}, {0, 4, "c\n", 1}, {0, 2, "b\n", 30000002}},
              {L("a", 0), L("b", 30000002), L("c", 30000002)}},
        // The piece held first lies beyond the one held later: the oldest is the one of the
        // earliest time, not the one of the lowest sequence number.
        TCase{"TheOldestHeldPieceIsTheFirstToArriveNotTheLowest",
              {{0, 0, "a\n", 0},
               {0, 20, "far\n", 0},
               {0, 10, "mid\n", 25000000},
               {0, 24, "x\n", 30000001},
               {0, 2, "1234567\n", 30000002},
               {0, 26, "y\n", 30000003}},
              {L("a", 0), L("x", 30000001), L("y", 30000003)},
              14},
        TCase{"TheTimeRuleGivesUpOnlyWhatIsOld",
              {{0, 0, "a\n", 0},
               {0, 10, "old\n", 0},
               {0, 30, "new\n", 29000000},
               {0, 14, "fill\n", 30000001},
               {0, 19, std::string(10, '-') + "\n", 30000002}},
              {L("a", 0), L("fill", 30000001), L("----------", 30000002), L("new", 30000002)},
              8},
        TCase{"FinWithAnUnterminatedLastLineEndsTheFlow",
              {{0, 0, "line\nlast", 1},
               {0, 9, "", 2, kFin},
               {0, 0, "line\nlast", 3},
               {0, 10, "after fin\n", 4}},
              {L("line", 1), L("last", 2)},
              0,
              false},
        TCase{"FinWaitsForTheGapInFrontOfIt",
              {{0, 0, "a\nb", 1}, {0, 10, "c\nd", 2}, {0, 13, "", 3, kFin}, {0, 3, " lost!\n", 4}},
              {L("a", 1), L("b lost!", 4), L("c", 4), L("d", 4)},
              0,
              false},
        TCase{"RetransmissionsAfterTheEndAreDroppedWithoutCounting",
              {{0, 0, "a\n", 1}, {0, 2, "b\n", 2, kFin}, {0, 0, "a\nb\n", 3}, {0, 2, "b\nc\n", 4}},
              {L("a", 1), L("b", 2)},
              0,
              false},
        TCase{"AnEndedFlowIsForgottenAfterTwoMinutesOfCaptureTime",
              {{0, 0, "a\n", 0, kFin},
               {0, 2, "kept out\n", 120000000},
               {0, 11, "a new flow\n", 120000001}},
              {L("a", 0), L("a new flow", 120000001)},
              0,
              false},
        TCase{
            "RstEndsAtOnceAndWhatComesLaterIsDropped",
            {{0, 0, "a\nhalf", 1}, {0, 20, "held\n", 2}, {0, 6, "", 3, kRst}, {0, 6, "lost\n", 4}},
            {L("a", 1)},
            14,
            false},
        TCase{"ACopyOfAnEndedFlowsSynIsDropped",
              {{0, 1000, "", 1, kSyn},
               {0, 1001, "a\n", 2, kFin},
               {0, 1000, "", 3, kSyn},
               {0, 1001, "a\n", 4}},
              {L("a", 2)},
              0,
              false},
        TCase{"AGoodCopyReplacesASuspect",
              {{0, 0, "a\n", 1},
               {0, 2, "(trada)\n", 2, 0, true},
               {0, 10, "next\n", 3},
               {0, 2, "(trade)\n", 4}},
              {L("a", 1), L("(trade)", 4), L("next", 4)}},
        TCase{"ASuspectWithoutAGoodCopyIsUsedAtTheEnd",
              {{0, 0, "a\n", 1}, {0, 2, "only copy\n", 2, 0, true}, {0, 12, "b\n", 3}},
              {L("a", 1), L("only copy", 3), L("b", 3)}},
        TCase{"ASuspectFillsItsGapWhenTheGapIsGivenUpByTime",
              {{0, 0, "a\n", 0},
               {0, 2, "s\n", 1, 0, true},
               {0, 4, "b\n", 2},
               {0, 6, "c\n", 30000003}},
              {L("a", 0), L("s", 30000003), L("b", 30000003), L("c", 30000003)},
              0,
              false},
        // Suspects held beyond the last good byte never make the flow give a gap up, by time or
        // at the end, and are dropped without counting as missing.
        TCase{"ASuspectBeyondTheLastGoodByteIsNeverUsed",
              {{0, 0, "a\n", 0},
               {0, 500, "false place\n", 1, 0, true},
               {0, 2, "b\n", 40000000},
               {0, 4, "c\n", 80000000}},
              {L("a", 0), L("b", 40000000), L("c", 80000000)}},
        // A suspect's addresses, ports and sequence number may all be wrong: it opens no flow,
        // and the good copy that follows starts the flow where it really is.
        TCase{"ASuspectOpensNoFlow",
              {{0, 0x80000064u, "one\n", 1, 0, true}, {0, 100, "one\n", 2}, {0, 104, "two\n", 3}},
              {L("one", 2), L("two", 3)}},
        TCase{"ASuspectWithAFlippedSequenceNumberLosesNothingAfterIt",
              {{0, 0, "a\n", 0},
               {0, 0x40000002u, "b\n", 1, 0, true},
               {0, 2, "b\n", 2},
               {0, 4, "c\n", 5000000},
               {0, 6, "d\n", 40000000}},
              {L("a", 0), L("b", 2), L("c", 5000000), L("d", 40000000)}},
        TCase{"ASuspectsFlagsAreNotActedOn",
              {{0, 0, "a\n", 1},
               {0, 2, "", 2, kRst, true},
               {0, 2, "b\n", 3},
               {0, 3, "", 4, kSyn, true},
               {0, 4, "c\n", 5}},
              {L("a", 1), L("b", 3), L("c", 5)},
              0,
              false},
        TCase{"GoodBytesTakeTheirPlaceInsideASuspectPiece",
              {{0, 0, "a\n", 1},
               {0, 2, "XXXXXX\n", 2, 0, true},
               {0, 4, "yy", 3},
               {0, 2, "zz", 4},
               {0, 9, "end\n", 5}},
              {L("a", 1), L("zzyyXX", 5), L("end", 5)}},
        TCase{"BytesInFrontOfTheFirstDeliveredCountAsMissingOnce",
              {{0, 14, "CHAT_LOGIN\n", 1},
               {0, 7, "line 1\n", 2},
               {0, 0, "line 0\nline 1\n", 3},
               {0, 0, "line 0\nline 1\n", 4},
               {0, 25, "x\n", 5}},
              {L("CHAT_LOGIN", 1), L("x", 5)},
              14},
        TCase{"RstDropsTheUnfinishedLine",
              {{0, 0, "x\nhalf", 1}, {0, 6, "", 2, kRst}},
              {L("x", 1)},
              0,
              false},
        TCase{"ReconnectBetweenTheSamePortsStartsAfresh",
              {{0, 1000, "", 1, kSyn},
               {0, 1001, "first\n", 2},
               {0, 1007, "", 3, kFin | 0x10},
               {0, 5, "", 4, kSyn},
               {0, 6, "second\n", 5}},
              {L("first", 2), L("second", 5)}},
        TCase{
            "SynWithoutFinStartsAfresh",
            {{0, 1000, "", 1, kSyn}, {0, 1001, "old", 2}, {0, 7, "", 3, kSyn}, {0, 8, "new\n", 4}},
            {L("new", 4)}},
        TCase{"RetransmittedSynIsNoNewConnection",
              {{0, 1000, "", 1, kSyn},
               {0, 1001, "a", 2},
               {0, 1000, "", 3, kSyn},
               {0, 1002, "b\n", 4}},
              {L("ab", 4)}},
        TCase{"BigSegmentThenItsRetransmissionInPieces",
              {{0, 0, k60k + "\n", 1},
               {0, 0, k60k.substr(0, 1448), 2},
               {0, 1448, k60k.substr(1448, 1448), 3},
               {0, 59000, k60k.substr(59000) + "\nnew\n", 4}},
              {L(k60k, 1), L("new", 4)}},
        TCase{"PureAcksAddNothing",
              {{0, 0, "", 1}, {0, 0, "", 2}, {0, 0, "a\n", 3}, {0, 2, "", 4}},
              {L("a", 3)}},
        TCase{"LfOnlyPayloadIsOneEmptyLine", {{0, 0, "\n", 1}}, {L("", 1)}},
        TCase{"TheLockingSegmentIsDeliveredFromItsStart",
              {{0, 123456, "mid-stream start\n", 1}},
              {L("mid-stream start", 1)}}),
    [](const auto& info) { return std::string(info.param.Name); });

TTcpSegment Segment(int flow, std::uint32_t seq, std::string_view payload, std::int64_t timeUs,
                    std::uint16_t flags = 0) {
    TTcpSegment segment;
    segment.Flow = Flow(flow);
    segment.Seq = seq;
    segment.Payload = payload;
    segment.TimeUs = timeUs;
    segment.Flags = flags;
    return segment;
}

TEST(ReassemblerBounds, HeldBytesOverTheLimitGiveUpTheGap) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    reassembler.Take(Segment(0, 0, "start\nlost", 1));
    const std::string piece = std::string(1000, 'h') + "\n";
    std::uint32_t seq = 1000; // 990 bytes lost
    while (keeper.Lines.size() < 2) {
        reassembler.Take(Segment(0, seq, piece, 2));
        seq += static_cast<std::uint32_t>(piece.size());
        ASSERT_LE(seq, 1000 + TStreamReassembler::kMaxHeldBytes + 2 * piece.size());
    }
    EXPECT_GT(seq - 1000, TStreamReassembler::kMaxHeldBytes);
    EXPECT_EQ(keeper.Lines[0].Text, "start");
    // The first held piece's text up to its LF is behind the gap: the next piece is the first line.
    EXPECT_EQ(keeper.Lines[1].Text, std::string(1000, 'h'));
    EXPECT_EQ(reassembler.BytesMissing(), 990u);
}

TEST(ReassemblerBounds, ManyTinyHeldPiecesGiveUpTheGap) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    reassembler.Take(Segment(0, 0, "a\n", 1));
    // Every other byte: pieces that never join, far fewer bytes than the byte limit.
    for (std::uint32_t i = 0; i <= TStreamReassembler::kMaxHeldSegments; ++i)
        reassembler.Take(Segment(0, 4 + 2 * i, "\n", 2));
    EXPECT_EQ(reassembler.BytesMissing(), 2u); // the first gap only
    reassembler.Finish();
    // Every piece is the text behind a gap up to its LF: none makes a line.
    EXPECT_EQ(reassembler.BytesMissing(), 2u + TStreamReassembler::kMaxHeldSegments);
    ASSERT_EQ(keeper.Lines.size(), 1u);
}

TEST(ReassemblerBounds, APartialLineOverTheLimitIsALine) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    const std::string chunk(16 * 1024, 'p');
    std::uint32_t seq = 0;
    for (int i = 0; i < 5; ++i, seq += static_cast<std::uint32_t>(chunk.size()))
        reassembler.Take(Segment(0, seq, chunk, i));
    ASSERT_EQ(keeper.Lines.size(), 1u);
    EXPECT_EQ(keeper.Lines[0].Text.size(), 5 * chunk.size());
    EXPECT_EQ(keeper.Lines[0].TimeUs, 4);
    reassembler.Take(Segment(0, seq, "end\n", 9));
    ASSERT_EQ(keeper.Lines.size(), 2u);
    EXPECT_EQ(keeper.Lines[1].Text, "end");
}

// Beyond kMaxFlows flows the least recently used one is pushed out: its partial line is dropped
// and counted at its end, and when it comes back in mid-line its first partial line is dropped
// and counted at its start; no line is ever broken in two.
TEST(ReassemblerBounds, AFlowPushedOutDropsItsPartialLineAndItsRestartLikewise) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    auto clientFlow = [](std::uint32_t i, std::uint32_t seq, std::string_view payload) {
        TTcpSegment segment;
        segment.Flow = Flow(0);
        segment.Flow.Dest = {10, 1, static_cast<std::uint8_t>(i >> 8),
                             static_cast<std::uint8_t>(i)};
        segment.Seq = seq;
        segment.Payload = payload;
        return segment;
    };
    const std::string head = "whole\nhalf of a";
    for (std::uint32_t i = 0; i < TStreamReassembler::kMaxFlows; ++i)
        reassembler.Take(clientFlow(i, 0, head));
    // Flow 0 is used again, so flow 1 is now the least recently used one.
    reassembler.Take(clientFlow(0, 15, " line\n"));
    EXPECT_EQ(keeper.Lines.size(), TStreamReassembler::kMaxFlows + 1);
    reassembler.Take(clientFlow(5000, 0, "x\n"));
    EXPECT_EQ(reassembler.FlowCount(), TStreamReassembler::kMaxFlows);
    ASSERT_EQ(reassembler.FlowGaps().size(), 1u);
    EXPECT_EQ(reassembler.FlowGaps()[0].Key, clientFlow(1, 0, "").Flow);
    EXPECT_EQ(reassembler.FlowGaps()[0].LinesDroppedAtEnd, 1u);
    // Flow 1 comes back with the rest of its line: that rest is no line, the next one is.
    reassembler.Take(clientFlow(1, 15, " line\nnext\n"));
    EXPECT_EQ(keeper.Lines.back().Text, "next");
    EXPECT_EQ(reassembler.FlowGaps()[0].LinesDroppedAtStart, 1u);
    EXPECT_EQ(reassembler.FlowGaps()[0].LinesDroppedAtEnd, 1u);
    for (const TLine& line : keeper.Lines)
        ASSERT_TRUE(line.Text == "whole" || line.Text == "half of a line" || line.Text == "x" ||
                    line.Text == "next")
            << line.Text;
    EXPECT_EQ(reassembler.BytesMissing(), 0u);
}

// Random sequence numbers, near the flows' next bytes and anywhere, over many flows: every flow
// stays within its limits, and all of them together within theirs, after every segment.
TEST(ReassemblerBounds, HostileSequenceNumbersKeepMemoryBounded) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    const std::string payload(1400, 'z');
    constexpr std::uint32_t kFlows = 16;
    auto flowKey = [](std::uint32_t k) {
        TFlowKey key = Flow(0);
        key.DestPort = static_cast<std::uint16_t>(30000 + k);
        return key;
    };
    std::uint32_t random = 0x12345678;
    std::size_t mostAll = 0;
    for (std::uint32_t i = 0; i < 160000; ++i) {
        random = random * 1103515245u + 12345u;
        TTcpSegment segment;
        segment.Flow = flowKey(random % kFlows);
        // Mostly within a window of 16 MiB that moves on, now and then anywhere.
        segment.Seq =
            (random >> 8) % 16 == 0 ? random * 2654435761u : i * 64 + (random >> 4) % (16 << 20);
        segment.Payload = payload;
        segment.TimeUs = 1;
        reassembler.Take(segment);
        const TStreamReassembler::TKept kept = reassembler.MostKept();
        ASSERT_LE(kept.HeldBytes, TStreamReassembler::kMaxHeldBytes);
        ASSERT_LE(kept.HeldPieces, TStreamReassembler::kMaxHeldSegments);
        ASSERT_LE(kept.HeldCostAll, TStreamReassembler::kMaxHeldBytesAll);
        ASSERT_LE(kept.HeldPiecesAll, TStreamReassembler::kMaxHeldSegmentsAll);
        ASSERT_LE(kept.PendingBytes, TStreamReassembler::kMaxPendingLine);
        mostAll = std::max(mostAll, kept.HeldCostAll);
    }
    // The limit of all flows was what held them back, not that of each.
    EXPECT_GT(mostAll,
              TStreamReassembler::kMaxHeldBytesAll - 2 * TStreamReassembler::kMaxHeldBytes);
    EXPECT_GT(reassembler.BytesMissing(), 0u);
    reassembler.Finish();
    EXPECT_EQ(reassembler.MostKept().HeldCostAll, 0u);
}

// Nine flows hold behind gaps; when all of them together pass the limit, the one holding the
// most gives its gap up first, and only that one.
TEST(ReassemblerBounds, TheFlowHoldingTheMostGivesUpFirst) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    auto flowKey = [](std::uint32_t k) {
        TFlowKey key = Flow(0);
        key.DestPort = static_cast<std::uint16_t>(30000 + k);
        return key;
    };
    const std::string chunk = std::string(64 * 1024 - 1, 'h') + "\n";
    auto take = [&](std::uint32_t k, std::uint32_t seq, std::string_view bytes) {
        TTcpSegment segment;
        segment.Flow = flowKey(k);
        segment.Seq = seq;
        segment.Payload = bytes;
        segment.TimeUs = 1;
        reassembler.Take(segment);
    };
    // Flow k holds 7.5 MiB (flow 3: just under 8 MiB) behind a gap of 10 bytes.
    for (std::uint32_t k = 0; k < 9; ++k) {
        take(k, 0, "start\n");
        const std::size_t chunks = k == 3 ? 127 : 120;
        for (std::size_t c = 0; c < chunks && reassembler.BytesMissing() == 0; ++c)
            take(k, static_cast<std::uint32_t>(16 + c * chunk.size()), chunk);
    }
    ASSERT_EQ(reassembler.FlowGaps().size(), 1u);
    EXPECT_EQ(reassembler.FlowGaps()[0].Key, flowKey(3));
    EXPECT_EQ(reassembler.BytesMissing(), 10u);
    EXPECT_LE(reassembler.MostKept().HeldCostAll, TStreamReassembler::kMaxHeldBytesAll);
}

TEST(ReassemblerBounds, EndedFlowsAreRememberedUpToTheirLimit) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    auto segment = [](std::uint32_t k, std::string_view payload, std::uint16_t flags) {
        TTcpSegment s;
        s.Flow = Flow(0);
        s.Flow.Dest = {10, 9, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
        s.Payload = payload;
        s.Flags = flags;
        s.TimeUs = 1;
        return s;
    };
    for (std::uint32_t k = 0; k <= TStreamReassembler::kMaxEndedFlows; ++k)
        reassembler.Take(segment(k, "x\n", kFin));
    EXPECT_EQ(reassembler.EndedFlowCount(), TStreamReassembler::kMaxEndedFlows);
    EXPECT_EQ(reassembler.FlowCount(), 0u);
    const std::size_t lines = keeper.Lines.size();
    // The first ended flow was forgotten: its segment starts a flow; the second's is dropped.
    reassembler.Take(segment(0, "again\n", 0));
    reassembler.Take(segment(1, "again\n", 0));
    ASSERT_EQ(keeper.Lines.size(), lines + 1);
    EXPECT_EQ(reassembler.FlowCount(), 1u);
}

// The figures of each flow that had gaps: gaps, bytes skipped, lines dropped at them (a line cut
// by a gap is one line, whether its front, its back or both were dropped).
TEST(Reassembler, CountsTheGapsOfEachFlow) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    reassembler.Take(Segment(0, 0, "a\nfront of a line", 1));
    reassembler.Take(Segment(0, 30, "its back\nb\n", 2)); // gap 1: one line cut
    reassembler.Take(Segment(0, 50, "\nc\n", 3));         // gap 2: at line ends, none cut
    reassembler.Take(Segment(2, 0, "v6\n", 4));
    reassembler.Take(Segment(2, 10, "whole line\nd\n", 5)); // gap 3: the line behind dropped
    reassembler.Take(Segment(1, 0, "no gap\n", 6));
    reassembler.Finish();
    ASSERT_EQ(reassembler.FlowGaps().size(), 2u);
    const TFlowGaps& first = reassembler.FlowGaps()[0];
    EXPECT_EQ(first.Key, Flow(0));
    EXPECT_EQ(first.Gaps, 2u);
    EXPECT_EQ(first.BytesSkipped, 13u + 9u);
    EXPECT_EQ(first.LinesDropped, 1u);
    const TFlowGaps& second = reassembler.FlowGaps()[1];
    EXPECT_EQ(second.Key, Flow(2));
    EXPECT_EQ(second.Gaps, 1u);
    EXPECT_EQ(second.BytesSkipped, 7u);
    EXPECT_EQ(second.LinesDropped, 1u);
    EXPECT_EQ(reassembler.BytesMissing(), 29u);
    EXPECT_EQ(reassembler.OtherGapFlows(), 0u);
}

// The report names at most kMaxReportedFlows flows; the flows beyond are added up, so a capture
// of many flows with gaps keeps a bounded report that still counts every gap.
TEST(Reassembler, FlowsBeyondTheReportCapAreCountedAsOtherFlows) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    // The report's bound as the product has it, written out: a test in terms of the constant
    // would follow any change of it.
    constexpr std::uint32_t kReportedFlows = 4096;
    constexpr std::uint32_t kExtra = 3;
    for (std::uint32_t i = 0; i < kReportedFlows + kExtra; ++i) {
        TTcpSegment segment = Segment(0, 0, "a\n", 1);
        segment.Flow.Dest = {10, 3, static_cast<std::uint8_t>(i >> 8),
                             static_cast<std::uint8_t>(i)};
        reassembler.Take(segment);
        segment.Seq = 10; // 8 bytes lost
        segment.Payload = "b\n";
        reassembler.Take(segment);
    }
    reassembler.Finish();
    EXPECT_EQ(reassembler.FlowGaps().size(), kReportedFlows);
    EXPECT_EQ(reassembler.OtherGapFlows(), kExtra);
    EXPECT_EQ(reassembler.OtherGaps().Gaps, kExtra);
    EXPECT_EQ(reassembler.OtherGaps().BytesSkipped, 8u * kExtra);
    EXPECT_EQ(reassembler.BytesMissing(), 8u * (kReportedFlows + kExtra));
}

// What the heap holds in use, where glibc tells it (0 elsewhere: the heap check is skipped).
std::size_t HeapInUse() {
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// 1024 flows of one-byte pieces behind a gap: the bound of all flows counts what each piece
// costs, so what the heap really holds stays near kMaxHeldBytesAll (counting bytes alone let it
// reach 166 MiB).

TEST(ReassemblerBounds, TinyPiecesOfManyFlowsKeepTheHeapNearTheBound) {
    TLineKeeper keeper;
    const std::size_t before = HeapInUse();
    {
        TStreamReassembler reassembler(keeper);
        std::size_t most = 0;
        for (std::uint32_t k = 0; k < TStreamReassembler::kMaxFlows; ++k) {
            TTcpSegment segment = Segment(0, 0, "a\n", 1);
            segment.Flow.Dest = {10, 4, static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k)};
            reassembler.Take(segment);
            segment.Payload = "x";
            for (std::uint32_t i = 0; i < 1024; ++i) {
                segment.Seq = 4 + 2 * i;
                reassembler.Take(segment);
            }
            ASSERT_LE(reassembler.MostKept().HeldCostAll, TStreamReassembler::kMaxHeldBytesAll);
            most = std::max<std::size_t>(most, HeapInUse() - before);
        }
        EXPECT_EQ(reassembler.FlowCount(), TStreamReassembler::kMaxFlows);
        if (before == 0 && most == 0)
            GTEST_SKIP() << "the heap is not counted here (a sanitizer's allocator)";
        EXPECT_LE(most, TStreamReassembler::kMaxHeldBytesAll + 8 * 1024 * 1024)
            << "the held pieces cost " << (most >> 20) << " MiB of heap";
    }
}

TEST(Reassembler, ResetForgetsEveryFlowWithoutALine) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    reassembler.Take(Segment(0, 0, "pending", 1));
    reassembler.Take(Segment(1, 0, "a", 1));
    reassembler.Take(Segment(1, 5, "held", 1));
    reassembler.Finish();
    EXPECT_EQ(reassembler.BytesMissing(), 4u);
    reassembler.Take(Segment(0, 0, "again", 1));
    reassembler.Reset();
    EXPECT_EQ(reassembler.FlowCount(), 0u);
    EXPECT_EQ(reassembler.BytesMissing(), 0u);
    const std::size_t before = keeper.Lines.size();
    reassembler.Finish();
    EXPECT_EQ(keeper.Lines.size(), before);
}

} // namespace
} // namespace murmel
