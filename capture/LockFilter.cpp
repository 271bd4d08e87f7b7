#include "capture/LockFilter.h"

#include "capture/PacketBuilder.h"
#include "core/ProtocolNumbers.h"

namespace murmel {
namespace {

// Byte loads, not "tcp src port": a superset (IPv4 fragments after the first may pass, which the
// record gives no ports: a copy, no more). proto is "ip"/"ip6" (relative to the network header,
// which libpcap finds and tests for) or "link" with the network header at offset at.
std::string Ipv4Clause(const std::string& proto, int at, const std::string& port) {
    const std::string o = std::to_string(at);
    auto byte = [&](int k) { return proto + "[" + std::to_string(at + k) + "]"; };
    const std::string transport = proto + "[" + o + " + ((" + byte(0) + " & 0xf) << 2)";
    return "(" + byte(9) + " = " + std::to_string(kIpProtoTcp) + " or " + byte(9) + " = " +
           std::to_string(kIpProtoUdp) + ") and (" + transport + ":2] = " + port + " or " +
           transport + " + 2:2] = " + port + ")";
}

std::string Ipv6Clause(const std::string& proto, int at, const std::string& port) {
    auto byte = [&](int k) { return proto + "[" + std::to_string(at + k) + "]"; };
    const std::string next = byte(6);
    return "((" + next + " = " + std::to_string(kIpProtoTcp) + " or " + next + " = " +
           std::to_string(kIpProtoUdp) + ") and (" + proto + "[" + std::to_string(at + 40) +
           ":2] = " + port + " or " + proto + "[" + std::to_string(at + 42) + ":2] = " + port +
           ")) or " + next + " = 0 or " + next + " = 43 or " + next + " = 60 or " + next + " = 44";
}

} // namespace

std::string LockFilterExpression(std::uint16_t port, int linkType) {
    if (port == 0 || !IsMappedLinkType(linkType))
        return {};
    const std::string p = std::to_string(port);
    switch (linkType) {
    case linktype::kNull:
    case linktype::kLoop:
        // IPv4 where the family says so in either byte order, or where an IPv4 header follows;
        // IPv6 wherever the family is not IPv4's (a superset of the families the record takes).
        return "((link[0:4] = 2 or link[0:4] = 0x02000000 or link[4] & 0xf0 = 0x40) and " +
               Ipv4Clause("link", 4, p) +
               ") or (not (link[0:4] = 2 or link[0:4] = 0x02000000) and (" +
               Ipv6Clause("link", 4, p) + "))";
    case linktype::kRawOpenBsd:
    case linktype::kLinktypeRaw:
        // libpcap here neither opens nor compiles for these numbers (a file's LINKTYPE_RAW is
        // reported as DLT_RAW): no capture of them can be filtered.
        return {};
    default:
        break;
    }
    const std::string untagged =
        "(ip and " + Ipv4Clause("ip", 0, p) + ") or (ip6 and (" + Ipv6Clause("ip6", 0, p) + "))";
    // The record reads IP behind one or two 802.1Q/802.1ad tags too; tagged frames pass whole (a
    // copy, no more), as only Ethernet's "vlan" finds the header behind them.
    switch (linkType) {
    case linktype::kEthernet:
        return "(" + untagged + ") or vlan";
    case linktype::kLinuxSll:
    case linktype::kLinuxSll2:
        return "(" + untagged + ") or ether proto 0x8100 or ether proto 0x88a8";
    default:
        return untagged;
    }
}

} // namespace murmel
