#include "scan/MarkerPretest.h"

#include "scan/ScanIsa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MURMEL_SCAN_X86 1
#endif

namespace murmel {

namespace {

// The places below are those of the marker's last byte: a marker ends at place p when the bytes
// in front of p upper-case to the marker's and p holds its last byte.
struct TForm {
    const char* Data;
    std::size_t Size;
    std::string_view Marker;
    std::size_t LastAt; // Marker.size() - 1

    bool EndsAt(std::size_t place) const {
        const char* start = Data + place - LastAt;
        for (std::size_t k = 0; k < LastAt; ++k)
            if (AsciiUpper(start[k]) != Marker[k])
                return false;
        return true;
    }

    // The first place at + k whose bit k is set in mask and where a marker ends, or kNone.
    std::size_t FirstEnd(std::size_t at, unsigned mask) const {
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (EndsAt(place))
                return place;
        }
        return TMarkerPretest::kNone;
    }
};

std::size_t FindScalar(const TForm& f, std::size_t place) {
    const char last = f.Marker.back();
    for (; place < f.Size; ++place)
        if (f.Data[place] == last && f.EndsAt(place))
            return place;
    return TMarkerPretest::kNone;
}

#if MURMEL_SCAN_X86
// Vectors of places: bit k is set when place at + k holds the marker's last byte and place
// at + k - LastAt its first letter in either case. Needs Size >= LastAt + 16. The last places
// come in one vector that overlaps places already tested (shifted off), never reading past the
// end or before Data.
std::size_t FindSse2(const TForm& f, std::size_t place) {
    constexpr std::size_t kWidth = 16;
    const __m128i lastByte = _mm_set1_epi8(f.Marker.back());
    const __m128i firstLower = _mm_set1_epi8(static_cast<char>(AsciiLower(f.Marker.front())));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const auto candidates = [&](std::size_t at) {
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.Data + at));
        const __m128i head =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.Data + at - f.LastAt));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(tail, lastByte),
                          _mm_cmpeq_epi8(_mm_or_si128(head, caseBit), firstLower))));
    };
    std::size_t i = place;
    for (; i + kWidth <= f.Size; i += kWidth)
        if (const std::size_t end = f.FirstEnd(i, candidates(i)); end != TMarkerPretest::kNone)
            return end;
    if (i >= f.Size)
        return TMarkerPretest::kNone;
    const std::size_t at = f.Size - kWidth;
    return f.FirstEnd(i, candidates(at) >> (i - at));
}

__attribute__((target("avx2"))) std::size_t FindAvx2(const TForm& f, std::size_t place) {
    constexpr std::size_t kWidth = 32;
    const __m256i lastByte = _mm256_set1_epi8(f.Marker.back());
    const __m256i firstLower = _mm256_set1_epi8(static_cast<char>(AsciiLower(f.Marker.front())));
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const auto candidates = [&](std::size_t at) __attribute__((target("avx2"))) {
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.Data + at));
        const __m256i head =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.Data + at - f.LastAt));
        return static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(tail, lastByte),
                             _mm256_cmpeq_epi8(_mm256_or_si256(head, caseBit), firstLower))));
    };
    std::size_t i = place;
    for (; i + kWidth <= f.Size; i += kWidth)
        if (const std::size_t end = f.FirstEnd(i, candidates(i)); end != TMarkerPretest::kNone)
            return end;
    if (i >= f.Size)
        return TMarkerPretest::kNone;
    const std::size_t at = f.Size - kWidth;
    return f.FirstEnd(i, candidates(at) >> (i - at));
}

// Read by every search; a search before this is initialised takes the SSE2 path, which is as
// exact.
const bool kHasAvx2 = DetectedScanIsa() == TScanIsa::Avx2;
#endif

} // namespace

std::size_t TMarkerPretest::Find(std::string_view text, std::size_t from) const {
    const TForm f{text.data(), text.size(), FMarker, FMarker.size() - 1};
    if (from >= text.size() || text.size() - from < FMarker.size())
        return kNone;
    const std::size_t place = from + f.LastAt;
    std::size_t end = kNone;
#if MURMEL_SCAN_X86
    if (kHasAvx2 && f.Size >= f.LastAt + 32)
        end = FindAvx2(f, place);
    else if (f.Size >= f.LastAt + 16)
        end = FindSse2(f, place);
    else
        end = FindScalar(f, place);
#else
    end = FindScalar(f, place);
#endif
    return end == kNone ? kNone : end - f.LastAt;
}

} // namespace murmel
