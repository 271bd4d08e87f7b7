#pragma once
// A plain model of the chat stream's TCP delivery rules, for the fuzz targets to hold the stream
// reassembler against. It keeps every held byte on its own in a map by its unwrapped sequence
// number, together with the segment it came from, that segment's capture time and whether it
// was a suspect: slow, but each rule reads as one step.
//
// The rules, per flow (source address and port, destination address and port):
// - a segment of no known flow whose flow ended (by FIN or RST) less than 120 s of capture time
//   before is dropped when it has no SYN or its SYN is the ended flow's own; at most 4096 ended
//   flows are remembered, the oldest forgotten first, and those past 120 s are forgotten when a
//   segment of no known flow comes;
// - the first segment sets the next expected number (+1 for a SYN); a SYN that is not a copy of
//   the flow's own first SYN ends the flow (as RST, not remembered) and starts a new one;
// - a suspect (its checksum is wrong) is taken as good once three suspects of its flow were
//   used; until then its SYN, FIN and RST are not acted on;
// - sequence numbers are placed nearest to the next expected one (modulo 2^32); bytes at or
//   beyond a FIN seen are dropped;
// - in a flow that only suspects started, the first good bytes set the next expected number,
//   and held bytes in front of them are dropped;
// - good bytes in front of the first byte delivered count as missing, from the lowest such byte
//   seen to the lowest before it;
// - a good segment that reaches the next expected number delivers its bytes from there; bytes
//   before it are dropped; bytes beyond it are held: a good byte takes the place of a held
//   suspect one, else the first held copy of a byte wins; held bytes that then follow on without
//   a gap are delivered, one run of one segment at a time, up to a suspect;
// - a place is given up (before a segment's bytes are taken while the oldest held byte is more
//   than 3 s of capture time older than it; after holding while the flow holds more than
//   kMaxHeldBytes bytes or kMaxHeldPieces pieces, then while all flows hold more than
//   kMaxHeldBytesAll bytes or kMaxHeldPiecesAll pieces, the flow holding the most bytes first,
//   of two holding as many the newer; at RST, a SYN that starts anew, the end and eviction): a
//   gap in front of the lowest held byte is skipped (counted, the partial line in front of it
//   and the text behind it up to its first LF make no line: one line dropped when either was
//   not empty), or the suspect run at the next expected number is used;
// - delivered bytes are cut at LF; the text after the last LF becomes a line at the flow's end,
//   or when it is longer than kMaxPendingLine after a run of bytes from one segment reached it;
// - the flow ends when its bytes up to its FIN are delivered (held bytes beyond dropped), at
//   RST; beyond kMaxFlows flows the least recently used is ended first, at its own last capture
//   time; the end of the capture ends every flow, least recently used first, and forgets the
//   ended ones.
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
    static constexpr std::int64_t kGapTimeoutUs = 3000000;
    static constexpr std::size_t kMaxEndedFlows = 4096;
    static constexpr std::int64_t kEndedMemoryUs = 120000000;
    static constexpr unsigned kSuspectsTrusted = 3;
    static constexpr std::size_t kMaxReportedFlows = 4096;

    std::vector<TModelLine> Lines;
    std::uint64_t Missing = 0;
    std::vector<TFlowGaps> Gaps; // in the order of each flow's first gap
    TFlowGaps OtherGaps;
    std::size_t OtherGapFlows = 0;

    // One segment of a flow; flags as in the TCP header's low byte.
    void Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags, std::string_view payload,
              std::int64_t timeUs, bool suspect = false);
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
        bool StartedBySuspect = false;
        bool SkipToLf = false;
        bool SkipCounted = false;
        bool TrustSuspects = false;
        unsigned SuspectsUsed = 0;
        std::int64_t LastTimeUs = 0;
        std::uint64_t LastUse = 0;
        std::map<std::uint64_t, TByte> Held;
        std::map<std::int64_t, std::size_t> HeldTimes; // capture time: how many held bytes have it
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
    TFlow& Open(const TFlowKey& key, std::uint32_t seq, bool syn, bool suspect,
                std::int64_t timeUs);
    bool Ended(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs);
    void Remember(const TFlow& flow, std::int64_t timeUs);
    void End(TFlow& flow, std::int64_t timeUs, bool remember);
    static bool FinReached(const TFlow& flow) { return flow.FinSeen && flow.Next >= flow.FinAt; }

    static std::int64_t OldestHeld(const TFlow& flow);
    // A piece is a run of held bytes of one origin: the count changes only next to the byte.
    static bool SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin);
    void Insert(TFlow& flow, std::uint64_t at, const TByte& byte);
    void Erase(TFlow& flow, std::uint64_t at);

    // Drops held bytes that lie before Next, then delivers the held bytes from Next on for as
    // long as they follow on, one run of one origin at a time, up to a suspect not trusted.
    void DeliverFollowing(TFlow& flow, std::int64_t timeUs);
    void DeliverAt(TFlow& flow, std::string_view run, std::int64_t timeUs);
    void GiveUpPlace(TFlow& flow, std::int64_t timeUs);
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
};

} // namespace murmel::fuzz
