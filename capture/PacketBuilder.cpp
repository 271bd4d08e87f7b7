#include "capture/PacketBuilder.h"

#include "capture/ByteReader.h"
#include "core/ProtocolNumbers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace murmel {
namespace {

static_assert(std::is_trivially_copyable_v<TPacketInfo>);

constexpr std::int64_t kMinTcpHeader = 20;
constexpr std::int64_t kUdpHeader = 8;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;      // 802.1Q
constexpr std::uint16_t kEtherTypeVlanOuter = 0x88A8; // 802.1ad
constexpr int kMaxVlanTags = 2;

// What the link layer tells about a frame, whatever the link type.
struct TLinkHeader {
    std::uint32_t Length = 0; // L: where the network header begins
    std::uint16_t EtherType = 0;
    bool HasSourceMac = false;
};

std::uint16_t EtherTypeOfIpVersion(const TByteReader& frame, std::uint64_t offset) {
    switch (frame.U8(offset) >> 4) {
    case 4:
        return kEtherTypeIpv4;
    case 6:
        return kEtherTypeIpv6;
    default:
        return 0;
    }
}

// Address families of IPv6 differ between the systems that write null/loop captures.
bool IsInet6Family(std::uint32_t family) {
    return family == 10 || family == 23 || family == 24 || family == 28 || family == 30;
}

// The family field is in the writer's byte order for DLT_NULL and in network order for DLT_LOOP;
// accepting both orders for both types costs nothing and reads captures from any writer.
std::uint16_t EtherTypeOfFamily(const TByteReader& frame) {
    if (!frame.Has(0, 4))
        return 0;
    const std::uint32_t little = frame.Le32(0);
    const std::uint32_t big = frame.Be32(0);
    if (little == 2 || big == 2)
        return kEtherTypeIpv4;
    if (IsInet6Family(little) || IsInet6Family(big))
        return kEtherTypeIpv6;
    return EtherTypeOfIpVersion(frame, 4);
}

// Two loads and a compare: std::array's == calls memcmp for these six bytes on every frame.
bool SameMac(const std::array<std::uint8_t, 6>& a, const std::array<std::uint8_t, 6>& b) {
    std::uint32_t a4, b4;
    std::uint16_t a2, b2;
    std::memcpy(&a4, a.data(), 4);
    std::memcpy(&b4, b.data(), 4);
    std::memcpy(&a2, a.data() + 4, 2);
    std::memcpy(&b2, b.data() + 4, 2);
    return ((a4 ^ b4) | static_cast<std::uint32_t>(a2 ^ b2)) == 0;
}

void CopyMac(const TByteReader& frame, std::uint64_t offset, std::array<std::uint8_t, 6>& mac) {
    frame.Copy(offset, mac.data(), mac.size());
}

// The link headers, one reader each: where the network header begins, its EtherType and, where
// the link has them, the hardware addresses.
void ReadEthernet(const TByteReader& frame, TPacketInfo& out, TLinkHeader& link) {
    link.Length = 14;
    link.EtherType = frame.Be16(12);
    link.HasSourceMac = true;
    CopyMac(frame, 0, out.DestMac);
    CopyMac(frame, 6, out.SourceMac);
}

// type(2) hatype(2) addrlen(2) addr(8) protocol(2)
void ReadLinuxSll(const TByteReader& frame, TPacketInfo& out, TLinkHeader& link) {
    link.Length = 16;
    link.EtherType = frame.Be16(14);
    link.HasSourceMac = frame.Has(4, 2) && frame.Be16(4) == 6;
    if (link.HasSourceMac)
        CopyMac(frame, 6, out.SourceMac);
}

// protocol(2) reserved(2) ifindex(4) hatype(2) type(1) addrlen(1) addr(8)
void ReadLinuxSll2(const TByteReader& frame, TPacketInfo& out, TLinkHeader& link) {
    link.Length = 20;
    link.EtherType = frame.Be16(0);
    link.HasSourceMac = frame.Has(11, 1) && frame.U8(11) == 6;
    if (link.HasSourceMac)
        CopyMac(frame, 12, out.SourceMac);
}

// Bare IP, its version telling which.
void ReadRawIp(const TByteReader& frame, TPacketInfo&, TLinkHeader& link) {
    link.Length = 0;
    link.EtherType = EtherTypeOfIpVersion(frame, 0);
}

void ReadIpv4Link(const TByteReader&, TPacketInfo&, TLinkHeader& link) {
    link.Length = 0;
    link.EtherType = kEtherTypeIpv4;
}

void ReadIpv6Link(const TByteReader&, TPacketInfo&, TLinkHeader& link) {
    link.Length = 0;
    link.EtherType = kEtherTypeIpv6;
}

// BSD and OpenBSD loopback: a 4-byte address family.
void ReadLoopback(const TByteReader& frame, TPacketInfo&, TLinkHeader& link) {
    link.Length = 4;
    link.EtherType = EtherTypeOfFamily(frame);
}

using TLinkReader = void (*)(const TByteReader& frame, TPacketInfo& out, TLinkHeader& link);

struct TLinkTypeEntry {
    int LinkType;
    TLinkReader Read;
};

// Every link type the builder maps, the most common first: the reader and IsMappedLinkType both
// come from this one table, so they cannot disagree.
constexpr TLinkTypeEntry kLinkTypes[] = {
    {linktype::kEthernet, ReadEthernet},   {linktype::kLinuxSll, ReadLinuxSll},
    {linktype::kLinuxSll2, ReadLinuxSll2}, {linktype::kRaw, ReadRawIp},
    {linktype::kRawOpenBsd, ReadRawIp},    {linktype::kLinktypeRaw, ReadRawIp},
    {linktype::kIpv4, ReadIpv4Link},       {linktype::kIpv6, ReadIpv6Link},
    {linktype::kNull, ReadLoopback},       {linktype::kLoop, ReadLoopback},
};

// The table unrolled at compile time: each entry's reader is a constant, so it is inlined into a
// chain of compares rather than called through a pointer for every frame.
template <std::size_t... Index>
bool ReadLinkHeaderOf(int linkType, const TByteReader& frame, TPacketInfo& out, TLinkHeader& link,
                      std::index_sequence<Index...>) {
    return ((linkType == kLinkTypes[Index].LinkType &&
             (kLinkTypes[Index].Read(frame, out, link), true)) ||
            ...);
}

// Fills the link part of the record; false for a link type that is not mapped.
bool ReadLinkHeader(int linkType, const TByteReader& frame, TPacketInfo& out, TLinkHeader& link) {
    return ReadLinkHeaderOf(linkType, frame, out, link,
                            std::make_index_sequence<std::size(kLinkTypes)>{});
}

// The transport part of IPv4 and IPv6 alike: ports, flags and the payload window. ip is the
// network header's offset in the frame, headerLength the bytes from there to the transport header
// and ipLength the packet's length as its network header tells it.
void ReadTransport(const TByteReader& frame, std::uint64_t ip, std::int64_t headerLength,
                   std::int64_t ipLength, TPacketInfo& out) {
    const std::uint64_t transport = ip + static_cast<std::uint64_t>(headerLength);
    std::int64_t payloadStart = 0; // S, counted from the network header
    switch (out.IpProtocol) {
    case kIpProtoIcmp:
    case kIpProtoIcmpV6:
        // ICMP is IPv4's and ICMPv6 is IPv6's; the other version's number is another protocol.
        if (out.IpProtocol != (out.EtherType == kEtherTypeIpv6 ? kIpProtoIcmpV6 : kIpProtoIcmp))
            return;
        out.IcmpMsgType = frame.U8(transport);
        payloadStart = headerLength;
        break;
    case kIpProtoTcp: {
        out.SourcePort = frame.Be16(transport);
        out.DestPort = frame.Be16(transport + 2);
        out.TcpSeq = frame.Be32(transport + 4);
        out.TcpAck = frame.Be32(transport + 8);
        out.TcpOffsetFlags = frame.Be16(transport + 12);
        const bool offsetCaptured = frame.Has(transport + 12, 1);
        payloadStart =
            headerLength + (offsetCaptured ? (frame.U8(transport + 12) >> 4) * 4 : kMinTcpHeader);
        break;
    }
    case kIpProtoUdp:
        out.SourcePort = frame.Be16(transport);
        out.DestPort = frame.Be16(transport + 2);
        payloadStart = headerLength + kUdpHeader;
        break;
    default:
        return; // no payload for other protocols
    }

    const std::int64_t capturedIp =
        static_cast<std::int64_t>(frame.Length()) - static_cast<std::int64_t>(ip);
    if (out.IpProtocol == kIpProtoTcp || out.IpProtocol == kIpProtoUdp) {
        // Only a view: the checksums are summed by whoever needs them (the chat stream's frames).
        const std::int64_t kept = std::max<std::int64_t>(0, std::min(ipLength, capturedIp));
        out.Datagram = frame.View(ip, static_cast<std::uint64_t>(kept));
        out.DatagramLength =
            static_cast<std::uint32_t>(std::min<std::int64_t>(ipLength, UINT32_MAX));
        out.TransportOffset = static_cast<std::uint32_t>(headerLength);
    }
    out.PayloadLen = static_cast<std::int32_t>(std::min(ipLength, capturedIp) - payloadStart);
    if (out.PayloadLen > 0)
        out.Payload = frame.View(ip + static_cast<std::uint64_t>(payloadStart),
                                 static_cast<std::uint64_t>(out.PayloadLen));
}

// The IPv4 part: fields, then the payload window. ip is the IPv4 header's offset in the frame.
// A fragment other than the first (a fragment offset above 0) carries bytes from the middle of
// the datagram, not a transport header: read as one, they would be ports and a payload that
// whoever sends the datagram may choose freely.
void ReadIpv4(const TByteReader& frame, std::uint64_t ip, TPacketInfo& out) {
    frame.Copy(ip + 12, &out.SourceIp, 4); // first octet first in memory, as in the header
    frame.Copy(ip + 16, &out.DestIp, 4);
    out.IpProtocol = frame.U8(ip + 9);
    if ((frame.Be16(ip + 6) & 0x1FFF) != 0) {
        out.LaterFragment = true;
        return;
    }
    ReadTransport(frame, ip, (frame.U8(ip) & 0x0F) * 4, frame.Be16(ip + 2), out);
}

constexpr std::int64_t kIpv6Header = 40;
constexpr std::int64_t kIpv6FragmentHeader = 8;

// The IPv6 part: the fixed header, the extension headers that may stand in front of the
// transport, then as IPv4. IpProtocol becomes the protocol behind the last extension header; a
// fragment other than the first carries no transport header, so it gets no ports and no payload.
void ReadIpv6(const TByteReader& frame, std::uint64_t ip, TPacketInfo& out) {
    frame.Copy(ip + 8, out.SourceIp6.data(), out.SourceIp6.size());
    frame.Copy(ip + 24, out.DestIp6.data(), out.DestIp6.size());
    std::uint8_t next = frame.U8(ip + 6);
    const std::int64_t payloadLength = frame.Be16(ip + 4);
    // A payload length of 0 behind a hop-by-hop header is a jumbogram: its length is in an
    // option; the captured bytes bound it instead.
    const std::int64_t ipLength = payloadLength == 0 && next == kIpProtoIpv6HopByHop
                                      ? std::int64_t{INT32_MAX}
                                      : kIpv6Header + payloadLength;
    std::int64_t headerLength = kIpv6Header;
    bool fragment = false;
    // Every extension header is at least 8 bytes long, so the walk ends at the captured length.
    for (;;) {
        const std::uint64_t at = ip + static_cast<std::uint64_t>(headerLength);
        if (next == kIpProtoIpv6HopByHop || next == kIpProtoIpv6Routing ||
            next == kIpProtoIpv6DestOptions) {
            if (!frame.Has(at, 2))
                break;
            next = frame.U8(at);
            headerLength += (frame.U8(at + 1) + 1) * 8;
        } else if (next == kIpProtoIpv6Fragment) {
            if (!frame.Has(at, kIpv6FragmentHeader))
                break;
            if ((frame.Be16(at + 2) & 0xFFF8) != 0) {
                out.IpProtocol = kIpProtoIpv6Fragment;
                out.LaterFragment = true;
                return;
            }
            next = frame.U8(at);
            headerLength += kIpv6FragmentHeader;
            fragment = true;
        } else {
            break;
        }
    }
    out.IpProtocol = next;
    // An extension header cut by the capture leaves its own number: no transport is read then.
    ReadTransport(frame, ip, headerLength, ipLength, out);
    if (fragment)
        out.TransportOffset = 0; // the checksum covers the fragments together
}

} // namespace

bool IsMappedLinkType(int linkType) {
    return std::ranges::any_of(
        kLinkTypes, [linkType](const TLinkTypeEntry& entry) { return entry.LinkType == linkType; });
}

TClampedTime ClampTime(timeval ts) {
    constexpr std::int64_t kMicrosPerSecond = 1000000;
    constexpr TClampedTime kLast{kMaxTimeSeconds, kMicrosPerSecond - 1};
    constexpr TClampedTime kFirst{kMinTimeSeconds, 0};
    if (ts.tv_sec > kMaxTimeSeconds)
        return kLast;
    if (ts.tv_sec < kMinTimeSeconds)
        return kFirst;
    // Within the bounds no sum below can overflow (|tv_usec / 10^6| < 9.3 * 10^12).
    std::int64_t seconds = ts.tv_sec;
    const std::int64_t usec = ts.tv_usec;
    seconds += usec / kMicrosPerSecond;
    std::int64_t micros = usec % kMicrosPerSecond;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        --seconds;
    }
    if (seconds > kMaxTimeSeconds)
        return kLast;
    if (seconds < kMinTimeSeconds)
        return kFirst;
    return {seconds, micros};
}

double CaptureTimeOf(timeval ts, double tzOffsetDays) {
    const TClampedTime time = ClampTime(ts);
    return 25569.0 + static_cast<double>(time.Seconds) / 86400.0 +
           (static_cast<double>(time.Micros) / 1000000.0) / 86400.0 + tzOffsetDays;
}

bool BuildPacketInfo(int linkType, const std::uint8_t* data, std::uint32_t caplen,
                     std::uint32_t wirelen, timeval ts, double tzOffsetDays,
                     const std::array<std::uint8_t, 6>& ownMac, TPacketInfo& out) {
    // Copied from an empty record rather than assigned one: the compiler then clears it with a
    // few vector stores, where the assignment becomes a string instruction that stalls the
    // stores behind it on every frame.
    static const TPacketInfo kEmpty{};
    std::memcpy(static_cast<void*>(&out), &kEmpty, sizeof out);
    // What was captured is what is read; the wire length is only told. One that cannot be (0,
    // beyond what FrameLen holds, or less than was captured) gives way to the captured length,
    // so a frame whose bytes are whole is never lost to its header's word.
    const bool wireLengthPossible = wirelen > 0 && wirelen <= INT32_MAX && wirelen >= caplen;
    out.FrameLen = static_cast<std::int32_t>(
        wireLengthPossible ? wirelen : std::min<std::uint32_t>(caplen, INT32_MAX));
    if (out.FrameLen <= 0)
        return false; // nothing captured, and nothing told

    const TByteReader frame(data, caplen);
    TLinkHeader link;
    if (!ReadLinkHeader(linkType, frame, out, link))
        return false;
    // 802.1Q and 802.1ad tags, one or two (a trunk adapter, or the parent of a VLAN adapter,
    // keeps them in the frame; the cooked headers carry them behind their protocol field the
    // same way): each is a tag word and the EtherType behind it.
    for (int tags = 0; tags < kMaxVlanTags &&
                       (link.EtherType == kEtherTypeVlan || link.EtherType == kEtherTypeVlanOuter);
         ++tags) {
        link.EtherType = frame.Be16(link.Length + 2);
        link.Length += 4;
    }
    out.EtherType = link.EtherType;
    out.Outgoing = link.HasSourceMac && SameMac(out.SourceMac, ownMac);
    out.CaptureTime = CaptureTimeOf(ts, tzOffsetDays);
    const TClampedTime time = ClampTime(ts);
    out.TimeUs = time.Seconds * 1000000 + time.Micros;

    if (out.EtherType == kEtherTypeIpv4) {
        ReadIpv4(frame, link.Length, out);
        return true;
    }
    if (out.EtherType == kEtherTypeIpv6) {
        ReadIpv6(frame, link.Length, out);
        return true;
    }
    const std::int64_t behindLink = static_cast<std::int64_t>(frame.Length()) - link.Length;
    out.PayloadLen = static_cast<std::int32_t>(behindLink);
    if (out.PayloadLen <= 0)
        return false;
    out.Payload = frame.View(link.Length, static_cast<std::uint64_t>(out.PayloadLen));
    return true;
}

} // namespace murmel
