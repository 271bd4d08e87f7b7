#pragma once
// What the capture keeps of TCP flows while it searches for the marker, so that a stream found
// later starts where its receiver's did: the handshakes of recent flows (their SYN's sequence
// number, kHandshakeMemoryUs and kSlots flows), the payload of those flows since their handshake
// (kMaxKeptBytes and kMaxKeptUs a flow, kMaxKeptBytesAll in all), and for the others whether
// their last segment ended in mid-line. At the lock, Replay hands the locked port's flows to the
// reassembler: a flow whose whole payload since its handshake is kept starts at its handshake, a
// flow known to stand in mid-line drops the text up to its first LF.
//
// One slot per flow by its hash (a newer flow takes an older one's slot, except that a recent
// handshake keeps its slot against a flow without one), so a frame costs one look-up. A frame
// with a wrong checksum decides nothing: a suspect SYN, FIN or RST is ignored, and a suspect
// payload is only kept (as a suspect) for a flow already known.
//
// Threads: Observe and Replay run on the capture thread; Clear while no capture thread exists
// or on the capture thread.
#include "chat/StreamReassembler.h"
#include "core/PacketInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace murmel {

class TPreLockMemory {
public:
    static constexpr std::size_t kSlots = 4096; // 2^12: the IPv4 slot is a hash's top 12 bits
    static constexpr std::int64_t kHandshakeMemoryUs = 120000000;
    static constexpr std::size_t kMaxKeptBytes = 64 * 1024;
    static constexpr std::int64_t kMaxKeptUs = 3000000;
    static constexpr std::size_t kMaxKeptBytesAll = 16 * 1024 * 1024;

    // Whether a frame's checksum is wrong; asked only where the answer decides something.
    std::function<bool(const TPacketInfo&)> IsSuspect;

    // A TCP frame that did not lock.
    void Observe(const TPacketInfo& packetInfo);
    // Hands what is kept of port's flows to reassembler, in the order it came, and forgets all.
    void Replay(std::uint16_t port, std::int64_t nowUs, TStreamReassembler& reassembler);
    void Clear();

    std::size_t KeptBytesAll() const { return FKeptAll; }

private:
    struct TKept {
        std::uint64_t Serial = 0;
        std::uint32_t Seq = 0;
        std::uint16_t Flags = 0;
        std::string Payload;
        std::int64_t TimeUs = 0;
        bool Suspect = false;
    };
    struct TSlot {
        TFlowKey Key;
        std::uint32_t V4Source = 0, V4Dest = 0, Ports = 0; // IPv4: the key as the record has it
        bool Used = false;
        bool Handshake = false; // its SYN was seen
        bool Whole = false;     // every payload byte since the handshake is kept
        bool MidLine = false;   // its last good segment did not end in LF
        std::uint32_t Isn = 0;
        std::uint64_t HandshakeSerial = 0;
        std::int64_t HandshakeUs = 0;
        std::int64_t LastUs = 0;
        std::size_t KeptBytes = 0;
        std::vector<TKept> Kept;
    };

    bool Suspect(const TPacketInfo& packetInfo) const { return IsSuspect && IsSuspect(packetInfo); }
    void Claim(TSlot& slot, const TFlowKey& key, std::uint32_t ports);
    void Forget(TSlot& slot);
    void DropKept(TSlot& slot);

    std::vector<TSlot> FSlots; // made at the first frame
    std::size_t FKeptAll = 0;
    std::uint64_t FSerial = 0;
};

} // namespace murmel
