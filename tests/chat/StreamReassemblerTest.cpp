// The stream reassembler over tables of segments: each case is the segments of up to three flows
// as they arrive and the lines that must come out (with the flow and the time of the segment
// that completed them) and the bytes skipped at gaps.
#include "chat/StreamReassembler.h"
#include "core/ProtocolNumbers.h"

#include <gtest/gtest.h>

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
        TCase{"InOrderLinesAndAPartialLineAtFinish",
              {{0, 100, "a\nb\nc", 1}, {0, 105, "d\n", 2}, {0, 107, "tail", 3}},
              {L("a", 1), L("b", 1), L("cd", 2), L("tail", 3)}},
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
               {0, 7, "hi", 6}},
              {L("<bcDEfghi", 6)}},
        TCase{"LostSegmentGivenUpAtFinish",
              {{0, 0, "ok\nhalf", 1}, {0, 20, "rest of a line\nafter\n", 2}},
              {L("ok", 1), L("after", 2)},
              13},
        TCase{"GapGivenUpAfterOneSecondOfCaptureTime",
              {{0, 0, "ok\npartial", 0},
               {0, 100, "cut\nlater\n", 10},
               {0, 110, "next\n", 1000010},
               {0, 115, "on time\n", 1000011}},
              {L("ok", 0), L("later", 1000011), L("next", 1000011), L("on time", 1000011)},
              90},
        TCase{"OneSecondExactlyStillWaits",
              {{0, 0, "a", 0}, {0, 2, "c\n", 10}, {0, 5, "", 1000010}, {0, 1, "b", 1000010}},
              {L("abc", 1000010)}},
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
        TCase{"RstEndsTheFlow", {{0, 0, "x", 1}, {0, 1, "", 2, kRst}}, {L("x", 2)}, 0, false},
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
            {L("old", 3), L("new", 4)}},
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

TEST(ReassemblerBounds, TheLeastRecentlyUsedFlowIsEndedBeyondTheLimit) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    auto clientFlow = [](std::uint32_t i) {
        TTcpSegment segment;
        segment.Flow = Flow(0);
        segment.Flow.Dest = {10, 1, static_cast<std::uint8_t>(i >> 8),
                             static_cast<std::uint8_t>(i)};
        return segment;
    };
    for (std::uint32_t i = 0; i < TStreamReassembler::kMaxFlows; ++i) {
        TTcpSegment segment = clientFlow(i);
        const std::string text = "flow " + std::to_string(i);
        segment.Payload = text;
        reassembler.Take(segment);
    }
    // Flow 0 is used again, so flow 1 is now the least recently used one.
    TTcpSegment again = clientFlow(0);
    again.Seq = 6;
    again.Payload = " again";
    reassembler.Take(again);
    EXPECT_TRUE(keeper.Lines.empty());
    TTcpSegment extra = clientFlow(5000);
    extra.Payload = "x";
    reassembler.Take(extra);
    EXPECT_EQ(reassembler.FlowCount(), TStreamReassembler::kMaxFlows);
    ASSERT_EQ(keeper.Lines.size(), 1u);
    EXPECT_EQ(keeper.Lines[0].Text, "flow 1");
    reassembler.Finish();
    EXPECT_EQ(reassembler.FlowCount(), 0u);
    // Least recently used first.
    ASSERT_EQ(keeper.Lines.size(), TStreamReassembler::kMaxFlows + 1);
    EXPECT_EQ(keeper.Lines[1].Text, "flow 2");
    EXPECT_EQ(keeper.Lines[keeper.Lines.size() - 2].Text, "flow 0 again");
    EXPECT_EQ(keeper.Lines.back().Text, "x");
}

TEST(ReassemblerBounds, HostileSequenceNumbersKeepMemoryBounded) {
    TLineKeeper keeper;
    TStreamReassembler reassembler(keeper);
    reassembler.Take(Segment(0, 0, "a", 1));
    const std::string payload(1400, 'z');
    std::uint32_t seq = 0x12345678;
    for (int i = 0; i < 20000; ++i) {
        seq = seq * 1103515245u + 12345u;
        reassembler.Take(Segment(0, seq, payload, 1));
    }
    // Nothing to check but that it ends, within ASan's eyes; the skipped count is huge.
    EXPECT_GT(reassembler.BytesMissing(), 0u);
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
