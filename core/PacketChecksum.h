#pragma once
// Whether a record's checksums are wrong: its IPv4 header checksum and its TCP or UDP checksum.
// Not wrong are the right value, the pseudo-header-only value that a sending host, loopback and
// receive coalescing leave where the adapter is meant to fill the sum in (checksum offload), a
// UDP checksum of 0 over IPv4 (none sent), and whatever the capture did not wholly keep (a frame
// cut short, a fragment): that cannot be checked. Reads only the record's Datagram; any thread.
//
// The sums run over the bytes as they lie in memory, 32 bits at a time; a ones' complement sum
// is the same in either byte order once folded, so only values compared with fields read as
// they lie are needed.
#include "core/PacketInfo.h"
#include "core/ProtocolNumbers.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace murmel {

namespace checksum {

inline std::uint64_t SumWords(const std::uint8_t* data, std::size_t length, std::uint64_t sum) {
#if defined(__SSE2__)
    // 32 bytes a step, each 32-bit word widened into a 64-bit lane: a third of the scalar loop's
    // instructions, which the chat stream's frames (all of them summed) notice.
    if (length >= 32) {
        const __m128i zero = _mm_setzero_si128();
        __m128i a = zero, b = zero, c = zero, d = zero;
        for (; length >= 32; data += 32, length -= 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
            a = _mm_add_epi64(a, _mm_unpacklo_epi32(v, zero));
            b = _mm_add_epi64(b, _mm_unpackhi_epi32(v, zero));
            c = _mm_add_epi64(c, _mm_unpacklo_epi32(w, zero));
            d = _mm_add_epi64(d, _mm_unpackhi_epi32(w, zero));
        }
        a = _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d));
        std::uint64_t lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
        sum += lanes[0] + lanes[1];
    }
#endif
    // Four sums side by side keep the loop free of a chain through one register.
    std::uint64_t s0 = sum, s1 = 0, s2 = 0, s3 = 0;
    for (; length >= 16; data += 16, length -= 16) {
        std::uint32_t w[4];
        std::memcpy(w, data, 16);
        s0 += w[0];
        s1 += w[1];
        s2 += w[2];
        s3 += w[3];
    }
    for (; length >= 4; data += 4, length -= 4) {
        std::uint32_t w;
        std::memcpy(&w, data, 4);
        s0 += w;
    }
    // The last bytes as 16-bit words of their own (a 16-bit word counts the same at either half
    // of a 32-bit one once folded), an odd byte padded with zero behind it; no bytes are copied
    // to be read back wider, which would stall.
    if ((length & 2) != 0) {
        std::uint16_t half;
        std::memcpy(&half, data, 2);
        s1 += half;
        data += 2;
    }
    if ((length & 1) != 0)
        s2 += std::endian::native == std::endian::little ? std::uint64_t{data[0]}
                                                         : std::uint64_t{data[0]} << 8;
    return s0 + s1 + s2 + s3;
}

// A 16-bit value in network order as a word read from memory holds it.
inline std::uint64_t NetworkWord(std::uint32_t value) {
    value &= 0xFFFF;
    return std::endian::native == std::endian::little ? ((value & 0xFF) << 8) | (value >> 8)
                                                      : value;
}

// The sum folded to 16 bits, as a field read from memory would hold it.
inline std::uint16_t Fold(std::uint64_t sum) {
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// 0 and 0xFFFF are the two ways of writing zero in ones' complement.
inline bool SameOnesComplement(std::uint16_t a, std::uint16_t b) {
    return a == b || ((a == 0 || a == 0xFFFF) && (b == 0 || b == 0xFFFF));
}

inline std::uint16_t Field(const std::uint8_t* at) {
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

} // namespace checksum

inline bool ChecksumWrong(const TPacketInfo& packetInfo) {
    using namespace checksum;
    const auto* ip = reinterpret_cast<const std::uint8_t*>(packetInfo.Datagram.data());
    const std::size_t captured = packetInfo.Datagram.size();
    if (captured == 0)
        return false;
    const bool ipv4 = packetInfo.EtherType == kEtherTypeIpv4;
    if (ipv4) {
        const std::size_t headerLength = (ip[0] & 0x0F) * 4u;
        if (headerLength >= 20 && captured >= headerLength &&
            Fold(SumWords(ip, headerLength, 0)) != 0xFFFF)
            return true;
        if (captured < 8 || (ip[6] & 0x3F) != 0 || ip[7] != 0)
            return false; // a fragment (more follow, or not the first): no transport to check
    }
    const std::uint32_t at = packetInfo.TransportOffset;
    const std::uint32_t length = packetInfo.DatagramLength;
    // The pseudo-header reads the addresses: a header shorter than its fixed part has none.
    if (at < (ipv4 ? 20u : 40u) || length > captured || at >= length)
        return false;
    const std::uint32_t transportLength = length - at;
    const bool tcp = packetInfo.IpProtocol == kIpProtoTcp;
    if (!tcp && packetInfo.IpProtocol != kIpProtoUdp)
        return false;
    if (transportLength < (tcp ? 20u : 8u))
        return false;
    const std::uint8_t* transport = ip + at;
    const std::uint16_t field = Field(transport + (tcp ? 16 : 6));
    if (!tcp && ipv4 && field == 0)
        return false; // UDP over IPv4 sent without a checksum
    // The pseudo-header: the addresses, the protocol and the transport's length.
    const std::uint64_t pseudo = (ipv4 ? SumWords(ip + 12, 8, 0) : SumWords(ip + 8, 32, 0)) +
                                 NetworkWord(transportLength >> 16) + NetworkWord(transportLength) +
                                 NetworkWord(packetInfo.IpProtocol);
    if (Fold(SumWords(transport, transportLength, pseudo)) == 0xFFFF)
        return false;
    return !SameOnesComplement(field, Fold(pseudo));
}

} // namespace murmel
