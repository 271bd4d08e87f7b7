// The record builder over every mapped link type and one that is not mapped. Input: one byte
// for the link type, one for how wirelen and ownMac are chosen, four for wirelen, then the
// frame. The frame is copied into a buffer of exactly caplen bytes, so any read behind it (or in
// front of it) is a sanitizer report; the checksum verdict runs over every record too.
#include "FuzzLayout.h"
#include "capture/PacketBuilder.h"
#include "core/PacketChecksum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace murmel;

constexpr int kLinkTypes[] = {
    linktype::kNull,
    linktype::kEthernet,
    linktype::kRaw,
    linktype::kRawOpenBsd,
    linktype::kLinktypeRaw,
    linktype::kLoop,
    linktype::kLinuxSll,
    linktype::kIpv4,
    linktype::kIpv6,
    linktype::kLinuxSll2,
    127, // radiotap: a real link type the builder does not map
};
constexpr std::size_t kLinkTypeCount = sizeof(kLinkTypes) / sizeof(kLinkTypes[0]);

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition)
        Fail(what);
}

// Where the network header begins, for the mapped types (the header's own documentation).
std::uint32_t LinkHeaderLength(int linkType) {
    switch (linkType) {
    case linktype::kEthernet:
        return 14;
    case linktype::kLinuxSll:
        return 16;
    case linktype::kLinuxSll2:
        return 20;
    case linktype::kNull:
    case linktype::kLoop:
        return 4;
    default:
        return 0;
    }
}

// Behind the link header's type field (Ethernet, the cooked headers), one or two 802.1Q or
// 802.1ad tags: each a tag word and the type behind it, four bytes; a type not captured is 0.
std::uint32_t TaggedLinkLength(int linkType, const std::uint8_t* frame, std::uint32_t caplen) {
    std::uint32_t link = LinkHeaderLength(linkType);
    std::uint64_t typeAt;
    if (linkType == linktype::kEthernet)
        typeAt = 12;
    else if (linkType == linktype::kLinuxSll)
        typeAt = 14;
    else if (linkType == linktype::kLinuxSll2)
        typeAt = 0;
    else
        return link;
    auto type = [&](std::uint64_t at) {
        return at + 2 <= caplen ? (std::uint32_t{frame[at]} << 8) | frame[at + 1] : 0u;
    };
    std::uint32_t etherType = type(typeAt);
    for (int tags = 0; tags < 2 && (etherType == 0x8100 || etherType == 0x88A8); ++tags) {
        etherType = type(link + 2);
        link += 4;
    }
    return link;
}

bool HasSourceMacField(int linkType) {
    return linkType == linktype::kEthernet || linkType == linktype::kLinuxSll ||
           linkType == linktype::kLinuxSll2;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

bool SameRecord(const TPacketInfo& a, const TPacketInfo& b) {
    return a.FrameLen == b.FrameLen && a.EtherType == b.EtherType && a.SourceMac == b.SourceMac &&
           a.DestMac == b.DestMac && a.SourceIp == b.SourceIp && a.DestIp == b.DestIp &&
           a.SourcePort == b.SourcePort && a.DestPort == b.DestPort &&
           a.IpProtocol == b.IpProtocol && a.TcpOffsetFlags == b.TcpOffsetFlags &&
           a.Outgoing == b.Outgoing && a.IcmpMsgType == b.IcmpMsgType &&
           a.PayloadLen == b.PayloadLen && a.Payload.data() == b.Payload.data() &&
           a.Payload.size() == b.Payload.size() && a.CaptureTime == b.CaptureTime;
}

// The IPv6 rules restated: the fixed header's addresses; hop-by-hop (0), routing (43) and
// destination options (60) headers skipped by their length, a fragment header (44) skipped when
// it is the first fragment, a later one giving protocol 44 and nothing more; then TCP and UDP give
// ports and the payload behind their header, ICMPv6 its bytes from its header on, anything else
// nothing. The payload ends at the packet's length (40 + the payload length field; for a
// jumbogram, payload length 0 behind a hop-by-hop header, at the captured bytes).
void CheckIpv6(const std::uint8_t* frame, std::uint32_t caplen, std::uint32_t link,
               const TPacketInfo& info) {
    auto captured = [&](std::uint64_t at, std::uint64_t count) { return at + count <= caplen; };
    auto byte = [&](std::uint64_t at) { return captured(at, 1) ? frame[at] : 0; };
    auto be16 = [&](std::uint64_t at) {
        return captured(at, 2) ? (frame[at] << 8) | frame[at + 1] : 0;
    };
    if (captured(link + 8, 16))
        Check(std::memcmp(info.SourceIp6.data(), frame + link + 8, 16) == 0,
              "another IPv6 source address");
    if (captured(link + 24, 16))
        Check(std::memcmp(info.DestIp6.data(), frame + link + 24, 16) == 0,
              "another IPv6 destination address");
    auto nothing = [&](const char* what) {
        Check(info.SourcePort == 0 && info.DestPort == 0 && info.PayloadLen <= 0 &&
                  info.Payload.empty(),
              what);
    };

    int next = byte(link + 6);
    const std::int64_t lengthField = be16(link + 4);
    const std::int64_t packetEnd =
        (lengthField == 0 && next == 0) ? std::int64_t{caplen} - link : 40 + lengthField;
    std::uint64_t header = 40;
    for (;;) {
        const std::uint64_t at = link + header;
        if ((next == 0 || next == 43 || next == 60) && captured(at, 2)) {
            next = frame[at];
            header += (frame[at + 1] + 1) * 8;
        } else if (next == 44 && captured(at, 8)) {
            if ((be16(at + 2) & 0xFFF8) != 0) {
                Check(info.IpProtocol == 44, "a later fragment without protocol 44");
                nothing("a later fragment with ports or a payload");
                return;
            }
            next = frame[at];
            header += 8;
        } else {
            break;
        }
    }
    Check(info.IpProtocol == next, "another protocol than behind the extension headers");
    const std::uint64_t transport = link + header;
    std::uint64_t start = 0;
    if (next == 6 || next == 17) {
        if (captured(transport, 4))
            Check(info.SourcePort == static_cast<std::uint32_t>(be16(transport)) &&
                      info.DestPort == static_cast<std::uint32_t>(be16(transport + 2)),
                  "other ports than the transport header's");
        start = header + (next == 17                    ? 8
                          : captured(transport + 12, 1) ? (frame[transport + 12] >> 4) * 4
                                                        : 20);
    } else if (next == 58) {
        start = header;
    } else {
        nothing("ports or a payload for a protocol without them");
        return;
    }
    const std::int64_t end = std::min<std::int64_t>(packetEnd, std::int64_t{caplen} - link);
    const std::int64_t expected = end - static_cast<std::int64_t>(start);
    if (expected <= 0) {
        Check(info.Payload.empty(), "an IPv6 payload where none fits");
        return;
    }
    Check(info.PayloadLen == expected, "an IPv6 payload of another length");
    Check(reinterpret_cast<const std::uint8_t*>(info.Payload.data()) == frame + link + start,
          "an IPv6 payload that begins elsewhere");
}

void CheckRecord(int linkType, const std::uint8_t* frame, std::uint32_t caplen,
                 std::uint32_t wirelen, const std::array<std::uint8_t, 6>& ownMac, bool delivered,
                 const TPacketInfo& info) {
    if (!IsMappedLinkType(linkType)) {
        Check(!delivered, "a frame of an unmapped link type was delivered");
        return;
    }
    // A wire length that cannot be right (0, past INT32_MAX, below what was captured) gives way
    // to the captured length; a frame of no bytes at all is never delivered.
    const bool wireLengthPossible = wirelen > 0 && wirelen <= INT32_MAX && wirelen >= caplen;
    const std::uint32_t frameLen =
        wireLengthPossible ? wirelen : std::min<std::uint32_t>(caplen, INT32_MAX);
    if (frameLen == 0) {
        Check(!delivered, "a frame with FrameLen <= 0 was delivered");
        return;
    }
    Check(info.FrameLen == static_cast<std::int32_t>(frameLen),
          "FrameLen is neither a possible wirelen nor the captured length");

    // The payload: PayloadLen bytes inside the captured frame, or nothing at all.
    if (info.PayloadLen > 0) {
        Check(info.Payload.size() == static_cast<std::size_t>(info.PayloadLen),
              "Payload.size() differs from PayloadLen");
        const auto* begin = reinterpret_cast<const std::uint8_t*>(info.Payload.data());
        Check(begin >= frame && begin + info.Payload.size() <= frame + caplen,
              "the payload lies outside the captured bytes");
    } else {
        Check(info.Payload.empty(), "a payload view with PayloadLen <= 0");
    }
    // The checksum fields: a view inside the captured frame; the verdict reads only that.
    if (!info.Datagram.empty()) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(info.Datagram.data());
        Check(begin >= frame && begin + info.Datagram.size() <= frame + caplen,
              "the datagram lies outside the captured bytes");
        Check(info.IpProtocol == 6 || info.IpProtocol == 17, "a datagram view of another protocol");
    }
    [[maybe_unused]] const volatile bool wrong = ChecksumWrong(info);

    const std::uint32_t link = TaggedLinkLength(linkType, frame, caplen);
    if (info.EtherType == 0x0800) {
        Check(delivered, "an IPv4 frame was not delivered");
        // The window never reaches behind the IP total length (Ethernet padding stays out).
        if (info.PayloadLen > 0) {
            const auto* end =
                reinterpret_cast<const std::uint8_t*>(info.Payload.data()) + info.Payload.size();
            std::uint64_t total = 0;
            if (std::uint64_t{link} + 4 <= caplen)
                total = (std::uint32_t{frame[link + 2]} << 8) | frame[link + 3];
            Check(static_cast<std::uint64_t>(end - frame) <= link + total,
                  "the payload reaches behind the IPv4 total length");
            Check(info.IpProtocol == 1 || info.IpProtocol == 6 || info.IpProtocol == 17,
                  "a payload for a protocol other than ICMP, TCP or UDP");
        }
    } else if (info.EtherType == 0x86DD) {
        Check(delivered, "an IPv6 frame was not delivered");
        Check(info.SourceIp == 0 && info.DestIp == 0, "IPv4 addresses for an IPv6 frame");
        CheckIpv6(frame, caplen, link, info);
    } else {
        const std::int64_t behind = std::int64_t{caplen} - link;
        Check(delivered == (behind > 0), "a non-IPv4 frame delivered against its length");
        if (delivered) {
            Check(info.PayloadLen == behind,
                  "a non-IPv4 payload is not all behind the link header");
            Check(reinterpret_cast<const std::uint8_t*>(info.Payload.data()) == frame + link,
                  "a non-IPv4 payload does not begin behind the link header");
        }
        Check(info.SourcePort == 0 && info.DestPort == 0 && info.SourceIp == 0 &&
                  info.IpProtocol == 0,
              "IPv4 fields set for a frame that is not IPv4");
    }
    Check(info.SourcePort <= 0xFFFF && info.DestPort <= 0xFFFF, "a port beyond 65535");
    if (info.SourcePort != 0 || info.DestPort != 0)
        Check(info.IpProtocol == 6 || info.IpProtocol == 17, "ports for a protocol without them");
    if (info.Outgoing)
        Check(HasSourceMacField(linkType) && info.SourceMac == ownMac,
              "Outgoing without the own source address");
    if (!HasSourceMacField(linkType))
        Check(info.SourceMac == std::array<std::uint8_t, 6>{} &&
                  info.DestMac == std::array<std::uint8_t, 6>{},
              "hardware addresses for a link without them");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const int linkType = kLinkTypes[data[0] % kLinkTypeCount];
    const std::uint8_t mode = data[1];
    const std::uint32_t wireField = Be32(data + 2);
    const std::uint32_t caplen = static_cast<std::uint32_t>(size - 6);
    if (murmel::fuzz::Describing())
        murmel::fuzz::Describe(
            "link=" + std::to_string(data[0] % kLinkTypeCount) + " mode=" + std::to_string(mode) +
            " wire=" + std::to_string(wireField) + " frame=" + std::to_string(caplen));

    // Exactly caplen bytes on the heap (new[] of 0 still gives a pointer nothing may be read at).
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[caplen]);
    if (caplen > 0)
        std::memcpy(frame.get(), data + 6, caplen);

    std::uint32_t wirelen = 0;
    switch (mode & 3) {
    case 0:
        wirelen = caplen;
        break; // whole frame captured
    case 1:
        wirelen = caplen + (wireField & 0xFFFF); // cut by the snap length
        break;
    default:
        wirelen = wireField;
        break; // anything, 0 and above 2^31 - 1 included
    }
    std::array<std::uint8_t, 6> ownMac{};
    if (mode & 4) {
        // Own address = the frame's source address where the link has one, so Outgoing comes up.
        const std::uint32_t at = linkType == linktype::kEthernet   ? 6
                                 : linkType == linktype::kLinuxSll ? 6
                                                                   : 12;
        for (std::uint32_t i = 0; i < 6 && at + i < caplen; ++i)
            ownMac[i] = frame[at + i];
    }
    const timeval ts{static_cast<time_t>(wireField), static_cast<suseconds_t>(mode * 3906)};

    TPacketInfo info;
    const bool delivered =
        BuildPacketInfo(linkType, frame.get(), caplen, wirelen, ts, 0.375, ownMac, info);
    CheckRecord(linkType, frame.get(), caplen, wirelen, ownMac, delivered, info);

    // A pure function: the same frame gives the same record, whatever the record held before.
    TPacketInfo again;
    again.PayloadLen = -7;
    again.SourcePort = 99;
    const bool deliveredAgain =
        BuildPacketInfo(linkType, frame.get(), caplen, wirelen, ts, 0.375, ownMac, again);
    Check(delivered == deliveredAgain && SameRecord(info, again), "two builds of one frame differ");
    return 0;
}
