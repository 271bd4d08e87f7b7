#pragma once
// A plain model of the chat stream's TCP delivery rules, for the fuzz targets to hold the stream
// reassembler against. It keeps every held byte on its own in a map by its unwrapped sequence
// number, together with the segment it came from and that segment's capture time: slow, but
// each rule reads as one step.
//
// The rules, per flow (source address and port, destination address and port):
// - the first segment sets the next expected number (+1 for a SYN); a SYN that is not a copy of
//   the flow's own first SYN ends the flow and starts a new one;
// - sequence numbers are placed nearest to the next expected one (modulo 2^32);
// - a segment that reaches the next expected number delivers its bytes from there; bytes before
//   it are dropped; bytes beyond it are held, the first held copy of a byte wins; held bytes that
//   then follow on without a gap are delivered;
// - a gap is given up (the held data goes on from its lowest number; the partial line in front
//   of the gap and the text behind it up to its first LF make no line): before a segment's bytes
//   are taken while the oldest held byte is more than 1 s of capture time older than it; after
//   holding while the flow holds more than kMaxHeldBytes bytes or more than kMaxHeldPieces
//   pieces (a piece: a run of held bytes from one segment); at FIN, RST, the end and eviction;
// - delivered bytes are cut at LF; the text after the last LF becomes a line at the flow's end,
//   or when it is longer than kMaxPendingLine after a run of bytes from one segment reached it;
// - FIN and RST end the flow after its bytes; beyond kMaxFlows flows the least recently used is
//   ended first, at its own last capture time; the end of the capture ends every flow, least
//   recently used first.
// A line carries the capture time of the segment being taken when it came out.
#include "chat/StreamReassembler.h"
#include "core/ProtocolNumbers.h"

#include <cstddef>
#include <cstdint>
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
    static constexpr std::size_t kMaxHeldBytes = 256 * 1024;
    static constexpr std::size_t kMaxHeldPieces = 4096;
    static constexpr std::size_t kMaxPendingLine = 64 * 1024;
    static constexpr std::int64_t kGapTimeoutUs = 1000000;

    std::vector<TModelLine> Lines;
    std::uint64_t Missing = 0;

    // One segment of a flow; flags as in the TCP header's low byte.
    void Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags, std::string_view payload,
              std::int64_t timeUs);
    // The end of the capture: every flow ends, least recently used first.
    void Finish();
    // Start: every flow forgotten without a line, nothing missing.
    void Reset();

    std::size_t FlowCount() const { return FFlows.size(); }

    // The most held bytes and the longest partial line of any flow.
    std::size_t MostHeld() const;
    std::size_t LongestPending() const;

private:
    struct TByte {
        char Value = 0;
        std::uint64_t Origin = 0; // the segment it came from
        std::int64_t TimeUs = 0;
    };
    struct TFlow {
        TFlowKey Key;
        std::uint64_t Next = 0;
        bool SynSeen = false;
        std::uint32_t Isn = 0;
        bool SkipToLf = false;
        std::int64_t LastTimeUs = 0;
        std::uint64_t LastUse = 0;
        std::map<std::uint64_t, TByte> Held;
        std::map<std::int64_t, std::size_t> HeldTimes; // capture time: how many held bytes have it
        std::size_t Pieces = 0;
        std::string Pending;
    };

    static bool Later(std::int64_t later, std::int64_t earlier, std::int64_t limit);

    // The unwrapped number nearest to next with the low 32 bits of seq.
    static std::uint64_t Place(std::uint64_t next, std::uint32_t seq);

    static std::string Name(const TFlowKey& key);

    TFlow* Find(const TFlowKey& key);

    void Touch(TFlow& flow);

    TFlow& LeastRecentlyUsed();
    TFlow& Open(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs);

    void End(TFlow& flow, std::int64_t timeUs);

    static std::int64_t OldestHeld(const TFlow& flow);
    // A piece is a run of held bytes of one origin: the count changes only next to the byte.
    static bool SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin);
    void Insert(TFlow& flow, std::uint64_t at, const TByte& byte);
    void Erase(TFlow& flow, std::uint64_t at);

    // Drops held bytes that lie before Next, then delivers the held bytes from Next on for as
    // long as they follow on, one run of one origin at a time.
    void DeliverFollowing(TFlow& flow, std::int64_t timeUs);

    void GiveUpGap(TFlow& flow, std::int64_t timeUs);

    void Deliver(TFlow& flow, std::string_view run, std::int64_t timeUs);

    void Emit(const TFlow& flow, std::string_view line, std::int64_t timeUs);

    std::map<std::string, TFlow> FFlows;         // by the flow's key as bytes
    std::map<std::uint64_t, std::string> FByUse; // the flows by their last use, oldest first
    std::uint64_t FClock = 0;
    std::uint64_t FSegments = 0;
};

} // namespace murmel::fuzz
