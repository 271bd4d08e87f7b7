// The model of the stream rules, compiled on its own without the fuzzer's coverage hooks: its
// map walks would cost most of every run and tell the fuzzer nothing about the code under test.
#include "StreamModel.h"

#include <algorithm>

namespace murmel::fuzz {

void TStreamModel::Take(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags,
                        std::string_view payload, std::int64_t timeUs, bool suspectSent) {
    const bool suspect = suspectSent && !FTrust;
    const bool synFlag = (flags & kTcpSyn) != 0;
    TFlow* flow = Find(key);
    if (flow == nullptr) {
        if (suspect || Ended(key, seq, synFlag, timeUs))
            return;
        flow = &Open(key, seq, synFlag, timeUs);
    } else if (!suspect && synFlag && !(flow->SynSeen && flow->Isn == seq)) {
        End(*flow, timeUs, false);
        flow = &Open(key, seq, true, timeUs);
    }
    if (!suspect) {
        Touch(*flow);
        flow->LastTimeUs = timeUs;
    }
    const std::uint64_t origin = ++FSegments;
    if (FinReached(*flow)) {
        End(*flow, timeUs, true);
        return;
    }

    const bool syn = synFlag && !suspect;
    const std::uint64_t start = Place(flow->Next, seq) + (syn ? 1 : 0);
    const std::uint64_t finAt = start + payload.size();
    std::string bytes(payload);
    if (flow->FinSeen) {
        while (!bytes.empty() && start + bytes.size() > flow->FinAt)
            bytes.pop_back();
    }
    if (!bytes.empty()) {
        const std::uint64_t end = start + bytes.size();
        if (!suspect && flow->Delivered && start < flow->Earliest) {
            CountGap(*flow, flow->Earliest - start);
            flow->Earliest = start;
        }
        if (!suspect && start <= flow->Next && end > flow->Next) {
            DeliverAt(*flow, std::string_view(bytes).substr(flow->Next - start), timeUs);
            DeliverFollowing(*flow, timeUs);
        } else if (end > flow->Next) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const std::uint64_t at = start + i;
                if (at < flow->Next)
                    continue;
                const auto held = flow->Held.find(at);
                if (held != flow->Held.end()) {
                    if (suspect || !held->second.Suspect)
                        continue; // the first copy wins, a good one over a suspect
                    Erase(*flow, at);
                }
                Insert(*flow, at, {bytes[i], origin, timeUs, suspect});
            }
            while ((flow->Held.size() > kMaxHeldBytes || flow->Pieces > kMaxHeldPieces) &&
                   (DropSuspectsBeyondGood(*flow) || GiveUp(*flow, timeUs, ~std::uint64_t{0}))) {
            }
        }
    }
    if (!suspect && (flags & kTcpFin) != 0 && !flow->FinSeen) {
        flow->FinSeen = true;
        flow->FinAt = finAt;
    }
    while (!flow->GoodTimes.empty() &&
           Later(timeUs, flow->GoodTimes.begin()->first, kGapTimeoutUs) &&
           GiveUp(*flow, timeUs, ~std::uint64_t{0})) {
    }
    while (CostAll() > kMaxHeldBytesAll || FPiecesAll > kMaxHeldPiecesAll) {
        TFlow* most = nullptr;
        for (auto& [name, other] : FFlows)
            if (!other.Held.empty() &&
                (most == nullptr || Cost(other) > Cost(*most) ||
                 (Cost(other) == Cost(*most) && other.Serial > most->Serial)))
                most = &other;
        if (most == nullptr)
            break;
        if (!DropSuspectsBeyondGood(*most) && !GiveUp(*most, timeUs, ~std::uint64_t{0}))
            while (!most->Held.empty())
                Erase(*most, most->Held.begin()->first);
        if (most != flow && FinReached(*most))
            End(*most, timeUs, true);
    }
    if ((!suspect && (flags & kTcpRst) != 0) || FinReached(*flow))
        End(*flow, timeUs, true);
}

void TStreamModel::Ack(const TFlowKey& key, std::uint32_t ack, std::int64_t timeUs) {
    TFlow* flow = Find(key);
    if (flow == nullptr)
        return;
    std::uint64_t upTo = Place(flow->Next, ack);
    if (flow->FinSeen)
        upTo = std::min(upTo, flow->FinAt);
    while (flow->Next < upTo && GiveUp(*flow, timeUs, upTo)) {
    }
    if (FinReached(*flow))
        End(*flow, timeUs, true);
}

void TStreamModel::MarkMidLine(const TFlowKey& key) {
    const std::string name = Name(key);
    if (std::find(FMidLine.begin(), FMidLine.end(), name) != FMidLine.end())
        return;
    if (FMidLine.size() >= kMaxMidLineFlows)
        FMidLine.pop_front();
    FMidLine.push_back(name);
}

void TStreamModel::TrustSuspects() {
    if (FTrust)
        return;
    FTrust = true;
    std::vector<std::string> ended;
    for (auto use = FByUse.rbegin(); use != FByUse.rend(); ++use) { // the most recent first
        TFlow& flow = FFlows.at(use->second);
        for (auto& [at, byte] : flow.Held) {
            if (byte.Suspect) {
                byte.Suspect = false;
                ++flow.GoodTimes[byte.TimeUs];
            }
        }
        DeliverFollowing(flow, flow.LastTimeUs);
        if (FinReached(flow))
            ended.push_back(use->second);
    }
    for (const std::string& name : ended) {
        TFlow& flow = FFlows.at(name);
        End(flow, flow.LastTimeUs, true);
    }
}

void TStreamModel::Finish() {
    while (!FFlows.empty()) {
        TFlow& oldest = LeastRecentlyUsed();
        End(oldest, oldest.LastTimeUs, false);
    }
    FEnded.clear();
}

void TStreamModel::Reset() {
    FFlows.clear();
    FByUse.clear();
    FEnded.clear();
    FGapIndex.clear();
    Gaps.clear();
    OtherGaps = TFlowGaps{};
    OtherGapFlows = 0;
    FPiecesAll = 0;
    FHeldAll = 0;
    FMidLine.clear();
    FTrust = false;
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

std::size_t TStreamModel::HeldAll() const {
    return FHeldAll;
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
        if (!oldest.Pending.empty() || oldest.SkipToLf)
            MarkMidLine(oldest.Key);
        End(oldest, oldest.LastTimeUs, false);
    }
    TFlow flow;
    flow.Key = key;
    flow.Serial = ++FSerial;
    flow.Next = (1ull << 32) + seq + (syn ? 1 : 0);
    flow.SynSeen = syn;
    flow.Isn = seq;
    flow.LastTimeUs = timeUs;
    const std::string name = Name(key);
    if (const auto mid = std::find(FMidLine.begin(), FMidLine.end(), name); mid != FMidLine.end()) {
        flow.SkipToLf = flow.SkipAtStart = !syn;
        FMidLine.erase(mid);
    }
    TFlow& opened = FFlows[name] = std::move(flow);
    Touch(opened);
    return opened;
}

bool TStreamModel::Ended(const TFlowKey& key, std::uint32_t seq, bool syn, std::int64_t timeUs) {
    if (FEnded.empty())
        return false;
    while (!FEnded.empty() && Later(timeUs, FEnded.front().EndUs, kEndedMemoryUs))
        FEnded.pop_front();
    const std::string name = Name(key);
    for (auto it = FEnded.begin(); it != FEnded.end(); ++it) {
        if (it->Name != name)
            continue;
        if (!syn || (it->SynSeen && it->Isn == seq))
            return true;
        FEnded.erase(it);
        return false;
    }
    return false;
}

void TStreamModel::Remember(const TFlow& flow, std::int64_t timeUs) {
    const std::string name = Name(flow.Key);
    for (auto it = FEnded.begin(); it != FEnded.end(); ++it)
        if (it->Name == name) {
            FEnded.erase(it);
            break;
        }
    if (FEnded.size() >= kMaxEndedFlows)
        FEnded.pop_front();
    FEnded.push_back({name, flow.Isn, flow.SynSeen, timeUs});
}

void TStreamModel::End(TFlow& flow, std::int64_t timeUs, bool remember) {
    while ((!flow.GoodTimes.empty() || (flow.FinSeen && flow.Next < flow.FinAt)) &&
           !FinReached(flow) && GiveUp(flow, timeUs, ~std::uint64_t{0})) {
    }
    while (!flow.Held.empty())
        Erase(flow, flow.Held.begin()->first);
    if (!flow.Pending.empty()) {
        if (FinReached(flow))
            Emit(flow, flow.Pending, timeUs);
        else
            ++GapsOf(flow).LinesDroppedAtEnd;
    }
    if (remember)
        Remember(flow, timeUs);
    FByUse.erase(flow.LastUse);
    FFlows.erase(Name(flow.Key));
}

std::uint64_t TStreamModel::FirstGood(const TFlow& flow) {
    for (const auto& [at, byte] : flow.Held)
        if (!byte.Suspect && at >= flow.Next)
            return at;
    return ~std::uint64_t{0};
}

std::size_t TStreamModel::Cost(const TFlow& flow) const {
    return flow.Held.size() + kPieceCost * flow.Pieces;
}

bool TStreamModel::DropSuspectsBeyondGood(TFlow& flow) {
    std::uint64_t lastGood = flow.Next;
    if (flow.FinSeen)
        lastGood = std::max(lastGood, flow.FinAt);
    for (const auto& [at, byte] : flow.Held)
        if (!byte.Suspect)
            lastGood = std::max(lastGood, at + 1);
    bool dropped = false;
    while (!flow.Held.empty() && flow.Held.rbegin()->first >= lastGood) {
        Erase(flow, flow.Held.rbegin()->first);
        dropped = true;
    }
    return dropped;
}

bool TStreamModel::SameOriginAt(const TFlow& flow, std::uint64_t at, std::uint64_t origin) {
    const auto found = flow.Held.find(at);
    return found != flow.Held.end() && found->second.Origin == origin;
}

void TStreamModel::Insert(TFlow& flow, std::uint64_t at, const TByte& byte) {
    const std::size_t before = flow.Pieces;
    flow.Pieces += 1;
    flow.Pieces -= SameOriginAt(flow, at - 1, byte.Origin) ? 1 : 0;
    flow.Pieces -= SameOriginAt(flow, at + 1, byte.Origin) ? 1 : 0;
    FPiecesAll = FPiecesAll - before + flow.Pieces;
    flow.Held.emplace(at, byte);
    if (!byte.Suspect)
        ++flow.GoodTimes[byte.TimeUs];
    ++FHeldAll;
}

void TStreamModel::Erase(TFlow& flow, std::uint64_t at) {
    const TByte byte = flow.Held.at(at);
    const std::uint64_t origin = byte.Origin;
    flow.Held.erase(at);
    if (!byte.Suspect && --flow.GoodTimes[byte.TimeUs] == 0)
        flow.GoodTimes.erase(byte.TimeUs);
    --FHeldAll;
    const std::size_t before = flow.Pieces;
    flow.Pieces -= 1;
    flow.Pieces += SameOriginAt(flow, at - 1, origin) ? 1 : 0;
    flow.Pieces += SameOriginAt(flow, at + 1, origin) ? 1 : 0;
    FPiecesAll = FPiecesAll - before + flow.Pieces;
}

void TStreamModel::DeliverFollowing(TFlow& flow, std::int64_t timeUs) {
    while (!flow.Held.empty() && flow.Held.begin()->first < flow.Next)
        Erase(flow, flow.Held.begin()->first);
    while (!flow.Held.empty() && flow.Held.begin()->first == flow.Next) {
        const TByte first = flow.Held.begin()->second;
        if (first.Suspect)
            return;
        std::string run;
        std::uint64_t at = flow.Next;
        while (!flow.Held.empty() && flow.Held.begin()->first == at &&
               flow.Held.begin()->second.Origin == first.Origin) {
            run += flow.Held.begin()->second.Value;
            Erase(flow, at);
            ++at;
        }
        DeliverAt(flow, run, timeUs);
    }
}

void TStreamModel::DeliverAt(TFlow& flow, std::string_view run, std::int64_t timeUs) {
    if (run.empty())
        return;
    if (!flow.Delivered) {
        flow.Delivered = true;
        flow.Earliest = flow.Next;
    }
    flow.Next += run.size();
    Deliver(flow, run, timeUs);
}

bool TStreamModel::GiveUp(TFlow& flow, std::int64_t timeUs, std::uint64_t upTo) {
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t good = FirstGood(flow);
    if (flow.FinSeen)
        good = std::min(good, flow.FinAt);
    const std::uint64_t target = std::min(good, upTo);
    if (target == kNone || target <= flow.Next)
        return false;
    if (good == kNone) {
        Skip(flow, target); // nothing good beyond: no suspect is used
    } else {
        while (flow.Next < target) {
            while (!flow.Held.empty() && flow.Held.begin()->first < flow.Next)
                Erase(flow, flow.Held.begin()->first);
            const auto first = flow.Held.begin();
            if (first == flow.Held.end() || first->first >= target) {
                Skip(flow, target);
            } else if (first->first > flow.Next) {
                Skip(flow, first->first);
            } else if (!first->second.Suspect) {
                break;
            } else {
                const std::uint64_t origin = first->second.Origin;
                std::string run;
                for (std::uint64_t at = flow.Next; at < target; ++at) {
                    const auto byte = flow.Held.find(at);
                    if (byte == flow.Held.end() || byte->second.Origin != origin)
                        break;
                    run += byte->second.Value;
                    Erase(flow, at);
                }
                DeliverAt(flow, run, timeUs);
            }
        }
    }
    DeliverFollowing(flow, timeUs);
    return true;
}

void TStreamModel::Skip(TFlow& flow, std::uint64_t to) {
    CountGap(flow, to - flow.Next);
    if (!flow.Delivered) {
        flow.Delivered = true;
        flow.Earliest = flow.Next;
    }
    if (!flow.SkipToLf) {
        const bool cut = !flow.Pending.empty();
        if (cut)
            ++GapsOf(flow).LinesDropped;
        flow.Pending.clear();
        flow.SkipToLf = true;
        flow.SkipCounted = cut;
        flow.SkipAtStart = false;
    }
    flow.Next = to;
}

void TStreamModel::CountGap(TFlow& flow, std::uint64_t bytes) {
    Missing += bytes;
    TFlowGaps& gaps = GapsOf(flow);
    ++gaps.Gaps;
    gaps.BytesSkipped += bytes;
}

TFlowGaps& TStreamModel::GapsOf(TFlow& flow) {
    if (flow.Report == -2)
        return OtherGaps;
    if (flow.Report >= 0)
        return Gaps[static_cast<std::size_t>(flow.Report)];
    const std::string name = Name(flow.Key);
    if (const auto found = FGapIndex.find(name); found != FGapIndex.end()) {
        flow.Report = static_cast<long>(found->second);
    } else if (Gaps.size() < kMaxReportedFlows) {
        flow.Report = static_cast<long>(Gaps.size());
        FGapIndex[name] = Gaps.size();
        Gaps.push_back(TFlowGaps{flow.Key});
    } else {
        flow.Report = -2;
        ++OtherGapFlows;
        return OtherGaps;
    }
    return Gaps[static_cast<std::size_t>(flow.Report)];
}

void TStreamModel::Deliver(TFlow& flow, std::string_view run, std::int64_t timeUs) {
    for (const char c : run) {
        if (flow.SkipToLf) {
            if (c != '\n' && !flow.SkipCounted) {
                TFlowGaps& gaps = GapsOf(flow);
                ++(flow.SkipAtStart ? gaps.LinesDroppedAtStart : gaps.LinesDropped);
                flow.SkipCounted = true;
            }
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
