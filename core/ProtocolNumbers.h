#pragma once
// The link, network and transport numbers the record builder, the capture thread and the frame
// generator agree on.
#include <cstdint>

namespace murmel {

inline constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr std::uint16_t kEtherTypeArp = 0x0806;
inline constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;

inline constexpr std::uint8_t kIpProtoIpv6HopByHop = 0;
inline constexpr std::uint8_t kIpProtoIcmp = 1;
inline constexpr std::uint8_t kIpProtoTcp = 6;
inline constexpr std::uint8_t kIpProtoUdp = 17;
inline constexpr std::uint8_t kIpProtoIpv6Routing = 43;
inline constexpr std::uint8_t kIpProtoIpv6Fragment = 44;
inline constexpr std::uint8_t kIpProtoIcmpV6 = 58;
inline constexpr std::uint8_t kIpProtoIpv6DestOptions = 60;

// TCP flags in the low byte of TcpOffsetFlags.
inline constexpr std::uint16_t kTcpFin = 0x01;
inline constexpr std::uint16_t kTcpSyn = 0x02;
inline constexpr std::uint16_t kTcpRst = 0x04;
inline constexpr std::uint16_t kTcpAck = 0x10;

} // namespace murmel
