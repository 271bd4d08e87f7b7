// The record builder against a table of crafted frames: every field of the record, for each
// protocol, for short and malformed frames, and for each link type the capture maps.
#include "capture/PacketBuilder.h"
#include "cli/gen/FrameCraft.h"
#include "core/PacketChecksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace murmel {
namespace {

using gen::TFrameSpec;
using gen::TLink;
using gen::TMac;
using gen::TNetwork;
using gen::TTransport;
using TIp = std::array<std::uint8_t, 4>;
using TIp6 = std::array<std::uint8_t, 16>;
const TIp6 kSource6{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const TIp6 kDest6{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

const TMac kOwnMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const TMac kPeerMac{0x02, 0x00, 0x00, 0x00, 0x00, 0xFE};
const TMac kNoMac{};
constexpr double kTzOffsetDays = 9.0 / 24.0;
const timeval kTime{1704067200, 500000}; // 2024-01-01 00:00:00.5 UTC

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes)
        text.push_back(static_cast<char>(b));
    return text;
}
gen::TBytes Raw(std::string_view text) {
    return gen::TBytes(text.begin(), text.end());
}

struct TExpected {
    bool Delivered = true;
    std::int32_t FrameLen = 0;
    std::uint16_t EtherType = 0;
    TMac SourceMac{};
    TMac DestMac{};
    TIp SourceIp{};
    TIp DestIp{};
    TIp6 SourceIp6{};
    TIp6 DestIp6{};
    std::uint32_t SourcePort = 0;
    std::uint32_t DestPort = 0;
    std::uint8_t IpProtocol = 0;
    std::uint16_t TcpOffsetFlags = 0;
    std::uint32_t TcpSeq = 0;
    bool Outgoing = false;
    std::uint8_t IcmpMsgType = 0;
    std::int32_t PayloadLen = 0;
    std::string Payload;
    bool LaterFragment = false;
};

struct TBuilderCase {
    std::string Name;
    TFrameSpec Shape;
    TExpected Expected;
    int LinkType = -1; // the link type handed to the builder; -1: the crafted frame's
    // When not empty, the frame itself, written out byte by byte instead of crafted from Shape
    // (then LinkType is required): the builder is checked against the wire layout, not only
    // against the generator that the generator's own test checks through the builder.
    std::vector<std::uint8_t> Literal;
};

// The bytes, link type, wire length and time the builder is handed for a case.
gen::TCraftedFrame FrameOf(const TBuilderCase& c) {
    gen::TCraftedFrame frame;
    if (c.Literal.empty()) {
        frame = gen::BuildFrame(c.Shape);
    } else {
        frame.Bytes.assign(c.Literal.begin(), c.Literal.end());
        frame.WireLen = static_cast<std::uint32_t>(c.Literal.size());
        frame.Time = kTime;
    }
    if (c.LinkType >= 0)
        frame.LinkType = c.LinkType;
    return frame;
}
void PrintTo(const TBuilderCase& c, std::ostream* out) {
    *out << c.Name;
}

TFrameSpec TcpFrame() {
    TFrameSpec shape;
    shape.SourceMac = kPeerMac;
    shape.DestMac = kOwnMac;
    shape.SourceIp = {10, 0, 0, 1};
    shape.DestIp = {10, 0, 0, 2};
    shape.SourcePort = 7777;
    shape.DestPort = 50000;
    shape.Time = kTime;
    return shape;
}
TExpected TcpRecord(std::int32_t frameLen, std::uint16_t offsetFlags = 0x5018) {
    TExpected e;
    e.FrameLen = frameLen;
    e.EtherType = 0x0800;
    e.SourceMac = kPeerMac;
    e.DestMac = kOwnMac;
    e.SourceIp = {10, 0, 0, 1};
    e.DestIp = {10, 0, 0, 2};
    e.SourcePort = 7777;
    e.DestPort = 50000;
    e.IpProtocol = 6;
    e.TcpOffsetFlags = offsetFlags;
    return e;
}

TExpected Ipv6Record(std::int32_t frameLen, std::uint8_t protocol) {
    TExpected e;
    e.FrameLen = frameLen;
    e.EtherType = 0x86DD;
    e.SourceMac = kPeerMac;
    e.DestMac = kOwnMac;
    e.SourceIp6 = kSource6;
    e.DestIp6 = kDest6;
    e.IpProtocol = protocol;
    return e;
}

// UDP 192.168.1.2:5000 -> 192.168.1.3:6000 carrying "link", on any link type.
TFrameSpec UdpOn(TLink link) {
    TFrameSpec shape;
    shape.Link = link;
    shape.SourceMac = kPeerMac;
    shape.DestMac = kOwnMac;
    shape.SourceIp = {192, 168, 1, 2};
    shape.DestIp = {192, 168, 1, 3};
    shape.Transport = TTransport::Udp;
    shape.SourcePort = 5000;
    shape.DestPort = 6000;
    shape.Payload = Raw("link");
    shape.Time = kTime;
    return shape;
}
TExpected UdpRecord(std::int32_t frameLen, TMac sourceMac, TMac destMac) {
    TExpected e;
    e.FrameLen = frameLen;
    e.EtherType = 0x0800;
    e.SourceMac = sourceMac;
    e.DestMac = destMac;
    e.SourceIp = {192, 168, 1, 2};
    e.DestIp = {192, 168, 1, 3};
    e.SourcePort = 5000;
    e.DestPort = 6000;
    e.IpProtocol = 17;
    e.PayloadLen = 4;
    e.Payload = "link";
    return e;
}

std::vector<TBuilderCase> ProtocolCases() {
    std::vector<TBuilderCase> cases;
    auto add = [&](std::string name, TFrameSpec shape, TExpected expected, int linkType = -1) {
        cases.push_back({std::move(name), std::move(shape), std::move(expected), linkType, {}});
    };

    { // The IPv4 header length and the TCP data offset both decide where the payload begins.
        TFrameSpec s = TcpFrame();
        s.IpOptions = {0x94, 0x04, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00};
        s.TcpOptions = {0x02, 0x04, 0x05, 0xB4, 0x01, 0x01, 0x08, 0x0A, 0x00, 0x00, 0x00, 0x01};
        s.Payload = Raw("hello");
        TExpected e = TcpRecord(14 + 28 + 32 + 5, 0x8018);
        e.PayloadLen = 5;
        e.Payload = "hello";
        add("Ipv4OptionsAndTcpDataOffset", s, e);
    }
    { // Outgoing: the source address is the adapter's own. Zero bytes stay in the payload.
        TFrameSpec s = TcpFrame();
        s.SourceMac = kOwnMac;
        s.DestMac = kPeerMac;
        s.Transport = TTransport::Udp;
        s.SourcePort = 53;
        s.DestPort = 40000;
        s.Payload = Raw(std::string_view("CHAT_\0LOGIN\0", 12));
        TExpected e = TcpRecord(14 + 20 + 8 + 12, 0);
        e.SourceMac = kOwnMac;
        e.DestMac = kPeerMac;
        e.Outgoing = true;
        e.SourcePort = 53;
        e.DestPort = 40000;
        e.IpProtocol = 17;
        e.PayloadLen = 12;
        e.Payload = std::string("CHAT_\0LOGIN\0", 12);
        add("UdpOutgoingWithZeroBytes", s, e);
    }
    { // The ICMP payload begins with the ICMP header: type, code, checksum, id, sequence.
        TFrameSpec s = TcpFrame();
        s.Transport = TTransport::Icmp;
        s.IcmpType = 8;
        s.Payload = Raw("abcd");
        TExpected e = TcpRecord(14 + 20 + 8 + 4, 0);
        e.SourcePort = e.DestPort = 0;
        e.IpProtocol = 1;
        e.IcmpMsgType = 8;
        e.PayloadLen = 12;
        e.Payload = Bytes({0x08, 0x00, 0x21, 0x04, 0x12, 0x34, 0x00, 0x01}) + "abcd";
        add("IcmpPayloadBeginsWithItsHeader", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Transport = TTransport::Icmp;
        s.IcmpType = 0;
        s.Payload = Raw("xy");
        TExpected e = TcpRecord(14 + 20 + 8 + 2, 0);
        e.SourcePort = e.DestPort = 0;
        e.IpProtocol = 1;
        e.PayloadLen = 10;
        e.Payload = Bytes({0x00, 0x00, 0x75, 0x51, 0x12, 0x34, 0x00, 0x01}) + "xy";
        add("IcmpEchoReply", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Transport = TTransport::Other;
        s.Protocol = 47;
        s.Payload = Raw("GRE-DATA");
        TExpected e = TcpRecord(14 + 20 + 8, 0);
        e.SourcePort = e.DestPort = 0;
        e.IpProtocol = 47;
        add("OtherProtocolHasNoPayload", s, e);
    }
    { // Not IPv4: everything behind the 14-byte header, Ethernet padding included.
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Arp;
        s.SourceMac = kPeerMac;
        s.DestMac = kOwnMac;
        s.SourceIp = {10, 0, 0, 1};
        s.DestIp = {10, 0, 0, 2};
        s.PadTo = 60;
        TExpected e;
        e.FrameLen = 60;
        e.EtherType = 0x0806;
        e.SourceMac = kPeerMac;
        e.DestMac = kOwnMac;
        e.PayloadLen = 46;
        e.Payload = Bytes({0,  1, 8, 0, 6, 4, 0, 1, 2, 0, 0,  0, 0, 0xFE,
                           10, 0, 0, 1, 2, 0, 0, 0, 0, 1, 10, 0, 0, 2}) +
                    std::string(18, '\0');
        add("ArpWholePacketBehindHeader", s, e);
    }
    { // IPv6 is read like IPv4: its addresses in fields of their own, the IPv4 ones stay 0.
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Ipv6;
        s.SourceIp6 = kSource6;
        s.DestIp6 = kDest6;
        s.Transport = TTransport::Udp;
        s.SourcePort = 546;
        s.DestPort = 547;
        s.Payload = Raw("v6");
        TExpected e = Ipv6Record(14 + 40 + 8 + 2, 17);
        e.SourcePort = 546;
        e.DestPort = 547;
        e.PayloadLen = 2;
        e.Payload = "v6";
        add("Ipv6Udp", s, e);
    }
    { // TCP over IPv6 behind every skipped extension header, the first fragment among them.
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Ipv6;
        s.SourceIp6 = kSource6;
        s.DestIp6 = kDest6;
        s.Seq = 0xFFFFFFF0u;
        s.Ipv6Extensions = {{0}, {43}, {44, 0, true}, {60}};
        s.Payload = Raw("CHAT_v6");
        TExpected e = Ipv6Record(14 + 40 + 32 + 20 + 7, 6);
        e.SourcePort = 7777;
        e.DestPort = 50000;
        e.TcpOffsetFlags = 0x5018;
        e.TcpSeq = 0xFFFFFFF0u;
        e.PayloadLen = 7;
        e.Payload = "CHAT_v6";
        add("Ipv6TcpBehindExtensionHeaders", s, e);
        s.Ipv6Extensions = {{60}, {44, 185, false}};
        e = Ipv6Record(14 + 40 + 16 + 20 + 7, 44);
        e.LaterFragment = true;
        add("Ipv6LaterFragmentHasNoPortsAndNoPayload", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Ipv6;
        s.SourceIp6 = kSource6;
        s.DestIp6 = kDest6;
        s.Transport = TTransport::Icmp;
        s.IcmpType = 128;
        s.Payload = Raw("ping");
        TExpected e = Ipv6Record(14 + 40 + 8 + 4, 58);
        e.IcmpMsgType = 128;
        e.PayloadLen = 12;
        const gen::TBytes bytes = gen::BuildFrame(s).Bytes;
        e.Payload.assign(bytes.begin() + 14 + 40, bytes.end());
        add("Icmpv6PayloadBeginsWithItsHeader", s, e);
        s.Transport = TTransport::Other;
        s.Protocol = 47;
        e = Ipv6Record(14 + 40 + 4, 47);
        add("Ipv6OtherProtocolHasNoPayload", s, e);
        // ICMP's number belongs to IPv4 and ICMPv6's to IPv6: crossed, each is another protocol.
        s.Protocol = 1;
        e = Ipv6Record(14 + 40 + 4, 1);
        add("Ipv6WithIcmpv4NumberHasNoPayload", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Transport = TTransport::Other;
        s.Protocol = 58;
        s.Payload = Raw("abcd");
        TExpected e = TcpRecord(14 + 20 + 4, 0);
        e.SourcePort = e.DestPort = 0;
        e.IpProtocol = 58;
        add("Ipv4WithIcmpv6NumberHasNoPayload", s, e);
    }
    { // The payload length bounds the payload, as IPv4's total length does.
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Ipv6;
        s.SourceIp6 = kSource6;
        s.DestIp6 = kDest6;
        s.Payload = Raw("abcdef");
        s.TotalLength = 20 + 3;
        s.PadTo = 100;
        TExpected e = Ipv6Record(100, 6);
        e.SourcePort = 7777;
        e.DestPort = 50000;
        e.TcpOffsetFlags = 0x5018;
        e.PayloadLen = 3;
        e.Payload = "abc";
        add("Ipv6PayloadLengthLeavesPaddingOut", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Payload = Raw("ok");
        s.PadTo = 60;
        TExpected e = TcpRecord(60);
        e.PayloadLen = 2;
        e.Payload = "ok";
        add("PaddedShortFrameLeavesPaddingOut", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.TcpFlags = 0x10;
        s.PadTo = 60;
        add("PureAckHasEmptyPayload", s, TcpRecord(60, 0x5010));
    }
    {
        TFrameSpec s = TcpFrame();
        s.Payload = Raw("abc");
        s.TotalLength = 30;
        TExpected e = TcpRecord(14 + 43);
        e.PayloadLen = -10;
        add("TotalLengthBelowHeadersGivesNegativeLength", s, e);
    }
    { // The snap length cut the payload: it ends with the captured bytes.
        TFrameSpec s = TcpFrame();
        s.Payload = gen::TBytes(100, 'x');
        s.CutTo = 14 + 40 + 30;
        TExpected e = TcpRecord(14 + 40 + 100);
        e.PayloadLen = 30;
        e.Payload = std::string(30, 'x');
        add("PayloadCutByCaptureLength", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.CutTo = 10;
        TExpected e;
        e.Delivered = false;
        add("EthernetHeaderCut", s, e);
    }
    { // Only the first 10 header bytes: the protocol byte is there, the addresses are not.
        TFrameSpec s = TcpFrame();
        s.CutTo = 14 + 10;
        TExpected e = TcpRecord(54, 0);
        e.SourceIp = e.DestIp = {};
        e.SourcePort = e.DestPort = 0;
        e.PayloadLen = 10 - 40;
        add("Ipv4HeaderCut", s, e);
    }
    { // Ports captured, data offset not: the smallest TCP header is assumed.
        TFrameSpec s = TcpFrame();
        s.Payload = Raw("data");
        s.CutTo = 14 + 20 + 12;
        TExpected e = TcpRecord(14 + 44, 0);
        e.PayloadLen = 32 - 40;
        add("TcpHeaderCutBeforeDataOffset", s, e);
    }
    { // A header length beyond the captured bytes: no transport fields are read.
        TFrameSpec s = TcpFrame();
        s.IhlWords = 15;
        s.Payload = Raw("abc");
        TExpected e = TcpRecord(14 + 43, 0);
        e.SourcePort = e.DestPort = 0;
        e.PayloadLen = 43 - 80;
        add("HeaderLengthBeyondCapturedBytes", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Transport = TTransport::Udp;
        s.Payload = Raw("abcdef");
        s.CutTo = 14 + 20 + 4;
        TExpected e = TcpRecord(14 + 34, 0);
        e.IpProtocol = 17;
        e.PayloadLen = 24 - 28;
        add("UdpHeaderCut", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Bytes;
        TExpected e;
        e.Delivered = false;
        add("NonIpv4WithoutBytesBehindHeaderDropped", s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Network = TNetwork::Bytes;
        s.Payload = Raw("Z");
        TExpected e;
        e.FrameLen = 15;
        e.EtherType = 0x88B5;
        e.SourceMac = kPeerMac;
        e.DestMac = kOwnMac;
        e.PayloadLen = 1;
        e.Payload = "Z";
        add("NonIpv4WithOneByteDelivered", s, e);
    }
    // A wire length that cannot be right is ignored: the captured bytes are whole, and the
    // record is theirs, with the captured length as its frame length.
    for (const auto& [name, wireLength] :
         std::initializer_list<std::pair<const char*, std::uint32_t>>{
             {"ZeroWireLengthIgnored", 0u},
             {"WireLengthOf2To31Ignored", 0x80000000u},
             {"WireLengthAtTheTopIgnored", 0xFFFFFFFFu},
             {"WireLengthBelowTheCapturedIgnored", 14 + 40 + 1}}) {
        TFrameSpec s = TcpFrame();
        s.Payload = Raw("hi");
        s.WireLen = wireLength;
        TExpected e = TcpRecord(14 + 40 + 2);
        e.PayloadLen = 2;
        e.Payload = "hi";
        add(name, s, e);
    }
    {
        TFrameSpec s = TcpFrame();
        s.Payload = Raw("hi");
        s.WireLen = 0x7FFFFFFFu; // possible: a cut frame may have been that long
        s.CutTo = 14 + 40 + 2;
        TExpected e = TcpRecord(0x7FFFFFFF);
        e.PayloadLen = 2;
        e.Payload = "hi";
        add("WireLengthOf2To31Minus1Kept", s, e);
    }
    // One or two VLAN tags, on Ethernet and behind the cooked headers' protocol field, are
    // skipped: the record is the untagged frame's, four bytes longer a tag.
    for (const auto& [name, link, linkLength, outer, inner] : std::vector<
             std::tuple<std::string, TLink, int, std::uint16_t, std::optional<std::uint16_t>>>{
             {"VlanTagSkipped", TLink::Ethernet, 14, 5, std::nullopt},
             {"TwoVlanTagsSkipped", TLink::Ethernet, 14, 100, 200},
             {"VlanTagSkippedBehindLinuxSll", TLink::Sll, 16, 7, std::nullopt},
             {"TwoVlanTagsSkippedBehindLinuxSll2", TLink::Sll2, 20, 100, 7}}) {
        TFrameSpec s = UdpOn(link);
        s.Vlan = outer;
        s.InnerVlan = inner;
        const int tags = inner ? 2 : 1;
        add(name, s,
            UdpRecord(linkLength + 4 * tags + 32, kPeerMac,
                      link == TLink::Ethernet ? kOwnMac : kNoMac));
    }
    { // A third tag is not read: the record ends at the second.
        TFrameSpec s = UdpOn(TLink::Ethernet);
        s.Vlan = 1;
        s.InnerVlan = 2;
        s.EtherType = 0x8100;
        TExpected e;
        e.FrameLen = 22 + 32;
        e.EtherType = 0x8100;
        e.SourceMac = kPeerMac;
        e.DestMac = kOwnMac;
        e.PayloadLen = 32;
        const gen::TBytes bytes = gen::BuildFrame(s).Bytes;
        e.Payload.assign(bytes.begin() + 22, bytes.end());
        add("AThirdVlanTagIsNotRead", s, e);
    }
    return cases;
}

std::vector<TBuilderCase> LinkTypeCases() {
    std::vector<TBuilderCase> cases;
    auto add = [&](std::string name, TFrameSpec shape, TExpected expected, int linkType = -1) {
        cases.push_back({std::move(name), std::move(shape), std::move(expected), linkType, {}});
    };
    add("Ethernet", UdpOn(TLink::Ethernet), UdpRecord(14 + 32, kPeerMac, kOwnMac));
    add("LinuxSll", UdpOn(TLink::Sll), UdpRecord(16 + 32, kPeerMac, kNoMac));
    {
        TFrameSpec s = UdpOn(TLink::Sll);
        s.SourceMac = kOwnMac;
        TExpected e = UdpRecord(16 + 32, kOwnMac, kNoMac);
        e.Outgoing = true;
        add("LinuxSllOutgoing", s, e);
    }
    {
        TFrameSpec s = UdpOn(TLink::Sll2);
        s.SourceMac = kOwnMac;
        TExpected e = UdpRecord(20 + 32, kOwnMac, kNoMac);
        e.Outgoing = true;
        add("LinuxSll2Outgoing", s, e);
    }
    add("LinuxSll2", UdpOn(TLink::Sll2), UdpRecord(20 + 32, kPeerMac, kNoMac));
    add("RawIpInFile", UdpOn(TLink::Raw), UdpRecord(32, kNoMac, kNoMac));
    add("RawIpAsLinuxDlt", UdpOn(TLink::Raw), UdpRecord(32, kNoMac, kNoMac), 12);
    add("RawIpAsOpenBsdDlt", UdpOn(TLink::Raw), UdpRecord(32, kNoMac, kNoMac), 14);
    add("RawIpv4", UdpOn(TLink::RawIpv4), UdpRecord(32, kNoMac, kNoMac));
    add("NullLittleEndian", UdpOn(TLink::Null), UdpRecord(4 + 32, kNoMac, kNoMac));
    {
        TFrameSpec s = UdpOn(TLink::Null);
        s.NullBigEndian = true;
        add("NullBigEndian", s, UdpRecord(4 + 32, kNoMac, kNoMac));
    }
    { // An unknown family: the IP version decides.
        TFrameSpec s = UdpOn(TLink::Null);
        s.NullFamily = 99;
        add("NullUnknownFamily", s, UdpRecord(4 + 32, kNoMac, kNoMac));
    }
    add("Loop", UdpOn(TLink::Loop), UdpRecord(4 + 32, kNoMac, kNoMac));
    {
        TFrameSpec s = UdpOn(TLink::Sll);
        s.CutTo = 12;
        TExpected e;
        e.Delivered = false;
        add("LinuxSllHeaderCut", s, e);
    }

    // IPv6 over the links that carry bare IP: the EtherType comes from the version or family.
    for (auto [name, link, family, header] : {std::tuple{"RawIpv6ByVersion", TLink::Raw, 0u, 0},
                                              std::tuple{"RawIpv6", TLink::RawIpv6, 0u, 0},
                                              std::tuple{"NullIpv6Linux", TLink::Null, 10u, 4},
                                              std::tuple{"NullIpv6Bsd", TLink::Null, 24u, 4},
                                              std::tuple{"NullIpv6Mac", TLink::Null, 30u, 4},
                                              std::tuple{"LoopIpv6", TLink::Loop, 28u, 4}}) {
        TFrameSpec s = UdpOn(link);
        s.Network = TNetwork::Ipv6;
        if (family != 0)
            s.NullFamily = family;
        TExpected e;
        e.FrameLen = header + 40 + 8 + 4;
        e.EtherType = 0x86DD;
        e.IpProtocol = 17;
        e.SourcePort = 5000;
        e.DestPort = 6000;
        e.PayloadLen = 4;
        e.Payload = "link";
        add(name, s, e);
    }
    return cases;
}

constexpr int kEthernetLink = 1;
constexpr int kLinuxSllLink = 113;

// An IPv6 frame on Ethernet with a fragment header in front of UDP 5000 -> 6000 carrying "link";
// offsetWord is the fragment header's third and fourth byte: the offset in 8-byte units in its
// upper 13 bits, the more-fragments flag in its lowest.
std::vector<std::uint8_t> Ipv6FragmentFrame(std::uint16_t offsetWord) {
    // clang-format off
    std::vector<std::uint8_t> frame = {
        // Ethernet: to our own address, from the peer's, IPv6
        0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x86, 0xDD,
        // IPv6: version 6, payload length 20, next header 44 (fragment), hop limit 64
        0x60, 0x00, 0x00, 0x00, 0x00, 0x14, 0x2C, 0x40,
        0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, // source
        0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, // destination
        // fragment header: next header 17 (UDP), offset and flags (set below), id 7
        0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07,
        // UDP 5000 -> 6000, length 12, no checksum, "link"
        0x13, 0x88, 0x17, 0x70, 0x00, 0x0C, 0x00, 0x00, 'l', 'i', 'n', 'k'};
    // clang-format on
    frame[14 + 40 + 2] = static_cast<std::uint8_t>(offsetWord >> 8);
    frame[14 + 40 + 3] = static_cast<std::uint8_t>(offsetWord & 0xFF);
    return frame;
}

// An IPv4 frame on Ethernet: UDP 5000 -> 6000 carrying "link" behind a header whose flags and
// fragment offset are flagsOffset (more fragments 0x2000, don't fragment 0x4000, the offset in
// 8-byte units in the low 13 bits). In a later fragment the UDP bytes are the datagram's middle.
std::vector<std::uint8_t> Ipv4FragmentFrame(std::uint16_t flagsOffset) {
    // clang-format off
    std::vector<std::uint8_t> frame = {
        // Ethernet: to our own address, from the peer's, IPv4
        0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x08, 0x00,
        // IPv4: header 20 bytes, total length 32, id 7, flags and offset (set below), UDP,
        // 192.168.1.2 -> 192.168.1.3
        0x45, 0x00, 0x00, 0x20, 0x00, 0x07, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x02, 0xC0, 0xA8, 0x01, 0x03,
        // UDP 5000 -> 6000, length 12, no checksum, "link"
        0x13, 0x88, 0x17, 0x70, 0x00, 0x0C, 0x00, 0x00, 'l', 'i', 'n', 'k'};
    // clang-format on
    frame[14 + 6] = static_cast<std::uint8_t>(flagsOffset >> 8);
    frame[14 + 7] = static_cast<std::uint8_t>(flagsOffset & 0xFF);
    return frame;
}

std::vector<TBuilderCase> LiteralCases() {
    std::vector<TBuilderCase> cases;
    auto add = [&](std::string name, std::vector<std::uint8_t> bytes, TExpected expected,
                   int linkType) {
        cases.push_back(
            {std::move(name), TFrameSpec{}, std::move(expected), linkType, std::move(bytes)});
    };
    {
        TExpected e = TcpRecord(56);
        e.TcpSeq = 100;
        e.PayloadLen = 2;
        e.Payload = "hi";
        // clang-format off
        add("LiteralEthernetIpv4Tcp",
            {// Ethernet: to our own address, from the peer's, IPv4
             0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x08, 0x00,
             // IPv4: header 20 bytes, total length 42, TCP, 10.0.0.1 -> 10.0.0.2
             0x45, 0x00, 0x00, 0x2A, 0x12, 0x34, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
             0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
             // TCP 7777 -> 50000, seq 100, ack 0, data offset 5, PSH ACK, window, "hi"
             0x1E, 0x61, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00,
             0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 'h', 'i'},
            e, kEthernetLink);
        // clang-format on
    }
    // clang-format off
    add("LiteralLinuxSllIpv4Udp",
        {// Linux cooked header: sent to us, Ethernet, the peer's 6-byte address, IPv4
         0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00,
         0x08, 0x00,
         // IPv4: header 20 bytes, total length 32, UDP, 192.168.1.2 -> 192.168.1.3
         0x45, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00,
         0xC0, 0xA8, 0x01, 0x02, 0xC0, 0xA8, 0x01, 0x03,
         // UDP 5000 -> 6000, length 12, no checksum, "link"
         0x13, 0x88, 0x17, 0x70, 0x00, 0x0C, 0x00, 0x00, 'l', 'i', 'n', 'k'},
        UdpRecord(16 + 32, kPeerMac, kNoMac), kLinuxSllLink);
    // clang-format on
    { // The first fragment (offset 0, more to come) carries the UDP header.
        TExpected e = Ipv6Record(74, 17);
        e.SourcePort = 5000;
        e.DestPort = 6000;
        e.PayloadLen = 4;
        e.Payload = "link";
        add("LiteralIpv6FirstFragment", Ipv6FragmentFrame(0x0001), e, kEthernetLink);
    }
    // Every small offset is a later fragment, with or without more to come: the whole 13-bit
    // field counts, its lowest bits too.
    for (std::uint16_t offset = 1; offset <= 31; ++offset) {
        const bool more = offset % 2 == 1;
        TExpected e = Ipv6Record(74, 44);
        e.LaterFragment = true;
        add("LiteralIpv6LaterFragmentAtOffset" + std::to_string(offset) + (more ? "More" : "Last"),
            Ipv6FragmentFrame(static_cast<std::uint16_t>(offset << 3 | (more ? 1 : 0))), e,
            kEthernetLink);
    }
    // IPv4: the first fragment, and a header that is no fragment at all whatever its other
    // flags say, carry the UDP header; every offset above 0 (each of the 13 bits, with and
    // without more to come or the reserved bit) is a later fragment, whose bytes are no header.
    const std::pair<const char*, std::uint16_t> whole[] = {
        {"LiteralIpv4FirstFragment", 0x2000},
        {"LiteralIpv4DontFragment", 0x4000},
        {"LiteralIpv4NoFlags", 0x0000},
        {"LiteralIpv4ReservedFlag", 0x8000},
    };
    for (const auto& [name, flags] : whole)
        add(name, Ipv4FragmentFrame(flags), UdpRecord(14 + 32, kPeerMac, kOwnMac), kEthernetLink);
    for (int bit = 0; bit < 13; ++bit) {
        for (const std::uint16_t flags : {0x0000, 0x2000, 0xA000}) {
            TExpected e = UdpRecord(14 + 32, kPeerMac, kOwnMac);
            e.SourcePort = e.DestPort = 0;
            e.PayloadLen = 0;
            e.Payload.clear();
            e.LaterFragment = true;
            const auto word = static_cast<std::uint16_t>(flags | (1 << bit));
            add("LiteralIpv4LaterFragmentOffsetBit" + std::to_string(bit) +
                    (flags == 0        ? "Last"
                     : flags == 0x2000 ? "More"
                                       : "MoreReserved"),
                Ipv4FragmentFrame(word), e, kEthernetLink);
        }
    }
    return cases;
}

class PacketBuilder : public ::testing::TestWithParam<TBuilderCase> {};

std::string MacText(const TMac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}
TIp IpBytes(std::uint32_t ip) {
    TIp bytes;
    std::memcpy(bytes.data(), &ip, 4);
    return bytes;
}

TEST_P(PacketBuilder, GivesTheExpectedRecord) {
    const TBuilderCase& c = GetParam();
    const gen::TCraftedFrame frame = FrameOf(c);
    const int linkType = frame.LinkType;
    // An exactly sized copy: a read beyond the captured bytes shows under AddressSanitizer.
    const std::vector<std::uint8_t> captured(frame.Bytes);
    TPacketInfo record;
    record.SourcePort = 12345; // the builder must reset what it is given
    const bool delivered =
        BuildPacketInfo(linkType, captured.data(), static_cast<std::uint32_t>(captured.size()),
                        frame.WireLen, frame.Time, kTzOffsetDays, kOwnMac, record);
    const TExpected& e = c.Expected;
    ASSERT_EQ(delivered, e.Delivered);
    if (!e.Delivered)
        return;
    EXPECT_EQ(record.FrameLen, e.FrameLen);
    EXPECT_EQ(record.EtherType, e.EtherType);
    EXPECT_EQ(MacText(record.SourceMac), MacText(e.SourceMac));
    EXPECT_EQ(MacText(record.DestMac), MacText(e.DestMac));
    EXPECT_EQ(IpBytes(record.SourceIp), e.SourceIp);
    EXPECT_EQ(IpBytes(record.DestIp), e.DestIp);
    EXPECT_EQ(record.SourceIp6, e.SourceIp6);
    EXPECT_EQ(record.DestIp6, e.DestIp6);
    EXPECT_EQ(record.TcpSeq, e.TcpSeq);
    EXPECT_EQ(record.SourcePort, e.SourcePort);
    EXPECT_EQ(record.DestPort, e.DestPort);
    EXPECT_EQ(record.IpProtocol, e.IpProtocol);
    EXPECT_EQ(record.TcpOffsetFlags, e.TcpOffsetFlags);
    EXPECT_EQ(record.Outgoing, e.Outgoing);
    EXPECT_EQ(record.IcmpMsgType, e.IcmpMsgType);
    EXPECT_EQ(record.PayloadLen, e.PayloadLen);
    EXPECT_EQ(std::string(record.Payload), e.Payload);
    EXPECT_EQ(record.LaterFragment, e.LaterFragment);
    if (!record.Payload.empty()) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(record.Payload.data());
        EXPECT_GE(begin, captured.data());
        EXPECT_LE(begin + record.Payload.size(), captured.data() + captured.size());
    }
    EXPECT_DOUBLE_EQ(record.CaptureTime, 25569.0 + 19723.0 + 0.5 / 86400.0 + 0.375);
    EXPECT_EQ(record.TimeUs, (19723LL * 86400) * 1000000 + 500000);
}

INSTANTIATE_TEST_SUITE_P(Protocols, PacketBuilder, ::testing::ValuesIn(ProtocolCases()),
                         [](const auto& info) { return info.param.Name; });
INSTANTIATE_TEST_SUITE_P(LinkTypes, PacketBuilder, ::testing::ValuesIn(LinkTypeCases()),
                         [](const auto& info) { return info.param.Name; });
INSTANTIATE_TEST_SUITE_P(LiteralFrames, PacketBuilder, ::testing::ValuesIn(LiteralCases()),
                         [](const auto& info) { return info.param.Name; });

// Every prefix of every table frame, each in a buffer of exactly its size: the record stays
// within the captured bytes whatever the headers announce.
TEST(PacketBuilderCuts, EveryPrefixStaysWithinTheCapturedBytes) {
    std::vector<TBuilderCase> cases = ProtocolCases();
    for (TBuilderCase& c : LinkTypeCases())
        cases.push_back(std::move(c));
    for (TBuilderCase& c : LiteralCases())
        cases.push_back(std::move(c));
    for (const TBuilderCase& c : cases) {
        const gen::TCraftedFrame frame = FrameOf(c);
        const int linkType = frame.LinkType;
        for (std::size_t cut = 0; cut <= frame.Bytes.size(); ++cut) {
            SCOPED_TRACE(c.Name + " cut to " + std::to_string(cut));
            const std::vector<std::uint8_t> captured(frame.Bytes.begin(),
                                                     frame.Bytes.begin() + cut);
            TPacketInfo record;
            const bool delivered =
                BuildPacketInfo(linkType, captured.data(), static_cast<std::uint32_t>(cut),
                                frame.WireLen, frame.Time, 0, kOwnMac, record);
            if (!delivered)
                continue;
            EXPECT_LE(record.PayloadLen, static_cast<std::int32_t>(cut));
            if (record.PayloadLen > 0) {
                ASSERT_EQ(record.Payload.size(), static_cast<std::size_t>(record.PayloadLen));
                const auto* begin = reinterpret_cast<const std::uint8_t*>(record.Payload.data());
                EXPECT_GE(begin, captured.data());
                EXPECT_LE(begin + record.Payload.size(), captured.data() + cut);
            } else {
                EXPECT_TRUE(record.Payload.empty());
            }
        }
    }
}

TEST(PacketBuilderLinks, UnmappedLinkTypeGivesNoRecord) {
    const gen::TCraftedFrame frame = gen::BuildFrame(UdpOn(TLink::Ethernet));
    for (int linkType : {147 /* user 0 */, 105 /* 802.11 */, 127 /* radiotap */, -1}) {
        SCOPED_TRACE(linkType);
        EXPECT_FALSE(IsMappedLinkType(linkType));
        TPacketInfo record;
        EXPECT_FALSE(BuildPacketInfo(linkType, frame.Bytes.data(),
                                     static_cast<std::uint32_t>(frame.Bytes.size()), frame.WireLen,
                                     frame.Time, 0, kOwnMac, record));
    }
    for (int linkType : {0, 1, 12, 14, 101, 108, 113, 228, 229, 276})
        EXPECT_TRUE(IsMappedLinkType(linkType)) << linkType;
}

TEST(PacketBuilderLinks, NullDataGivesNoReadAndNoRecord) {
    TPacketInfo record;
    EXPECT_FALSE(BuildPacketInfo(1, nullptr, 100, 100, kTime, 0, kOwnMac, record));
}

// Time stamps beyond what a record holds are clamped to its bounds, never wrapped: a pcapng
// time stamp near 2^64 microseconds once made a signed overflow and a date of 1969. Microseconds
// outside 0 to 999999 (no libpcap gives them; a fuzzer does) carry into the seconds.
struct TClampCase {
    const char* Name;
    timeval Stamp;
    std::int64_t Seconds;
    std::int64_t Micros;
};
void PrintTo(const TClampCase& c, std::ostream* out) {
    *out << c.Name;
}
class TimeClamp : public ::testing::TestWithParam<TClampCase> {};

TEST_P(TimeClamp, KeepsTheRangeAndTheRecordFollows) {
    const TClampCase& c = GetParam();
    const TClampedTime time = ClampTime(c.Stamp);
    EXPECT_EQ(time.Seconds, c.Seconds);
    EXPECT_EQ(time.Micros, c.Micros);
    const gen::TCraftedFrame frame = gen::BuildFrame(UdpOn(TLink::Ethernet));
    TPacketInfo record;
    ASSERT_TRUE(BuildPacketInfo(frame.LinkType, frame.Bytes.data(),
                                static_cast<std::uint32_t>(frame.Bytes.size()), frame.WireLen,
                                c.Stamp, 0, kOwnMac, record));
    EXPECT_EQ(record.TimeUs, c.Seconds * 1000000 + c.Micros);
    EXPECT_DOUBLE_EQ(record.CaptureTime, 25569.0 + static_cast<double>(c.Seconds) / 86400.0 +
                                             (static_cast<double>(c.Micros) / 1000000.0) / 86400.0);
}

constexpr std::int64_t kLastSecond = 253402214399;  // 9999-12-30T23:59:59Z
constexpr std::int64_t kFirstSecond = -62135510400; // 0001-01-02T00:00:00Z
INSTANTIATE_TEST_SUITE_P(
    Stamps, TimeClamp,
    ::testing::Values(TClampCase{"Epoch", {0, 0}, 0, 0},
                      TClampCase{"Ordinary", {1704067200, 500000}, 1704067200, 500000},
                      TClampCase{"Before1970", {-1, 999999}, -1, 999999},
                      TClampCase{"LastMicrosecondKept", {kLastSecond, 999999}, kLastSecond, 999999},
                      TClampCase{"NextSecondClamped", {kLastSecond + 1, 0}, kLastSecond, 999999},
                      TClampCase{"MicrosecondsPast2To63", {9223372036855, 0}, kLastSecond, 999999},
                      TClampCase{"TopOfPcapng", {18446744073709, 551615}, kLastSecond, 999999},
                      TClampCase{"TopOfTimeT", {INT64_MAX, 999999}, kLastSecond, 999999},
                      TClampCase{"BottomOfTimeT", {INT64_MIN, 0}, kFirstSecond, 0},
                      TClampCase{"FirstSecondKept", {kFirstSecond, 0}, kFirstSecond, 0},
                      TClampCase{"MicrosecondsCarry", {10, 2500000}, 12, 500000},
                      TClampCase{"NegativeMicrosecondsBorrow", {10, -1}, 9, 999999},
                      TClampCase{"HugeMicrosecondsClamped", {0, INT64_MAX}, kLastSecond, 999999},
                      TClampCase{"CarryPastTheTop", {kLastSecond, 1000000}, kLastSecond, 999999},
                      TClampCase{"BorrowPastTheBottom", {kFirstSecond, -1}, kFirstSecond, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CaptureTime, CountsDaysSince1899InLocalTime) {
    EXPECT_DOUBLE_EQ(CaptureTimeOf({0, 0}, 0), 25569.0);
    EXPECT_DOUBLE_EQ(CaptureTimeOf({86400, 0}, 0), 25570.0);
    EXPECT_DOUBLE_EQ(CaptureTimeOf({43200, 0}, -0.25), 25569.25);
    EXPECT_NEAR(CaptureTimeOf({1, 250000}, 0), 25569.0 + 1.25 / 86400.0,
                1e-9); // a microsecond is 1.2e-11 days
}

} // namespace
} // namespace murmel

namespace murmel {
namespace {

// The checksum verdict over the records the builder makes of crafted frames: what is wrong is a
// suspect; the right value, the offload value, UDP's 0 over IPv4 and what was not wholly
// captured are not.
struct TChecksumCase {
    std::string Name;
    TFrameSpec Shape;
    bool Wrong = false;
};
void PrintTo(const TChecksumCase& c, std::ostream* out) {
    *out << c.Name;
}

TFrameSpec ChecksumFrame(TTransport transport, bool ipv6, gen::TChecksumFill fill,
                         std::string_view payload = "CHAT_PRINT_MSG 0 alice (trade)\n") {
    TFrameSpec s = TcpFrame();
    s.Transport = transport;
    if (ipv6) {
        s.Network = TNetwork::Ipv6;
        s.SourceIp6 = kSource6;
        s.DestIp6 = kDest6;
    }
    s.TransportChecksum = fill;
    s.Payload = Raw(payload);
    return s;
}

std::vector<TChecksumCase> ChecksumCases() {
    using gen::TChecksumFill;
    constexpr auto kRight = TChecksumFill::Right, kWrong = TChecksumFill::Wrong,
                   kOffload = TChecksumFill::Offload, kZero = TChecksumFill::Zero;
    constexpr auto kTcp = TTransport::Tcp, kUdp = TTransport::Udp;
    std::vector<TChecksumCase> cases = {
        {"TcpIpv4Right", ChecksumFrame(kTcp, false, kRight), false},
        {"TcpIpv4Wrong", ChecksumFrame(kTcp, false, kWrong), true},
        {"TcpIpv4Offload", ChecksumFrame(kTcp, false, kOffload), false},
        {"TcpIpv6Right", ChecksumFrame(kTcp, true, kRight), false},
        {"TcpIpv6Wrong", ChecksumFrame(kTcp, true, kWrong), true},
        {"TcpIpv6Offload", ChecksumFrame(kTcp, true, kOffload), false},
        {"UdpIpv4Right", ChecksumFrame(kUdp, false, kRight), false},
        {"UdpIpv4Wrong", ChecksumFrame(kUdp, false, kWrong), true},
        {"UdpIpv4ZeroIsNone", ChecksumFrame(kUdp, false, kZero), false},
        {"UdpIpv4Offload", ChecksumFrame(kUdp, false, kOffload), false},
        {"UdpIpv6ZeroIsWrong", ChecksumFrame(kUdp, true, kZero), true},
        {"UdpIpv6Wrong", ChecksumFrame(kUdp, true, kWrong), true},
        {"OddPayloadRight", ChecksumFrame(kTcp, false, kRight, "odd\n"), false},
        {"OddPayloadWrong", ChecksumFrame(kTcp, false, kWrong, "odd\n"), true},
        {"CoalescedFrameOffload", ChecksumFrame(kTcp, false, kOffload, std::string(9000, 'x')),
         false},
        {"CoalescedFrameRight", ChecksumFrame(kTcp, true, kRight, std::string(9001, 'y')), false},
        {"IcmpIsNotChecked", ChecksumFrame(TTransport::Icmp, false, kWrong), false},
    };
    auto add = [&](std::string name, TFrameSpec s, bool wrong) {
        cases.push_back({std::move(name), std::move(s), wrong});
    };
    TFrameSpec s = ChecksumFrame(kTcp, false, kRight);
    s.IpChecksum = TChecksumFill::Wrong;
    add("Ipv4HeaderWrong", s, true);
    s = ChecksumFrame(kUdp, false, kZero);
    s.IpChecksum = TChecksumFill::Wrong;
    add("Ipv4HeaderWrongUnderUdpWithoutChecksum", s, true);
    s = ChecksumFrame(kTcp, false, kRight);
    s.IpOptions = {0x94, 0x04, 0, 0}; // router alert
    add("Ipv4OptionsRight", s, false);
    s.TransportChecksum = kWrong;
    add("Ipv4OptionsWrong", s, true);
    s = ChecksumFrame(kTcp, true, kRight);
    s.Ipv6Extensions = {{0}, {60}};
    add("Ipv6ExtensionHeadersRight", s, false);
    s.TransportChecksum = kWrong;
    add("Ipv6ExtensionHeadersWrong", s, true);
    s = ChecksumFrame(kTcp, true, kWrong);
    s.Ipv6Extensions = {{44, 0, true}};
    add("Ipv6FirstFragmentIsNotChecked", s, false);
    // An IPv4 fragment's checksum covers the whole datagram, which no single fragment holds: a
    // first fragment (more to come), whose own bytes sum wrong, is not checked, over TCP or UDP.
    for (const TTransport transport : {kUdp, kTcp}) {
        s = ChecksumFrame(transport, false, kWrong);
        s.Ipv4Fragment = gen::TIpv4Fragment{0, true};
        add(std::string("Ipv4FirstFragmentIsNotChecked") + (transport == kUdp ? "Udp" : "Tcp"), s,
            false);
        // Its header is a header like any other.
        s.IpChecksum = TChecksumFill::Wrong;
        add(std::string("Ipv4FirstFragmentWithAWrongHeader") + (transport == kUdp ? "Udp" : "Tcp"),
            s, true);
    }
    s = ChecksumFrame(kUdp, false, kWrong);
    s.Ipv4Fragment = gen::TIpv4Fragment{185, false};
    add("Ipv4LaterFragmentIsNotChecked", s, false);
    s = ChecksumFrame(kUdp, false, kWrong);
    s.Ipv4Fragment = gen::TIpv4Fragment{0, false}; // offset 0, no more: the whole datagram
    add("Ipv4UnfragmentedWithoutDontFragmentWrong", s, true);
    s = ChecksumFrame(kTcp, false, kWrong);
    s.CutTo = 14 + 20 + 20 + 5;
    add("CutShortIsNotChecked", s, false);
    s.IpChecksum = TChecksumFill::Wrong;
    add("CutShortWithAWholeWrongIpv4Header", s, true);
    s = ChecksumFrame(kUdp, false, kWrong);
    s.IhlWords = 1; // shorter than the addresses: nothing to sum
    add("Ipv4HeaderLengthBelowItsFixedPart", s, false);
    s = ChecksumFrame(kTcp, false, kRight, "hi");
    s.PadTo = 60; // Ethernet padding is not part of the segment
    add("PaddedShortFrameRight", s, false);
    s = ChecksumFrame(kUdp, false, kRight);
    s.Link = TLink::Sll;
    add("LinuxCookedRight", s, false);
    s.TransportChecksum = kWrong;
    add("LinuxCookedWrong", s, true);
    s = ChecksumFrame(kTcp, false, kRight);
    s.TotalLength = 14 + 20 + 20 + 10 - 14; // the header tells less than was sent
    add("TotalLengthShorterThanTheSegment", s, true);
    return cases;
}

// The reference for the rows, apart from murmel-gen and the verdict: RFC 1071's sum, written
// here from the RFC. Sum16 adds big-endian words (an odd last byte padded with zero); Fold
// folds the carries.
std::uint32_t Sum16(const std::uint8_t* at, std::size_t length, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>(at[i] << 8 | at[i + 1]);
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(at[length - 1] << 8);
    return sum;
}
std::uint16_t Fold(std::uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// What the crafted frame's checksum fields hold, by the reference: for the IPv4 header, and for
// the TCP or UDP segment when the frame holds it whole and unfragmented.
struct TChecksumTruth {
    std::optional<bool> HeaderRight;           // IPv4 only
    std::optional<gen::TChecksumFill> Segment; // Right, Offload (the pseudo-header sum alone, as
                                               // a sending host leaves it), Zero, or Wrong
    bool ZeroIsNone = false;                   // UDP over IPv4: 0 says "no checksum"

    // A receiver's verdict: a wrong IPv4 header, or a segment whose field is none of the values
    // a sender may leave there.
    bool Wrong() const {
        return (HeaderRight && !*HeaderRight) || Segment == gen::TChecksumFill::Wrong ||
               (Segment == gen::TChecksumFill::Zero && !ZeroIsNone);
    }
};

TChecksumTruth ReadChecksums(const gen::TCraftedFrame& frame) {
    const std::vector<std::uint8_t>& b = frame.Bytes;
    auto be16 = [&b](std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); };
    TChecksumTruth truth;
    const bool cooked = frame.LinkType == linktype::kLinuxSll;
    const std::size_t ip = cooked ? 16 : 14;
    if (b.size() < ip + 20)
        return truth;
    const std::uint16_t etherType = be16(ip - 2);
    std::size_t transport = 0, end = 0;
    std::uint8_t protocol = 0;
    std::uint32_t pseudo = 0;
    if (etherType == 0x0800) {
        const std::size_t header = (b[ip] & 0x0F) * 4u;
        if (header < 20 || b.size() < ip + header)
            return truth;
        truth.HeaderRight = Fold(Sum16(&b[ip], header)) == 0xFFFF;
        if ((be16(ip + 6) & 0x3FFF) != 0)
            return truth; // a fragment
        protocol = b[ip + 9];
        transport = ip + header;
        end = ip + be16(ip + 2);
        pseudo = Sum16(&b[ip + 12], 8);
    } else if (etherType == 0x86DD) {
        if (b.size() < ip + 40)
            return truth;
        protocol = b[ip + 6];
        transport = ip + 40;
        end = transport + be16(ip + 4);
        while ((protocol == 0 || protocol == 43 || protocol == 60 || protocol == 44) &&
               transport + 8 <= b.size()) {
            if (protocol == 44)
                return truth; // a fragment: the segment is summed over the fragments together
            protocol = b[transport];
            transport += (b[transport + 1] + 1) * 8u;
        }
        pseudo = Sum16(&b[ip + 8], 32);
    } else {
        return truth;
    }
    const std::size_t field = protocol == 6 ? 16 : protocol == 17 ? 6 : 0;
    if (field == 0 || end > b.size() || transport + field + 2 > end)
        return truth;
    const std::uint32_t length = static_cast<std::uint32_t>(end - transport);
    pseudo += protocol + (length >> 16) + (length & 0xFFFF);
    std::vector<std::uint8_t> segment(b.begin() + static_cast<std::ptrdiff_t>(transport),
                                      b.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint16_t stored =
        static_cast<std::uint16_t>(segment[field] << 8 | segment[field + 1]);
    segment[field] = segment[field + 1] = 0;
    std::uint16_t right = static_cast<std::uint16_t>(~Fold(Sum16(segment.data(), length, pseudo)));
    if (protocol == 17 && right == 0)
        right = 0xFFFF; // UDP sends a computed 0 as all ones
    const std::uint16_t offload = Fold(pseudo);
    truth.ZeroIsNone = protocol == 17 && etherType == 0x0800;
    truth.Segment = stored == right     ? gen::TChecksumFill::Right
                    : stored == 0       ? gen::TChecksumFill::Zero
                    : stored == offload ? gen::TChecksumFill::Offload
                                        : gen::TChecksumFill::Wrong;
    return truth;
}

class PacketChecksum : public ::testing::TestWithParam<TChecksumCase> {};

TEST_P(PacketChecksum, TellsWhatIsWrong) {
    const TChecksumCase& c = GetParam();
    const gen::TCraftedFrame frame = gen::BuildFrame(c.Shape);
    // The verdict the reference gives the frame's bytes (not the generator's own sums) is the
    // row's, and the one the code must give.
    const bool wrong = ReadChecksums(frame).Wrong();
    EXPECT_EQ(wrong, c.Wrong) << "the reference's verdict on the crafted frame";
    const std::vector<std::uint8_t> captured(frame.Bytes);
    TPacketInfo record;
    ASSERT_TRUE(BuildPacketInfo(frame.LinkType, captured.data(),
                                static_cast<std::uint32_t>(captured.size()), frame.WireLen,
                                frame.Time, 0, kOwnMac, record));
    EXPECT_EQ(ChecksumWrong(record), wrong);
    if (!record.Datagram.empty()) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(record.Datagram.data());
        EXPECT_GE(begin, captured.data());
        EXPECT_LE(begin + record.Datagram.size(), captured.data() + captured.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PacketChecksum, ::testing::ValuesIn(ChecksumCases()),
                         [](const auto& info) { return info.param.Name; });

// Every prefix of a frame, each in a buffer of exactly its size: the verdict reads nothing
// beyond the captured bytes, and a frame cut anywhere in its segment is not wrong.
TEST(PacketChecksumCuts, EveryPrefixStaysWithinTheCapturedBytes) {
    for (const bool ipv6 : {false, true}) {
        const gen::TCraftedFrame frame =
            gen::BuildFrame(ChecksumFrame(TTransport::Tcp, ipv6, gen::TChecksumFill::Wrong));
        for (std::size_t cut = 0; cut <= frame.Bytes.size(); ++cut) {
            SCOPED_TRACE(std::to_string(cut));
            const std::vector<std::uint8_t> captured(frame.Bytes.begin(),
                                                     frame.Bytes.begin() + cut);
            TPacketInfo record;
            if (!BuildPacketInfo(frame.LinkType, captured.data(), static_cast<std::uint32_t>(cut),
                                 frame.WireLen, frame.Time, 0, kOwnMac, record))
                continue;
            EXPECT_EQ(ChecksumWrong(record), cut == frame.Bytes.size());
        }
    }
}

} // namespace
} // namespace murmel
