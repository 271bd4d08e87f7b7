// The stream reassembler alone over segments in any order, with overlaps, gaps, FIN, SYN and RST,
// suspects (segments whose checksum is wrong),
// many flows and hostile sequence numbers and capture times, against the plain model of the
// delivery rules (StreamModel.h): after every step the same lines (text, time, port), the same
// bytes skipped, the same gap figures per flow, the same flows, ended flows and bytes kept; and
// memory stays bounded: no flow holds more than kMaxHeldBytes or kMaxHeldSegments pieces or a
// partial line longer than kMaxPendingLine once a segment is taken, all flows together no more
// than kMaxHeldBytesAll and kMaxHeldSegmentsAll, and there are never more than kMaxFlows flows
// nor kMaxEndedFlows ended ones remembered. Each
// payload sits in a heap block of exactly its size that is freed after Take, so a byte read
// outside it or kept past the call is a sanitizer report.
//
// Input: steps until the input ends, each led by a byte whose top three bits say what it is:
//   0-3  a segment of flow (low five bits; 16 and up are IPv6) with its payload from the input:
//        flags-and-mode byte, 4-byte value (LE), time byte, 2-byte length (LE), payload
//   4    the same with a made payload of that length: then a byte, the LF spacing (0: none)
//   5    with bit 4 clear, many flows: a byte n, then 1000 + n flows of their own, one segment
//        each; with bit 4 set, a comb on flow (low four bits): a byte n, then 15360 + 16 n
//        one-byte segments at every other number from two past the flow's cursor on, pieces
//        that never join (past kMaxHeldSegments of them the gap is given up)
//   6    with bit 4 set, an acknowledgement of flow (low four bits) from its other side: a 2-byte
//        LE signed offset from the flow's cursor; with bit 4 clear and bit 3 set, the capture's
//        checksums taken as not filled in (TrustSuspects); else the end of the capture (Finish)
//   7    with bit 4 set, flow (low four bits) known to stand in mid-line (MarkMidLine); else Reset
// Flags-and-mode: bits 0-2 FIN, SYN, RST; bit 3 ACK; bit 7 a suspect (its checksum wrong); bits 4-5
// where the sequence number is, from the flow's cursor (the end of its last segment): 0 cursor +
// the value's low 16 bits as signed, 1 cursor + the value as signed, 2 the value itself, 3 cursor +
// 2^31 + the low byte as signed; bit 6 the time step is in seconds instead of units of 20 ms. Time
// byte: the step (low seven bits), backwards when bit 7 is set.
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "StreamModel.h"
#include "chat/StreamReassembler.h"
#include "core/ProtocolNumbers.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;
using fuzz::Check;
using fuzz::TModelLine;
using fuzz::TStreamModel;

static_assert(TStreamModel::kMaxFlows == TStreamReassembler::kMaxFlows);
static_assert(TStreamModel::kMaxHeldBytes == TStreamReassembler::kMaxHeldBytes);
static_assert(TStreamModel::kMaxHeldPieces == TStreamReassembler::kMaxHeldSegments);
static_assert(TStreamModel::kMaxHeldBytesAll == TStreamReassembler::kMaxHeldBytesAll);
static_assert(TStreamModel::kMaxHeldPiecesAll == TStreamReassembler::kMaxHeldSegmentsAll);
static_assert(TStreamModel::kMaxPendingLine == TStreamReassembler::kMaxPendingLine);
static_assert(TStreamModel::kGapTimeoutUs == TStreamReassembler::kGapTimeoutUs);
static_assert(TStreamModel::kMaxEndedFlows == TStreamReassembler::kMaxEndedFlows);
static_assert(TStreamModel::kEndedMemoryUs == TStreamReassembler::kEndedMemoryUs);
static_assert(TStreamModel::kPieceCost == TStreamReassembler::kPieceCost);
static_assert(TStreamModel::kMaxMidLineFlows == TStreamReassembler::kMaxMidLineFlows);
static_assert(TStreamModel::kMaxReportedFlows == TStreamReassembler::kMaxReportedFlows);

bool SameGaps(const TFlowGaps& a, const TFlowGaps& b) {
    return a.Key == b.Key && a.Gaps == b.Gaps && a.BytesSkipped == b.BytesSkipped &&
           a.LinesDropped == b.LinesDropped && a.LinesDroppedAtStart == b.LinesDroppedAtStart &&
           a.LinesDroppedAtEnd == b.LinesDroppedAtEnd;
}

class TLineKeeper : public TStreamLineTarget {
public:
    std::vector<TModelLine> Lines;
    void StreamLine(std::string_view line, std::int64_t timeUs, std::uint16_t port) override {
        Lines.push_back({std::string(line), timeUs, port});
    }
};

// Flows 0-15 over IPv4 and 16-31 with the same address bytes over IPv6: a pair differs in that
// flag alone. Two server ports, four clients.
TFlowKey FlowOf(unsigned index) {
    const unsigned j = index % 16;
    TFlowKey key;
    key.Ipv6 = index >= 16;
    key.Source = {10, 0, 0, 1};
    key.Dest = {10, 0, 0, static_cast<std::uint8_t>(2 + j / 4)};
    key.SourcePort = static_cast<std::uint16_t>(7000 + j % 2);
    key.DestPort = static_cast<std::uint16_t>(50000 + j % 4);
    return key;
}

TFlowKey ManyFlowOf(unsigned k) {
    TFlowKey key;
    key.Source = {10, 1, 0, 1};
    key.Dest = {10, 2, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
    key.SourcePort = 7100;
    key.DestPort = static_cast<std::uint16_t>(40000 + k);
    return key;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::string MadePayload(std::size_t length, unsigned lfSpacing) {
    std::string bytes(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = lfSpacing != 0 && i % lfSpacing == lfSpacing - 1
                       ? '\n'
                       : static_cast<char>('a' + i % 26);
    return bytes;
}

class TRun {
public:
    TRun() : FReassembler(FKeeper) {}

    void Segment(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags,
                 std::string_view payload, std::int64_t timeUs, bool compare = true,
                 bool suspect = false) {
        // Exactly the payload's size on the heap, freed when Take has returned.
        std::unique_ptr<char[]> block(new char[payload.size()]);
        if (!payload.empty())
            std::memcpy(block.get(), payload.data(), payload.size());
        TTcpSegment segment;
        segment.Flow = key;
        segment.Seq = seq;
        segment.Flags = flags;
        segment.Payload = std::string_view(block.get(), payload.size());
        segment.TimeUs = timeUs;
        segment.Suspect = suspect;
        FReassembler.Take(segment);
        block.reset();
        FModel.Take(key, seq, flags, payload, timeUs, suspect);
        if (compare)
            Compare();
    }
    void Ack(const TFlowKey& key, std::uint32_t ack, std::int64_t timeUs) {
        FReassembler.TakeAck(key, ack, timeUs);
        FModel.Ack(key, ack, timeUs);
        Compare();
    }
    void MarkMidLine(const TFlowKey& key) {
        FReassembler.MarkMidLine(key);
        FModel.MarkMidLine(key);
        Compare();
    }
    void TrustSuspects() {
        FReassembler.TrustSuspects();
        FModel.TrustSuspects();
        Compare();
    }
    void Finish() {
        FReassembler.Finish();
        FModel.Finish();
        Compare();
        Check(FReassembler.FlowCount() == 0, "flows left after Finish");
    }
    void Reset() {
        FReassembler.Reset();
        FModel.Reset();
        Compare();
    }

    void Compare() {
        Check(FKeeper.Lines.size() == FModel.Lines.size(), "another number of lines");
        for (; FCompared < FKeeper.Lines.size(); ++FCompared) {
            const TModelLine& got = FKeeper.Lines[FCompared];
            const TModelLine& want = FModel.Lines[FCompared];
            Check(got.Text == want.Text, "another line text than the model's");
            Check(got.TimeUs == want.TimeUs, "a line with another capture time");
            Check(got.Port == want.Port, "a line of another flow");
        }
        Check(FReassembler.BytesMissing() == FModel.Missing, "other bytes skipped at gaps");
        Check(FReassembler.FlowCount() == FModel.FlowCount(), "another number of flows");
        Check(FReassembler.FlowCount() <= TStreamReassembler::kMaxFlows, "too many flows");
        const TStreamReassembler::TKept kept = FReassembler.MostKept();
        Check(kept.HeldBytes <= TStreamReassembler::kMaxHeldBytes, "a flow holds too many bytes");
        Check(kept.HeldPieces <= TStreamReassembler::kMaxHeldSegments,
              "a flow holds too many pieces");
        Check(kept.PendingBytes <= TStreamReassembler::kMaxPendingLine,
              "a partial line past its limit");
        Check(kept.HeldCostAll <= TStreamReassembler::kMaxHeldBytesAll,
              "the flows hold pieces that cost too much");
        Check(kept.HeldPiecesAll <= TStreamReassembler::kMaxHeldSegmentsAll,
              "the flows hold too many pieces");
        Check(kept.HeldBytes == FModel.MostHeld(), "other bytes held than the model's");
        Check(kept.HeldCostAll == FModel.CostAll(), "another cost held in all than the model's");
        Check(kept.HeldPiecesAll == FModel.PiecesAll(), "other pieces held than the model's");
        Check(kept.PendingBytes == FModel.LongestPending(), "another partial line");
        Check(FReassembler.EndedFlowCount() == FModel.EndedFlowCount(),
              "another number of ended flows remembered");
        Check(FReassembler.EndedFlowCount() <= TStreamReassembler::kMaxEndedFlows,
              "too many ended flows remembered");
        const auto& gaps = FReassembler.FlowGaps();
        Check(gaps.size() == FModel.Gaps.size(), "another number of flows with gaps");
        for (std::size_t i = 0; i < gaps.size(); ++i)
            Check(SameGaps(gaps[i], FModel.Gaps[i]), "other gap figures of a flow");
        Check(FReassembler.OtherGapFlows() == FModel.OtherGapFlows &&
                  SameGaps(FReassembler.OtherGaps(), FModel.OtherGaps),
              "other gap figures of the other flows");
    }

private:
    TLineKeeper FKeeper;
    TStreamReassembler FReassembler;
    TStreamModel FModel;
    std::size_t FCompared = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TRun run;
    std::map<unsigned, std::uint32_t> cursor; // per flow: the end of its last segment
    std::int64_t timeUs = 1'700'000'000'000'000;
    std::string description;
    const bool describing = fuzz::Describing();
    auto describe = [&](const std::string& step) {
        if (describing)
            description += (description.empty() ? "" : " ") + step;
    };

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t lead = data[at];
        const unsigned kind = lead >> 5;
        if (kind <= 4) {
            const bool made = kind == 4;
            const std::size_t head = made ? 10 : 9;
            if (at + head > size)
                break;
            const unsigned flow = lead & 0x1F;
            const std::uint8_t flagsMode = data[at + 1];
            const std::uint32_t value = Le32(data + at + 2);
            const std::uint8_t timeStep = data[at + 6];
            std::size_t length = data[at + 7] | (std::size_t{data[at + 8]} << 8);
            const unsigned lfSpacing = made ? data[at + 9] : 0;
            at += head;
            std::string payload;
            if (made) {
                payload = MadePayload(length, lfSpacing);
            } else {
                length %= size - at + 1;
                payload.assign(reinterpret_cast<const char*>(data + at), length);
                at += length;
            }

            std::uint16_t flags = flagsMode & (kTcpFin | kTcpSyn | kTcpRst);
            if (flagsMode & 0x08)
                flags |= 0x10;
            const unsigned mode = (flagsMode >> 4) & 3;
            const std::uint32_t base = cursor[flow];
            std::uint32_t seq = 0;
            switch (mode) {
            case 0:
                seq = base + static_cast<std::uint32_t>(static_cast<std::int16_t>(value & 0xFFFF));
                break;
            case 1:
                seq = base + value;
                break;
            case 2:
                seq = value;
                break;
            default:
                seq = base + 0x80000000u +
                      static_cast<std::uint32_t>(static_cast<std::int8_t>(value & 0xFF));
                break;
            }
            const std::int64_t unit = (flagsMode & 0x40) ? 1'000'000 : 20'000;
            const std::int64_t step = (timeStep & 0x7F) * unit;
            timeUs += (timeStep & 0x80) ? -step : step;
            describe(std::string(made ? "made" : "seg") + " flow=" + std::to_string(flow) +
                     " flags=" + std::to_string(flagsMode) + " value=" + std::to_string(value) +
                     " time=" + std::to_string(timeStep) + " len=" + std::to_string(length) +
                     (made ? " lf=" + std::to_string(lfSpacing) : ""));

            run.Segment(FlowOf(flow), seq, flags, payload, timeUs, true, (flagsMode & 0x80) != 0);
            cursor[flow] =
                seq + static_cast<std::uint32_t>(payload.size()) + ((flags & kTcpSyn) != 0 ? 1 : 0);
        } else if (kind == 5 && (lead & 0x10) != 0) {
            if (at + 2 > size)
                break;
            const unsigned flow = lead & 0x0F;
            const unsigned count = 15360 + 16u * data[at + 1];
            at += 2;
            describe("comb flow=" + std::to_string(flow) + " n=" + std::to_string(count));
            const std::uint32_t base = cursor[flow];
            for (unsigned k = 0; k < count; ++k)
                run.Segment(FlowOf(flow), base + 2 + 2 * k, 0, k % 3 == 0 ? "\n" : "x", timeUs,
                            false);
            run.Compare();
        } else if (kind == 5) {
            if (at + 2 > size)
                break;
            const unsigned count = 1000 + data[at + 1];
            at += 2;
            describe("flows n=" + std::to_string(count));
            for (unsigned k = 0; k < count; ++k) {
                const std::string text = "flow " + std::to_string(k);
                run.Segment(ManyFlowOf(k), k * 977u, 0, text, timeUs, false);
            }
            run.Compare();
        } else if (kind == 6 && (lead & 0x10) != 0) {
            if (at + 3 > size)
                break;
            const unsigned flow = lead & 0x0F;
            const auto offset = static_cast<std::int16_t>(data[at + 1] | (data[at + 2] << 8));
            at += 3;
            describe("ack flow=" + std::to_string(flow) + " offset=" + std::to_string(offset));
            run.Ack(FlowOf(flow), cursor[flow] + static_cast<std::uint32_t>(offset), timeUs);
        } else if (kind == 6 && (lead & 0x08) != 0) {
            ++at;
            describe("trust");
            run.TrustSuspects();
        } else if (kind == 6) {
            ++at;
            describe("finish");
            run.Finish();
        } else if ((lead & 0x10) != 0) {
            ++at;
            describe("midline flow=" + std::to_string(lead & 0x0F));
            run.MarkMidLine(FlowOf(lead & 0x0F));
        } else {
            ++at;
            describe("reset");
            run.Reset();
        }
    }
    run.Finish();
    fuzz::Describe(description);
    return 0;
}
