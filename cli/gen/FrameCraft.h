#pragma once
// Crafting frames for tests and load: a frame is described field by field (TFrameSpec) and built
// into its bytes with correct lengths and checksums unless a field overrides them, so that
// malformed frames can be made on purpose. No libpcap, no Qt. Any thread.
#include <sys/time.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace murmel::gen {

using TBytes = std::vector<std::uint8_t>;
using TMac = std::array<std::uint8_t, 6>;
using TIpv4Address = std::array<std::uint8_t, 4>;
using TIpv6Address = std::array<std::uint8_t, 16>;

enum class TLink { Ethernet, Sll, Sll2, Raw, Null, Loop, RawIpv4, RawIpv6 };
// The LINKTYPE_ number a capture file stores for the link.
int LinkTypeNumber(TLink link);

enum class TNetwork {
    Ipv4,
    Ipv6,
    Arp,
    Bytes, // the payload directly behind the link header, under EtherType (default 0x88B5)
};
enum class TTransport { Tcp, Udp, Icmp, Other };
// What a checksum field gets: the right value, a wrong one, the pseudo-header-only value that
// checksum offload leaves (transport only), or 0.
enum class TChecksumFill { Right, Wrong, Offload, Zero };

// One IPv6 extension header in front of the transport: hop-by-hop (0), routing (43), fragment
// (44) or destination options (60), each 8 bytes long.
struct TIpv6Extension {
    std::uint8_t Type = 0;
    std::uint16_t FragmentOffset = 0; // fragment: in 8-byte units
    bool MoreFragments = false;
};

// The IPv4 header's fragment fields; without them the header says "don't fragment".
struct TIpv4Fragment {
    std::uint16_t Offset = 0; // in 8-byte units
    bool More = false;
};

struct TFrameSpec {
    // Link layer
    TLink Link = TLink::Ethernet;
    TMac SourceMac{};
    TMac DestMac{};
    std::optional<std::uint16_t> Vlan;       // one 802.1Q tag with this id (cooked: as well)
    std::optional<std::uint16_t> InnerVlan;  // with Vlan: Vlan is an 802.1ad tag around this one
    std::optional<std::uint16_t> EtherType;  // replaces the type the network layer implies
    std::uint16_t SllPacketType = 0;         // 0 to this host, 4 outgoing
    std::optional<std::uint32_t> NullFamily; // null/loop: replaces 2 (IPv4) or 10 (IPv6)
    bool NullBigEndian = false;              // null: the family's byte order (loop is always big)

    // Network layer
    TNetwork Network = TNetwork::Ipv4;
    TIpv4Address SourceIp{10, 0, 0, 1};
    TIpv4Address DestIp{10, 0, 0, 2};
    TIpv6Address SourceIp6{};
    TIpv6Address DestIp6{};
    std::vector<TIpv6Extension> Ipv6Extensions; // in this order behind the fixed header
    std::uint8_t Ttl = 64;                      // also the IPv6 hop limit
    std::uint16_t IpId = 0;
    std::optional<TIpv4Fragment> Ipv4Fragment; // the bytes behind the header are written as they
                                               // are: a later fragment carries what it is given
    TBytes IpOptions;                          // padded with zeros to whole words
    std::optional<std::uint8_t> IhlWords;      // replaces the computed header length
    std::optional<std::uint16_t> TotalLength;  // replaces the computed total length
    std::optional<std::uint8_t> Protocol;      // replaces the transport's protocol number
    std::uint16_t ArpOp = 1;

    // Transport layer
    TTransport Transport = TTransport::Tcp;
    std::uint16_t SourcePort = 0;
    std::uint16_t DestPort = 0;
    std::uint32_t Seq = 0;
    std::uint32_t Ack = 0;
    std::uint8_t TcpFlags = 0x18; // PSH ACK
    std::uint16_t Window = 65535;
    TBytes TcpOptions;                                      // padded with zeros to whole words
    std::optional<std::uint8_t> DataOffsetWords;            // replaces the computed data offset
    TChecksumFill TransportChecksum = TChecksumFill::Right; // TCP, UDP, ICMP
    TChecksumFill IpChecksum = TChecksumFill::Right;        // the IPv4 header's
    std::uint8_t IcmpType = 8;
    std::uint8_t IcmpCode = 0;

    TBytes Payload;

    // The frame as captured
    std::uint32_t PadTo = 0;              // zero bytes appended up to this length
    std::optional<std::uint32_t> CutTo;   // only this many bytes captured
    std::optional<std::uint32_t> WireLen; // replaces the length on the wire
    timeval Time{};
};

struct TCraftedFrame {
    int LinkType = 1;
    TBytes Bytes;              // the captured bytes
    std::uint32_t WireLen = 0; // the length on the wire
    timeval Time{};
};

// Builds the frame; reuses out's storage.
void BuildFrameInto(const TFrameSpec& shape, TCraftedFrame& out);
TCraftedFrame BuildFrame(const TFrameSpec& shape);

// The ones' complement checksum of the Internet protocols over data, starting from sum.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length, std::uint32_t sum = 0);

} // namespace murmel::gen
