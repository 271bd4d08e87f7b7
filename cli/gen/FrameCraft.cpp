#include "cli/gen/FrameCraft.h"

#include "core/ProtocolNumbers.h"

#include <algorithm>

namespace murmel::gen {
namespace {

constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherVlanOuter = 0x88A8;
constexpr std::uint16_t kEtherLocal = 0x88B5; // IEEE local experimental

void Put16(TBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void Put32(TBytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value >> 16));
    Put16(out, static_cast<std::uint16_t>(value));
}
void PutLe32(TBytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
template <typename Container> void Append(TBytes& out, const Container& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void Set16(TBytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}
void PadToWords(TBytes& options) {
    while (options.size() % 4 != 0)
        options.push_back(0);
}

std::uint32_t SumWords(const std::uint8_t* data, std::size_t length, std::uint32_t sum) {
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    return sum;
}

std::uint8_t ProtocolNumber(const TFrameSpec& shape) {
    if (shape.Protocol)
        return *shape.Protocol;
    switch (shape.Transport) {
    case TTransport::Tcp:
        return kIpProtoTcp;
    case TTransport::Udp:
        return kIpProtoUdp;
    case TTransport::Icmp:
        return shape.Network == TNetwork::Ipv6 ? kIpProtoIcmpV6 : kIpProtoIcmp;
    case TTransport::Other:
        return 253; // reserved for experiments
    }
    return 253;
}

std::uint16_t ImpliedEtherType(const TFrameSpec& shape) {
    if (shape.EtherType)
        return *shape.EtherType;
    switch (shape.Network) {
    case TNetwork::Ipv4:
        return kEtherTypeIpv4;
    case TNetwork::Ipv6:
        return kEtherTypeIpv6;
    case TNetwork::Arp:
        return kEtherTypeArp;
    case TNetwork::Bytes:
        return kEtherLocal;
    }
    return kEtherLocal;
}

// What a checksum field gets. A wrong value differs from the right one and from the offload
// value in both of the ways ones' complement writes a number.
std::uint16_t FilledChecksum(TChecksumFill fill, std::uint16_t right, std::uint16_t offload) {
    auto same = [](std::uint16_t a, std::uint16_t b) {
        return a == b || ((a == 0 || a == 0xFFFF) && (b == 0 || b == 0xFFFF));
    };
    switch (fill) {
    case TChecksumFill::Right:
        break;
    case TChecksumFill::Wrong:
        for (const std::uint16_t flip : {0x0101, 0x0202, 0x0404}) {
            const auto wrong = static_cast<std::uint16_t>(right ^ flip);
            if (!same(wrong, right) && !same(wrong, offload))
                return wrong;
        }
        break;
    case TChecksumFill::Offload:
        return offload;
    case TChecksumFill::Zero:
        return 0;
    }
    return right;
}

// The pseudo-header sum of TCP/UDP/ICMPv6 checksums.
std::uint32_t PseudoHeaderSum(const TFrameSpec& shape, std::uint8_t protocol, std::size_t length) {
    std::uint32_t sum = 0;
    if (shape.Network == TNetwork::Ipv6) {
        sum = SumWords(shape.SourceIp6.data(), 16, sum);
        sum = SumWords(shape.DestIp6.data(), 16, sum);
        sum +=
            static_cast<std::uint32_t>(length >> 16) + static_cast<std::uint32_t>(length & 0xFFFF);
    } else {
        sum = SumWords(shape.SourceIp.data(), 4, sum);
        sum = SumWords(shape.DestIp.data(), 4, sum);
        sum += static_cast<std::uint32_t>(length & 0xFFFF);
    }
    return sum + protocol;
}

// The transport segment (header and payload) appended to out, its checksum filled in.
void AppendTransport(const TFrameSpec& shape, TBytes& out) {
    const std::size_t start = out.size();
    const std::uint8_t protocol = ProtocolNumber(shape);
    std::size_t checksumAt = 0;
    bool pseudoHeader = true;
    switch (shape.Transport) {
    case TTransport::Tcp: {
        TBytes options = shape.TcpOptions;
        PadToWords(options);
        const auto words =
            shape.DataOffsetWords.value_or(static_cast<std::uint8_t>(5 + options.size() / 4));
        Put16(out, shape.SourcePort);
        Put16(out, shape.DestPort);
        Put32(out, shape.Seq);
        Put32(out, shape.Ack);
        out.push_back(static_cast<std::uint8_t>(words << 4));
        out.push_back(shape.TcpFlags);
        Put16(out, shape.Window);
        checksumAt = out.size();
        Put16(out, 0);
        Put16(out, 0); // urgent pointer
        Append(out, options);
        break;
    }
    case TTransport::Udp:
        Put16(out, shape.SourcePort);
        Put16(out, shape.DestPort);
        Put16(out, static_cast<std::uint16_t>(8 + shape.Payload.size()));
        checksumAt = out.size();
        Put16(out, 0);
        break;
    case TTransport::Icmp:
        out.push_back(shape.IcmpType);
        out.push_back(shape.IcmpCode);
        checksumAt = out.size();
        Put16(out, 0);
        Put32(out, 0x12340001); // identifier and sequence number
        pseudoHeader = shape.Network == TNetwork::Ipv6;
        break;
    case TTransport::Other:
        Append(out, shape.Payload);
        return;
    }
    Append(out, shape.Payload);
    const std::size_t length = out.size() - start;
    const std::uint32_t sum = pseudoHeader ? PseudoHeaderSum(shape, protocol, length) : 0;
    std::uint16_t checksum = InternetChecksum(out.data() + start, length, sum);
    if (shape.Transport == TTransport::Udp && checksum == 0)
        checksum = 0xFFFF;
    const auto offload = static_cast<std::uint16_t>(~InternetChecksum(nullptr, 0, sum));
    Set16(out, checksumAt, FilledChecksum(shape.TransportChecksum, checksum, offload));
}

void AppendIpv4(const TFrameSpec& shape, TBytes& out) {
    const std::size_t start = out.size();
    TBytes options = shape.IpOptions;
    PadToWords(options);
    const auto ihl = shape.IhlWords.value_or(static_cast<std::uint8_t>(5 + options.size() / 4));
    out.push_back(static_cast<std::uint8_t>(0x40 | (ihl & 0x0F)));
    out.push_back(0); // type of service
    Put16(out, 0);    // total length, filled in below
    Put16(out, shape.IpId);
    if (shape.Ipv4Fragment)
        Put16(out, static_cast<std::uint16_t>((shape.Ipv4Fragment->More ? 0x2000 : 0) |
                                              (shape.Ipv4Fragment->Offset & 0x1FFF)));
    else
        Put16(out, 0x4000); // don't fragment
    out.push_back(shape.Ttl);
    out.push_back(ProtocolNumber(shape));
    Put16(out, 0); // header checksum, filled in below
    Append(out, shape.SourceIp);
    Append(out, shape.DestIp);
    Append(out, options);
    const std::size_t headerLength = out.size() - start;
    AppendTransport(shape, out);
    Set16(out, start + 2,
          shape.TotalLength.value_or(static_cast<std::uint16_t>(out.size() - start)));
    const std::uint16_t checksum = InternetChecksum(out.data() + start, headerLength);
    Set16(out, start + 10, FilledChecksum(shape.IpChecksum, checksum, checksum));
}

void AppendIpv6Extension(const TIpv6Extension& extension, std::uint8_t next, TBytes& out) {
    out.push_back(next);
    if (extension.Type == kIpProtoIpv6Fragment) {
        out.push_back(0);
        Put16(out, static_cast<std::uint16_t>((extension.FragmentOffset << 3) |
                                              (extension.MoreFragments ? 1 : 0)));
        Put32(out, 0x4D52); // identification
        return;
    }
    out.push_back(0); // 8 bytes in all
    if (extension.Type == kIpProtoIpv6Routing) {
        out.insert(out.end(), {0, 0, 0, 0, 0, 0}); // type 0, no segments left
        return;
    }
    out.insert(out.end(), {1, 4, 0, 0, 0, 0}); // options: one PadN
}

void AppendIpv6(const TFrameSpec& shape, TBytes& out) {
    const std::size_t start = out.size();
    const auto& extensions = shape.Ipv6Extensions;
    auto nextAfter = [&](std::size_t i) {
        return i < extensions.size() ? extensions[i].Type : ProtocolNumber(shape);
    };
    Put32(out, 0x60000000);
    Put16(out, 0); // payload length, filled in below
    out.push_back(nextAfter(0));
    out.push_back(shape.Ttl);
    Append(out, shape.SourceIp6);
    Append(out, shape.DestIp6);
    for (std::size_t i = 0; i < extensions.size(); ++i)
        AppendIpv6Extension(extensions[i], nextAfter(i + 1), out);
    AppendTransport(shape, out);
    Set16(out, start + 4,
          shape.TotalLength.value_or(static_cast<std::uint16_t>(out.size() - start - 40)));
}

void AppendArp(const TFrameSpec& shape, TBytes& out) {
    Put16(out, 1); // Ethernet
    Put16(out, kEtherTypeIpv4);
    out.push_back(6);
    out.push_back(4);
    Put16(out, shape.ArpOp);
    Append(out, shape.SourceMac);
    Append(out, shape.SourceIp);
    Append(out, shape.DestMac);
    Append(out, shape.DestIp);
    Append(out, shape.Payload);
}

void AppendNetwork(const TFrameSpec& shape, TBytes& out) {
    switch (shape.Network) {
    case TNetwork::Ipv4:
        AppendIpv4(shape, out);
        break;
    case TNetwork::Ipv6:
        AppendIpv6(shape, out);
        break;
    case TNetwork::Arp:
        AppendArp(shape, out);
        break;
    case TNetwork::Bytes:
        Append(out, shape.Payload);
        break;
    }
}

void AppendSllAddress(const TFrameSpec& shape, TBytes& out) {
    Append(out, shape.SourceMac);
    Put16(out, 0); // the address field is 8 bytes long
}

// The type field of the link header: the first tag's when the frame is tagged.
std::uint16_t OuterEtherType(const TFrameSpec& shape) {
    if (!shape.Vlan)
        return ImpliedEtherType(shape);
    return shape.InnerVlan ? kEtherVlanOuter : kEtherVlan;
}

// What follows the type field of a tagged frame: each tag's id and the type behind it.
void AppendTagsBehindType(const TFrameSpec& shape, TBytes& out) {
    if (!shape.Vlan)
        return;
    Put16(out, *shape.Vlan);
    if (shape.InnerVlan) {
        Put16(out, kEtherVlan);
        Put16(out, *shape.InnerVlan);
    }
    Put16(out, ImpliedEtherType(shape));
}

void AppendLinkHeader(const TFrameSpec& shape, TBytes& out) {
    const std::uint16_t etherType = OuterEtherType(shape);
    switch (shape.Link) {
    case TLink::Ethernet:
        Append(out, shape.DestMac);
        Append(out, shape.SourceMac);
        Put16(out, etherType);
        AppendTagsBehindType(shape, out);
        break;
    case TLink::Sll:
        Put16(out, shape.SllPacketType);
        Put16(out, 1); // ARPHRD_ETHER
        Put16(out, 6);
        AppendSllAddress(shape, out);
        Put16(out, etherType);
        AppendTagsBehindType(shape, out);
        break;
    case TLink::Sll2:
        Put16(out, etherType);
        Put16(out, 0);
        Put32(out, 1); // interface index
        Put16(out, 1); // ARPHRD_ETHER
        out.push_back(static_cast<std::uint8_t>(shape.SllPacketType));
        out.push_back(6);
        AppendSllAddress(shape, out);
        AppendTagsBehindType(shape, out);
        break;
    case TLink::Null:
    case TLink::Loop: {
        const std::uint32_t family =
            shape.NullFamily.value_or(shape.Network == TNetwork::Ipv6 ? 10 : 2);
        if (shape.Link == TLink::Loop || shape.NullBigEndian)
            Put32(out, family);
        else
            PutLe32(out, family);
        break;
    }
    case TLink::Raw:
    case TLink::RawIpv4:
    case TLink::RawIpv6:
        break;
    }
}

} // namespace

int LinkTypeNumber(TLink link) {
    switch (link) {
    case TLink::Ethernet:
        return 1;
    case TLink::Sll:
        return 113;
    case TLink::Sll2:
        return 276;
    case TLink::Raw:
        return 101;
    case TLink::Null:
        return 0;
    case TLink::Loop:
        return 108;
    case TLink::RawIpv4:
        return 228;
    case TLink::RawIpv6:
        return 229;
    }
    return 1;
}

std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length, std::uint32_t sum) {
    sum = SumWords(data, length, sum);
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void BuildFrameInto(const TFrameSpec& shape, TCraftedFrame& out) {
    out.LinkType = LinkTypeNumber(shape.Link);
    out.Time = shape.Time;
    out.Bytes.clear();
    AppendLinkHeader(shape, out.Bytes);
    AppendNetwork(shape, out.Bytes);
    if (out.Bytes.size() < shape.PadTo)
        out.Bytes.resize(shape.PadTo, 0);
    out.WireLen = shape.WireLen.value_or(static_cast<std::uint32_t>(out.Bytes.size()));
    if (shape.CutTo && *shape.CutTo < out.Bytes.size())
        out.Bytes.resize(*shape.CutTo);
}

TCraftedFrame BuildFrame(const TFrameSpec& shape) {
    TCraftedFrame frame;
    BuildFrameInto(shape, frame);
    return frame;
}

} // namespace murmel::gen
