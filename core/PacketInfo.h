#pragma once
// TPacketInfo: one record per delivered frame, built on the capture thread and handed to
// OnPacketEvent by reference. The record and its Payload (a view of the captured bytes) are valid
// for the duration of the event call; a copy of the record shares those bytes (a handler that
// keeps them must copy).
#include <array>
#include <cstdint>
#include <string_view>

namespace murmel {

struct TPacketInfo {
    std::int32_t FrameLen = 0;   // length on the wire, link header included
    std::uint16_t EtherType = 0; // host order
    std::array<std::uint8_t, 6> SourceMac{};
    std::array<std::uint8_t, 6> DestMac{};
    std::uint32_t SourceIp = 0; // the header's four bytes, first octet first in memory
    std::uint32_t DestIp = 0;
    // IPv6 only: the header's sixteen bytes each (the IPv4 fields stay 0 then, and these stay
    // zero for IPv4).
    std::array<std::uint8_t, 16> SourceIp6{};
    std::array<std::uint8_t, 16> DestIp6{};
    std::uint32_t SourcePort = 0; // host order, 0 to 65535
    std::uint32_t DestPort = 0;
    std::uint8_t IpProtocol = 0;
    std::uint16_t TcpOffsetFlags = 0; // host order
    std::uint32_t TcpSeq = 0;         // host order
    std::uint32_t TcpAck = 0;         // host order
    bool Outgoing = false;
    std::uint8_t IcmpMsgType = 0;
    std::int32_t PayloadLen = 0; // may be negative for a malformed packet; Payload is then empty
    std::string_view Payload;    // PayloadLen bytes when PayloadLen > 0, else empty
    // What checking the checksums needs (core/PacketChecksum.h), for TCP and UDP over IPv4 and
    // IPv6: the network header and what follows it as captured, up to DatagramLength, the length
    // its header tells; TransportOffset is where the transport header begins in it (0: the
    // transport cannot be checked, as in a fragment). Empty for every other record.
    std::string_view Datagram;
    std::uint32_t DatagramLength = 0;
    std::uint32_t TransportOffset = 0;
    double CaptureTime = 0;  // local date-time: days since 1899-12-30
    std::int64_t TimeUs = 0; // the same instant: microseconds since 1970-01-01 UTC
    // An IPv4 or IPv6 fragment other than the first: it has no transport header, so no ports,
    // no payload and nothing to check; its bytes belong to the datagram its first fragment began.
    bool LaterFragment = false;
};

} // namespace murmel
