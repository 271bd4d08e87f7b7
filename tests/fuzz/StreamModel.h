#pragma once
// A plain model of the chat stream's TCP delivery rules, for the fuzz targets to hold the stream
// reassembler against. It keeps every held byte on its own in a map by its unwrapped sequence
// number, together with the segment it came from, that segment's capture time and whether it
// was a suspect: slow, but each rule reads as one step.
//
// The rules, per flow (source address and port, destination address and port), as the chat
// stream's receiver sees them:
// - a suspect (its checksum is wrong, so every field may be) decides nothing: it opens no flow,
//   its SYN, FIN, RST are not acted on, and its bytes are only kept where no good byte is; once
//   the capture's checksums are taken as not filled in (TrustSuspects), every kept suspect byte
//   and every later suspect counts as good;
// - a good segment of no known flow whose flow ended (by FIN or RST) less than 120 s of capture
//   time before is dropped when it has no SYN or its SYN is the ended flow's own; at most 4096
//   ended flows are remembered, the oldest forgotten first, and those past 120 s are forgotten
//   when a segment of no known flow comes;
// - the first good segment sets the next expected number (+1 for a SYN); a good SYN that is not
//   a copy of the flow's own first SYN ends the flow (as RST, not remembered) and starts a new one;
// - sequence numbers are placed nearest to the next expected one (modulo 2^32); bytes at or
//   beyond a FIN seen are dropped;
// - good bytes in front of the first byte delivered count as missing, from the lowest such byte
//   seen to the lowest before it;
// - a good segment that reaches the next expected number delivers its bytes from there; bytes
//   before it are dropped; bytes beyond it are kept: a good byte takes the place of a kept
//   suspect one, else the first kept copy of a byte wins; kept bytes that then follow on are
//   delivered, one run of one segment at a time, up to a suspect;
// - a gap is given up, up to the first good byte at or beyond the next expected one (a kept good
//   byte, or the FIN) and never beyond an acknowledgement that gives it up: suspect bytes in it
//   are used (a run of one segment at a time) where a good byte lies beyond them, the rest is
//   skipped, each run of absent bytes a gap of its own; without a good byte beyond, what an
//   acknowledgement gives up is skipped whole;
// - gaps are given up: up to an acknowledgement of the other direction beyond the next expected
//   byte (at once); after a segment is placed, while the oldest kept good byte is more than 30 s
//   of capture time older than it; while the flow keeps more than kMaxHeldBytes bytes or
//   kMaxHeldPieces pieces, when no suspects lie beyond its last good byte to be dropped first;
//   while all flows keep pieces that cost more than kMaxHeldBytesAll (a piece: its bytes and
//   kPieceCost) or more than kMaxHeldPiecesAll pieces, the flow costing most first (of two alike,
//   the newer), again suspects beyond its last good byte first; at RST, a SYN that starts anew,
//   the end and eviction, as long as a good byte lies ahead;
// - a skipped gap drops the partial line in front of it and the text behind it up to its first
//   LF: one line dropped at gaps when either was not empty (once per line);
// - delivered bytes are cut at LF; the text after the last LF becomes a line at FIN, or when it
//   is longer than kMaxPendingLine after a run of bytes from one segment reached it; at RST, at a
//   SYN that starts anew, at eviction and at the end of the capture it is dropped and counted as
//   dropped at the end;
// - a flow opened without a SYN where the capture knew it stood in mid-line (MarkMidLine, or an
//   eviction with a partial line or in a skip) drops its text up to its first LF, counted as
//   dropped at the start;
// - the flow ends when its bytes up to its FIN are delivered (kept bytes beyond dropped), at
//   RST; beyond kMaxFlows flows the least recently used (by good segments) is ended first, at its
//   own last capture time; the end of the capture ends every flow, least recently used first, and
//   forgets the ended ones.
// A line carries the capture time of the segment being taken when it came out.
#include "chat/StreamReassembler.h"
#include "core/ProtocolNumbers.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murmel::fuzz {

struct TModelLine {
    std::string Text;
    std::int64_t TimeUs = 0;
    std::uint16_t Port = 0;
    bool operator==(const TModelLine&) const = default;
};

class TStreamModel {
public:
    // The limits as the rules state them, written again here so that a change of one in the
    // reassembler shows up as a difference.
    static constexpr std::size_t kMaxFlows = 1024;
    static constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxHeldPieces = 16384;
    static constexpr std::size_t kMaxHeldBytesAll = 64 * 1024 * 1024;
    static constexpr std::size_t kMaxHeldPiecesAll = 1024 * 1024;
    static constexpr std::size_t kMaxPendingLine = 64 * 1024;
    static constexpr std::int64_t kGapTimeoutUs = 30000000;
    static constexpr std::size_t kPieceCost = 160;
    static constexpr std::size_t kMaxMidLineFlows = 4096;
    static constexpr std::size_t kMaxEndedFlows = 4096;
    static constexpr std::int64_t kEndedMemoryUs = 120000000;
    static constexpr std::size_t kMaxReportedFlows = 4096;

    std::vector<TModelLine> Lines;
    std::uint64_t Missing = 0;
    std::vector<TFlowGaps> Gaps; // in the order of each flow's first gap
    TFlowGaps OtherGaps;
    std::size_t OtherGapFlows = 0;

    // One segment of a flow; flags as in the TCP header's low byte.
    void Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags, std::string_view payload,
              std::int64_t timeUs, bool suspect = false);
    // A good acknowledgement of the other direction of key: everything before ack arrived.
    void Ack(const TFlowKey& key, std::uint32_t ack, std::int64_t timeUs);
    void MarkMidLine(const TFlowKey& key);
    void TrustSuspects();
    // The end of the capture: every flow ends, least recently used first.
    void Finish();
    // Start: every flow forgotten without a line, nothing missing.
    void Reset();

    std::size_t FlowCount() const { return FFlows.size(); }
    std::size_t EndedFlowCount() const { return FEnded.size(); }

    // The most held bytes and the longest partial line of any flow; the bytes all flows hold.
    std::size_t MostHeld() const;
    std::size_t LongestPending() const;
    std::size_t HeldAll() const;
    std::size_t CostAll() const { return FHeldAll + kPieceCost * FPiecesAll; }
    std::size_t PiecesAll() const { return FPiecesAll; }

private:
    struct TByte {
        char Value = 0;
        std::uint64_t Origin = 0; // the segment it came from
        std::int64_t TimeUs = 0;
        bool Suspect = false;
    };
    struct TFlow {
        TFlowKey Key;
        std::uint64_t Serial = 0;
        std::uint64_t Next = 0;
        std::uint64_t Earliest = 0;
        std::uint64_t FinAt = 0;
        bool SynSeen = false;
        std::uint32_t Isn = 0;
        bool FinSeen = false;
        bool Delivered = false;
        bool SkipToLf = false;
        bool SkipCounted = false;
        bool SkipAtStart = false;
        std::int64_t LastTimeUs = 0;
        std::uint64_t LastUse = 0;
        std::map<std::uint64_t, TByte> Held;
        std::map<std::int64_t, std::size_t> GoodTimes; // capture time: how many good held bytes
        std::size_t Pieces = 0;
        std::string Pending;
        long Report = -1; // its place in Gaps once it had a gap; -2: counted in OtherGaps
    };
    struct TEnded {
        std::string Name;
        std::uint32_t Isn = 0;
        bool SynSeen = false;
        std::int64_t EndUs = 0;
    };

    static bool Later(std::int64_t later, std::int64_t earlier, std::int64_t limit);

    // The unwrapped number nearest to next with the low 32 bits of seq.
    static std::uint64_t Place(std::uint64_t next, std::uint32_t seq);

    static std::string Name(const TFlowKey& key);

    TFlow* Find(const TFlowKey& key);
    void Touch(TFlow& flow);
    TFlow& LeastRecentlyUsed();
    TFlow& Open(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs);
    bool Ended(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs);
    void Remember(const TFlow& flow, std::int64_t timeUs);
    void End(TFlow& flow, std::int64_t timeUs, bool remember);
    static bool FinReached(const TFlow& flow) { return flow.FinSeen && flow.Next >= flow.FinAt; }

    // The first good byte at or beyond Next, or 2^64 - 1.
    static std::uint64_t FirstGood(const TFlow& flow);
    std::size_t Cost(const TFlow& flow) const;
    bool DropSuspectsBeyondGood(TFlow& flow);
    // A piece is a run of held bytes of one origin: the count changes only next to the byte.
    static bool SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin);
    void Insert(TFlow& flow, std::uint64_t at, const TByte& byte);
    void Erase(TFlow& flow, std::uint64_t at);

    // Drops held bytes that lie before Next, then delivers the held bytes from Next on for as
    // long as they follow on, one run of one origin at a time, up to a suspect not trusted.
    void DeliverFollowing(TFlow& flow, std::int64_t timeUs);
    void DeliverAt(TFlow& flow, std::string_view run, std::int64_t timeUs);
    bool GiveUp(TFlow& flow, std::int64_t timeUs, std::uint64_t upTo);
    void Skip(TFlow& flow, std::uint64_t to);
    void CountGap(TFlow& flow, std::uint64_t bytes);
    TFlowGaps& GapsOf(TFlow& flow);

    void Deliver(TFlow& flow, std::string_view run, std::int64_t timeUs);

    void Emit(const TFlow& flow, std::string_view line, std::int64_t timeUs);

    std::map<std::string, TFlow> FFlows;         // by the flow's key as bytes
    std::map<std::uint64_t, std::string> FByUse; // the flows by their last use, oldest first
    std::deque<TEnded> FEnded;                   // oldest first
    std::map<std::string, std::size_t> FGapIndex;
    std::uint64_t FClock = 0;
    std::uint64_t FSegments = 0;
    std::uint64_t FSerial = 0;
    std::size_t FPiecesAll = 0;
    std::size_t FHeldAll = 0;
    std::deque<std::string> FMidLine; // oldest first
    bool FTrust = false;
};

} // namespace murmel::fuzz
