#pragma once
// The record builder: turns one captured frame into a TPacketInfo. A pure function of its inputs,
// with no libpcap types, so it serves live capture, capture files, tests and fuzzing alike.
// Safe to call from any thread; allocates nothing.
#include "core/PacketInfo.h"

#include <sys/time.h>

#include <array>
#include <cstdint>

namespace murmel {

// Link types (libpcap's DLT_ values as pcap_datalink reports them, and the LINKTYPE_ values that
// capture files store) that the builder maps onto the record.
namespace linktype {
inline constexpr int kNull = 0; // BSD loopback: 4-byte address family in the writer's byte order
inline constexpr int kEthernet = 1;      // DLT_EN10MB
inline constexpr int kRaw = 12;          // DLT_RAW on Linux: the frame is an IP packet
inline constexpr int kRawOpenBsd = 14;   // DLT_RAW on OpenBSD
inline constexpr int kLinktypeRaw = 101; // LINKTYPE_RAW in files
inline constexpr int kLoop = 108;        // OpenBSD loopback: 4-byte family, network byte order
inline constexpr int kLinuxSll = 113;    // Linux cooked capture, 16-byte header
inline constexpr int kIpv4 = 228;        // the frame is an IPv4 packet
inline constexpr int kIpv6 = 229;        // the frame is an IPv6 packet
inline constexpr int kLinuxSll2 = 276;   // Linux cooked capture v2, 20-byte header
} // namespace linktype

// True for the link types that BuildPacketInfo maps; frames of any other type get no record.
bool IsMappedLinkType(int linkType);

// The range of time stamps a record holds: the years 1 to 9999 that its time forms write, a day
// inside at each end so that the local time of every zone stays within them. A capture file may
// hold anything (a pcapng time stamp counts up to 2^64 units); one beyond the range is clamped
// to its bound, never wrapped.
inline constexpr std::int64_t kMinTimeSeconds = -62135510400; // 0001-01-02T00:00:00Z
inline constexpr std::int64_t kMaxTimeSeconds = 253402214399; // 9999-12-30T23:59:59Z
struct TClampedTime {
    std::int64_t Seconds = 0; // kMinTimeSeconds to kMaxTimeSeconds
    std::int64_t Micros = 0;  // 0 to 999999
};
// A time stamp within that range, its microseconds carried into whole seconds.
TClampedTime ClampTime(timeval ts);

// CaptureTime for a time stamp (clamped): days since 1899-12-30 in local time, tzOffsetDays
// being the local time's offset from UTC in days.
double CaptureTimeOf(timeval ts, double tzOffsetDays);

// Builds the record of one frame into out (which it resets first) and returns true when the frame
// is to be delivered to the packet event.
//
// Every link type is read as a link header of L bytes carrying an EtherType (from the header, or
// from the IP version for links that carry bare IP) and, where the link has them, the source and
// destination hardware addresses (zero otherwise). C is caplen, the number of bytes captured.
// - FrameLen := wirelen; a wire length that cannot be right (0, above 2^31 - 1, or below C) is
//   ignored and FrameLen := C instead. A frame with neither is dropped.
// - IPv4 and IPv6 fragments other than the first (IPv4: a fragment offset above 0): addresses
//   and protocol (IPv6: 44, the fragment header's), LaterFragment; no ports, no payload.
// - IPv4: addresses, protocol; ICMP type; TCP/UDP ports; TcpOffsetFlags. The payload begins at S
//   (ICMP: at the ICMP header; TCP: behind its data offset; UDP: behind its 8-byte header; any
//   other protocol has none) and PayloadLen := min(total length, C - L) - S, which leaves out
//   Ethernet padding. Payload is set only when PayloadLen is positive. IPv4 frames are always
//   delivered.
// - Not IPv4: PayloadLen := C - L and Payload := the bytes behind the link header; delivered only
//   when PayloadLen is positive.
// Short frames are delivered with zeros: a frame shorter than the headers it announces gets 0 in
// every field whose bytes were not all captured, and its payload is computed from what was read.
// The one exception keeps header bytes out of a payload: a TCP header cut before its data-offset
// byte counts as the smallest TCP header (20 bytes), so its PayloadLen comes out negative.
// No byte at or beyond caplen is ever read. Payload views data: valid as long as data is.
// Outgoing := the link carries a source hardware address and it equals ownMac. CaptureTime and
// TimeUs are of ts clamped (ClampTime).
bool BuildPacketInfo(int linkType, const std::uint8_t* data, std::uint32_t caplen,
                     std::uint32_t wirelen, timeval ts, double tzOffsetDays,
                     const std::array<std::uint8_t, 6>& ownMac, TPacketInfo& out);

} // namespace murmel
