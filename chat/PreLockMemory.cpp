#include "chat/PreLockMemory.h"

#include "core/ProtocolNumbers.h"

#include <algorithm>
#include <cstring>

namespace murmel {

namespace {

bool MoreThanAfter(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
    return later > earlier &&
           static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier) >
               static_cast<std::uint64_t>(limit);
}

} // namespace

void TPreLockMemory::Observe(const TPacketInfo& packetInfo) {
    const auto flags = static_cast<std::uint16_t>(packetInfo.TcpOffsetFlags & 0xFF);
    const bool syn = (flags & kTcpSyn) != 0;
    const bool end = (flags & (kTcpFin | kTcpRst)) != 0;
    if (!syn && !end && packetInfo.Payload.empty())
        return; // a bare acknowledgement tells nothing kept here
    if (FSlots.empty())
        FSlots.resize(kSlots);
    // Over IPv4 (most frames) the slot and the flow are told by three words, without building
    // the key: this runs for every TCP frame with payload before the lock.
    const bool ipv4 = packetInfo.EtherType != kEtherTypeIpv6;
    const std::uint32_t ports = packetInfo.SourcePort << 16 | (packetInfo.DestPort & 0xFFFF);
    std::size_t index;
    if (ipv4) {
        const std::uint64_t h =
            (std::uint64_t{packetInfo.SourceIp} << 32 | packetInfo.DestIp) * 0x9E3779B97F4A7C15ull ^
            ports * 0xC2B2AE3D27D4EB4Full;
        index = static_cast<std::size_t>(h >> 52); // 12 bits: kSlots
    } else {
        TFlowKey key;
        key.Ipv6 = true;
        key.Source = packetInfo.SourceIp6;
        key.Dest = packetInfo.DestIp6;
        key.SourcePort = static_cast<std::uint16_t>(packetInfo.SourcePort);
        key.DestPort = static_cast<std::uint16_t>(packetInfo.DestPort);
        index = TFlowKeyHash{}(key) % kSlots;
    }
    TSlot& slot = FSlots[index];
    const bool same =
        slot.Used && (ipv4 ? !slot.Key.Ipv6 && slot.V4Source == packetInfo.SourceIp &&
                                 slot.V4Dest == packetInfo.DestIp && slot.Ports == ports
                           : slot.Key == SegmentOf(packetInfo).Flow);
    if (same && !syn && !end && !slot.Whole) {
        // The common case: a flow met before, nothing kept; only its line state may change.
        slot.LastUs = packetInfo.TimeUs;
        const bool midLine = packetInfo.Payload.back() != '\n';
        if (midLine != slot.MidLine && !Suspect(packetInfo))
            slot.MidLine = midLine;
        return;
    }
    const TTcpSegment segment = SegmentOf(packetInfo);
    const std::int64_t now = packetInfo.TimeUs;
    if (syn) {
        if ((same && slot.Handshake && slot.Isn == segment.Seq) || Suspect(packetInfo))
            return; // a copy of the SYN, or one that may not be one
        Forget(slot);
        Claim(slot, segment.Flow, ports);
        slot.Handshake = slot.Whole = true;
        slot.Isn = segment.Seq;
        slot.HandshakeSerial = ++FSerial;
        slot.HandshakeUs = slot.LastUs = now;
        return;
    }
    if (!same) {
        if (end || packetInfo.Payload.back() == '\n')
            return; // nothing to remember of a flow met in the middle
        if (slot.Used && slot.Handshake &&
            !MoreThanAfter(now, slot.HandshakeUs, kHandshakeMemoryUs))
            return; // a recent handshake keeps its place
        if (Suspect(packetInfo))
            return;
        Forget(slot);
        Claim(slot, segment.Flow, ports);
        slot.MidLine = true;
        slot.LastUs = now;
        return;
    }
    if (end) {
        if (!Suspect(packetInfo))
            Forget(slot); // it ended: nothing of it is to come
        return;
    }
    slot.LastUs = now;
    if (slot.Whole && !slot.Kept.empty() &&
        MoreThanAfter(now, slot.Kept.front().TimeUs, kMaxKeptUs))
        DropKept(slot);
    const std::size_t size = packetInfo.Payload.size();
    if (slot.Whole && (slot.KeptBytes + size > kMaxKeptBytes || FKeptAll + size > kMaxKeptBytesAll))
        DropKept(slot);
    const bool midLine = packetInfo.Payload.back() != '\n';
    if (slot.Whole) {
        const bool suspect = Suspect(packetInfo);
        slot.Kept.push_back(
            {++FSerial, segment.Seq, flags, std::string(packetInfo.Payload), now, suspect});
        slot.KeptBytes += size;
        FKeptAll += size;
        if (!suspect)
            slot.MidLine = midLine;
    } else if (midLine != slot.MidLine && !Suspect(packetInfo)) {
        slot.MidLine = midLine;
    }
}

void TPreLockMemory::Replay(std::uint16_t port, std::int64_t nowUs,
                            TStreamReassembler& reassembler) {
    struct TStep {
        std::uint64_t Serial;
        const TSlot* Slot;
        const TKept* Kept; // null: the handshake
    };
    std::vector<TStep> steps;
    for (TSlot& slot : FSlots) {
        if (!slot.Used || slot.Key.SourcePort != port)
            continue;
        if (slot.Whole && !slot.Kept.empty() &&
            MoreThanAfter(nowUs, slot.Kept.front().TimeUs, kMaxKeptUs))
            DropKept(slot);
        if (slot.Handshake && slot.Whole &&
            !MoreThanAfter(nowUs, slot.HandshakeUs, kHandshakeMemoryUs)) {
            steps.push_back({slot.HandshakeSerial, &slot, nullptr});
            for (const TKept& kept : slot.Kept)
                steps.push_back({kept.Serial, &slot, &kept});
        } else if (slot.MidLine && !MoreThanAfter(nowUs, slot.LastUs, kHandshakeMemoryUs)) {
            reassembler.MarkMidLine(slot.Key);
        }
    }
    std::sort(steps.begin(), steps.end(),
              [](const TStep& a, const TStep& b) { return a.Serial < b.Serial; });
    for (const TStep& step : steps) {
        TTcpSegment segment;
        segment.Flow = step.Slot->Key;
        if (step.Kept == nullptr) {
            segment.Seq = step.Slot->Isn;
            segment.Flags = kTcpSyn;
            segment.TimeUs = step.Slot->HandshakeUs;
        } else {
            segment.Seq = step.Kept->Seq;
            segment.Flags = step.Kept->Flags;
            segment.Payload = step.Kept->Payload;
            segment.TimeUs = step.Kept->TimeUs;
            segment.Suspect = step.Kept->Suspect;
        }
        reassembler.Take(segment);
    }
    Clear();
}

void TPreLockMemory::Clear() {
    FSlots.clear();
    FSlots.shrink_to_fit();
    FKeptAll = 0;
}

void TPreLockMemory::Claim(TSlot& slot, const TFlowKey& key, std::uint32_t ports) {
    slot.Key = key;
    slot.Used = true;
    std::memcpy(&slot.V4Source, key.Source.data(), 4);
    std::memcpy(&slot.V4Dest, key.Dest.data(), 4);
    slot.Ports = ports;
}

void TPreLockMemory::Forget(TSlot& slot) {
    DropKept(slot);
    slot = TSlot{};
}

void TPreLockMemory::DropKept(TSlot& slot) {
    FKeptAll -= slot.KeptBytes;
    slot.KeptBytes = 0;
    slot.Kept.clear();
    slot.Kept.shrink_to_fit();
    slot.Whole = false;
}

} // namespace murmel
