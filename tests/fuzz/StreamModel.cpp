// The model of the stream rules, compiled on its own without the fuzzer's coverage hooks: its
// map walks would cost most of every run and tell the fuzzer nothing about the code under test.
#include "StreamModel.h"

#include <algorithm>

namespace murmel::fuzz {

void TStreamModel::Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags,
                        std::string_view payload, std::int64_t timeUs) {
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

void TStreamModel::Finish() {
    while (!FFlows.empty()) {
        TFlow& oldest = LeastRecentlyUsed();
        End(oldest, oldest.LastTimeUs);
    }
}

void TStreamModel::Reset() {
    FFlows.clear();
    FByUse.clear();
    Missing = 0;
}

std::size_t TStreamModel::MostHeld() const {
    std::size_t most = 0;
    for (const auto& [name, flow] : FFlows)
        most = std::max(most, flow.Held.size());
    return most;
}

std::size_t TStreamModel::LongestPending() const {
    std::size_t most = 0;
    for (const auto& [name, flow] : FFlows)
        most = std::max(most, flow.Pending.size());
    return most;
}

bool TStreamModel::Later(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
    return static_cast<__int128>(later) - earlier > limit;
}

std::uint64_t TStreamModel::Place(std::uint64_t next, std::uint32_t seq) {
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

std::string TStreamModel::Name(const TFlowKey& key) {
    std::string name(reinterpret_cast<const char*>(key.Source.data()), key.Source.size());
    name.append(reinterpret_cast<const char*>(key.Dest.data()), key.Dest.size());
    name += static_cast<char>(key.SourcePort >> 8);
    name += static_cast<char>(key.SourcePort);
    name += static_cast<char>(key.DestPort >> 8);
    name += static_cast<char>(key.DestPort);
    name += key.Ipv6 ? '6' : '4';
    return name;
}

TStreamModel::TFlow* TStreamModel::Find(const TFlowKey& key) {
    const auto found = FFlows.find(Name(key));
    return found == FFlows.end() ? nullptr : &found->second;
}

void TStreamModel::Touch(TFlow& flow) {
    FByUse.erase(flow.LastUse);
    flow.LastUse = ++FClock;
    FByUse[flow.LastUse] = Name(flow.Key);
}

TStreamModel::TFlow& TStreamModel::LeastRecentlyUsed() {
    return FFlows.at(FByUse.begin()->second);
}

TStreamModel::TFlow& TStreamModel::Open(const TFlowKey& key, std::uint32_t seq, bool syn,
                                        std::int64_t timeUs) {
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

void TStreamModel::End(TFlow& flow, std::int64_t timeUs) {
    while (!flow.Held.empty())
        GiveUpGap(flow, timeUs);
    if (!flow.Pending.empty())
        Emit(flow, flow.Pending, timeUs);
    FByUse.erase(flow.LastUse);
    FFlows.erase(Name(flow.Key));
}

std::int64_t TStreamModel::OldestHeld(const TFlow& flow) {
    return flow.HeldTimes.begin()->first;
}

bool TStreamModel::SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin) {
    const auto found = flow.Held.find(at);
    return found != flow.Held.end() && found->second.Origin == origin;
}

void TStreamModel::Insert(TFlow& flow, std::uint64_t at, const TByte& byte) {
    flow.Pieces += 1;
    flow.Pieces -= SameOriginAt(flow, at - 1, byte.Origin) ? 1 : 0;
    flow.Pieces -= SameOriginAt(flow, at + 1, byte.Origin) ? 1 : 0;
    flow.Held.emplace(at, byte);
    ++flow.HeldTimes[byte.TimeUs];
}

void TStreamModel::Erase(TFlow& flow, std::uint64_t at) {
    const TByte byte = flow.Held.at(at);
    const std::uint64_t origin = byte.Origin;
    flow.Held.erase(at);
    if (--flow.HeldTimes[byte.TimeUs] == 0)
        flow.HeldTimes.erase(byte.TimeUs);
    flow.Pieces -= 1;
    flow.Pieces += SameOriginAt(flow, at - 1, origin) ? 1 : 0;
    flow.Pieces += SameOriginAt(flow, at + 1, origin) ? 1 : 0;
}

void TStreamModel::DeliverFollowing(TFlow& flow, std::int64_t timeUs) {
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

void TStreamModel::GiveUpGap(TFlow& flow, std::int64_t timeUs) {
    const std::uint64_t resume = flow.Held.begin()->first;
    Missing += resume - flow.Next;
    flow.Next = resume;
    flow.Pending.clear();
    flow.SkipToLf = true;
    DeliverFollowing(flow, timeUs);
}

void TStreamModel::Deliver(TFlow& flow, std::string_view run, std::int64_t timeUs) {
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

void TStreamModel::Emit(const TFlow& flow, std::string_view line, std::int64_t timeUs) {
    Lines.push_back({std::string(line), timeUs, flow.Key.SourcePort});
}

} // namespace murmel::fuzz
