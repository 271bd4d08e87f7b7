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

#include <algorithm>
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

    void Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags, std::string_view payload,
              std::int64_t timeUs) {
        const bool syn = (flags & kTcpSyn) != 0;
        TFlow* flow = Find(key);
        if (flow != nullptr && syn && !(flow->SynSeen && flow->Isn == seq)) {
            End(*flow, timeUs);
            flow = nullptr;
        }
        if (flow == nullptr)
            flow = &Open(key, seq, syn, timeUs);
        Touch(*flow);
        flow->LastTimeUs = timeUs;
        const std::uint64_t origin = ++FSegments;

        while (!flow->Held.empty() && Later(timeUs, OldestHeld(*flow), kGapTimeoutUs))
            GiveUpGap(*flow, timeUs);

        const std::uint64_t start = Place(flow->Next, seq) + (syn ? 1 : 0);
        const std::uint64_t end = start + payload.size();
        if (start <= flow->Next && end > flow->Next) {
            const std::size_t skip = static_cast<std::size_t>(flow->Next - start);
            flow->Next = end;
            Deliver(*flow, payload.substr(skip), timeUs);
            DeliverFollowing(*flow, timeUs);
        } else if (start > flow->Next) {
            for (std::size_t i = 0; i < payload.size(); ++i)
                if (!flow->Held.contains(start + i))
                    Insert(*flow, start + i, {payload[i], origin, timeUs});
            while (flow->Held.size() > kMaxHeldBytes || flow->Pieces > kMaxHeldPieces)
                GiveUpGap(*flow, timeUs);
        }

        if ((flags & (kTcpFin | kTcpRst)) != 0)
            End(*flow, timeUs);
    }

    void Finish() {
        while (!FFlows.empty()) {
            TFlow& oldest = LeastRecentlyUsed();
            End(oldest, oldest.LastTimeUs);
        }
    }

    void Reset() {
        FFlows.clear();
        FByUse.clear();
        Missing = 0;
    }

    std::size_t FlowCount() const { return FFlows.size(); }

    // The most held bytes and the longest partial line of any flow.
    std::size_t MostHeld() const {
        std::size_t most = 0;
        for (const auto& [name, flow] : FFlows)
            most = std::max(most, flow.Held.size());
        return most;
    }
    std::size_t LongestPending() const {
        std::size_t most = 0;
        for (const auto& [name, flow] : FFlows)
            most = std::max(most, flow.Pending.size());
        return most;
    }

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

    static bool Later(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
        return static_cast<__int128>(later) - earlier > limit;
    }

    // The unwrapped number nearest to next with the low 32 bits of seq.
    static std::uint64_t Place(std::uint64_t next, std::uint32_t seq) {
        const std::uint64_t low = next & 0xFFFFFFFFu;
        const std::uint64_t base = next - low;
        std::uint64_t best = base + seq;
        for (const std::int64_t shift : {-1, 1}) {
            const std::uint64_t candidate = best + static_cast<std::uint64_t>(shift) * (1ull << 32);
            const auto distance = [next](std::uint64_t at) {
                return at > next ? at - next : next - at;
            };
            // A tie (exactly 2^31 away) goes to the lower one.
            if (distance(candidate) < distance(best) ||
                (distance(candidate) == distance(best) && candidate < best))
                best = candidate;
        }
        return best;
    }

    static std::string Name(const TFlowKey& key) {
        std::string name(reinterpret_cast<const char*>(key.Source.data()), key.Source.size());
        name.append(reinterpret_cast<const char*>(key.Dest.data()), key.Dest.size());
        name += static_cast<char>(key.SourcePort >> 8);
        name += static_cast<char>(key.SourcePort);
        name += static_cast<char>(key.DestPort >> 8);
        name += static_cast<char>(key.DestPort);
        name += key.Ipv6 ? '6' : '4';
        return name;
    }

    TFlow* Find(const TFlowKey& key) {
        const auto found = FFlows.find(Name(key));
        return found == FFlows.end() ? nullptr : &found->second;
    }

    void Touch(TFlow& flow) {
        FByUse.erase(flow.LastUse);
        flow.LastUse = ++FClock;
        FByUse[flow.LastUse] = Name(flow.Key);
    }

    TFlow& LeastRecentlyUsed() { return FFlows.at(FByUse.begin()->second); }

    TFlow& Open(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs) {
        if (FFlows.size() >= kMaxFlows) {
            TFlow& oldest = LeastRecentlyUsed();
            End(oldest, oldest.LastTimeUs);
        }
        TFlow flow;
        flow.Key = key;
        flow.Next = (1ull << 32) + seq + (syn ? 1 : 0);
        flow.SynSeen = syn;
        flow.Isn = seq;
        flow.LastTimeUs = timeUs;
        return FFlows[Name(key)] = std::move(flow);
    }

    void End(TFlow& flow, std::int64_t timeUs) {
        while (!flow.Held.empty())
            GiveUpGap(flow, timeUs);
        if (!flow.Pending.empty())
            Emit(flow, flow.Pending, timeUs);
        FByUse.erase(flow.LastUse);
        FFlows.erase(Name(flow.Key));
    }

    static std::int64_t OldestHeld(const TFlow& flow) { return flow.HeldTimes.begin()->first; }

    // A piece is a run of held bytes of one origin: the count changes only next to the byte.
    bool SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin) const {
        const auto found = flow.Held.find(at);
        return found != flow.Held.end() && found->second.Origin == origin;
    }
    void Insert(TFlow& flow, std::uint64_t at, const TByte& byte) {
        flow.Pieces += 1;
        flow.Pieces -= SameOriginAt(flow, at - 1, byte.Origin) ? 1 : 0;
        flow.Pieces -= SameOriginAt(flow, at + 1, byte.Origin) ? 1 : 0;
        flow.Held.emplace(at, byte);
        ++flow.HeldTimes[byte.TimeUs];
    }
    void Erase(TFlow& flow, std::uint64_t at) {
        const TByte byte = flow.Held.at(at);
        const std::uint64_t origin = byte.Origin;
        flow.Held.erase(at);
        if (--flow.HeldTimes[byte.TimeUs] == 0)
            flow.HeldTimes.erase(byte.TimeUs);
        flow.Pieces -= 1;
        flow.Pieces += SameOriginAt(flow, at - 1, origin) ? 1 : 0;
        flow.Pieces += SameOriginAt(flow, at + 1, origin) ? 1 : 0;
    }

    // Drops held bytes that lie before Next, then delivers the held bytes from Next on for as
    // long as they follow on, one run of one origin at a time.
    void DeliverFollowing(TFlow& flow, std::int64_t timeUs) {
        while (!flow.Held.empty() && flow.Held.begin()->first < flow.Next)
            Erase(flow, flow.Held.begin()->first);
        while (!flow.Held.empty() && flow.Held.begin()->first == flow.Next) {
            const std::uint64_t origin = flow.Held.begin()->second.Origin;
            std::string run;
            while (!flow.Held.empty() && flow.Held.begin()->first == flow.Next &&
                   flow.Held.begin()->second.Origin == origin) {
                run += flow.Held.begin()->second.Value;
                Erase(flow, flow.Next);
                ++flow.Next;
            }
            Deliver(flow, run, timeUs);
        }
    }

    void GiveUpGap(TFlow& flow, std::int64_t timeUs) {
        const std::uint64_t resume = flow.Held.begin()->first;
        Missing += resume - flow.Next;
        flow.Next = resume;
        flow.Pending.clear();
        flow.SkipToLf = true;
        DeliverFollowing(flow, timeUs);
    }

    void Deliver(TFlow& flow, std::string_view run, std::int64_t timeUs) {
        for (const char c : run) {
            if (flow.SkipToLf) {
                flow.SkipToLf = c != '\n';
            } else if (c == '\n') {
                Emit(flow, flow.Pending, timeUs);
                flow.Pending.clear();
            } else {
                flow.Pending += c;
            }
        }
        if (flow.Pending.size() > kMaxPendingLine) {
            Emit(flow, flow.Pending, timeUs);
            flow.Pending.clear();
        }
    }

    void Emit(const TFlow& flow, std::string_view line, std::int64_t timeUs) {
        Lines.push_back({std::string(line), timeUs, flow.Key.SourcePort});
    }

    std::map<std::string, TFlow> FFlows;         // by the flow's key as bytes
    std::map<std::uint64_t, std::string> FByUse; // the flows by their last use, oldest first
    std::uint64_t FClock = 0;
    std::uint64_t FSegments = 0;
};

} // namespace murmel::fuzz
