#include "scan/DWKMPScan.h"

#include "platform/AsciiCase.h"
#include "platform/Exception.h"
#include "scan/ScanIsa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MURMEL_SCAN_X86 1
#endif

namespace murmel {

namespace {

using TByteTable = std::array<std::uint8_t, 256>;

constexpr TByteTable MakeTable(bool upper) {
    TByteTable t{};
    for (int b = 0; b < 256; ++b)
        t[b] = upper ? AsciiUpper(static_cast<std::uint8_t>(b)) : static_cast<std::uint8_t>(b);
    return t;
}
constexpr TByteTable kUpperTable = MakeTable(true);
constexpr TByteTable kSameTable = MakeTable(false);

// How far a skip may run before it looks at the abort flag again.
constexpr std::int32_t kAbortWindow = 64 * 1024;
// How many starts after a failed one are tested one by one before a skip searches: a payload
// crowded with starts that fail (both end bytes of the pattern every few bytes) costs less so.
constexpr std::int32_t kProbeBytes = 16;

bool AbortRequested(const std::atomic<bool>* abort) {
    return abort && abort->load(std::memory_order_relaxed);
}

// The recorded position: the sum wraps like the 32-bit integer it is stored in.
std::int32_t MatchPosition(std::int32_t start, std::int32_t base) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                     static_cast<std::uint32_t>(base));
}

// The bytes a match must have at its two ends: the pattern's first byte at its start and its
// last byte LastOffset bytes later, each either as compared or, for an upper-case letter under
// IgnoreCase, its lower case (which still fails at a trailing byte). Testing both ends leaves
// few candidates in any payload, even where the first letter is frequent.
struct TStartBytes {
    std::uint8_t First, FirstOther, Last, LastOther;
    std::int32_t LastOffset;

    bool CanStart(const std::uint8_t* at) const {
        const std::uint8_t a = at[0], z = at[LastOffset];
        return (a == First || a == FirstOther) && (z == Last || z == LastOther);
    }
};

// The other byte of Buf that may compare equal to a byte of the folded pattern.
std::uint8_t OtherCase(std::uint8_t folded, bool ignoreCase) {
    return ignoreCase ? AsciiLower(folded) : folded;
}

// The first start in [from, stop) that passes CanStart, or stop. Reads Buf from buf[0] up to
// buf[stop - 1 + LastOffset], never beyond: the caller's stop leaves room for the last byte.
std::int32_t FindStartScalar(const std::uint8_t* buf, std::int32_t from, std::int32_t stop,
                             const TStartBytes& s) {
    for (; from < stop; ++from)
        if (s.CanStart(buf + from))
            return from;
    return stop;
}

#if MURMEL_SCAN_X86
// Both vector searches end with one block that overlaps starts already tested (masked off)
// rather than reading past the last byte; it reaches back no further than buf[0].
std::int32_t FindStartSse2(const std::uint8_t* buf, std::int32_t from, std::int32_t stop,
                           const TStartBytes& s) {
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(s.First));
    const __m128i f1 = _mm_set1_epi8(static_cast<char>(s.FirstOther));
    const __m128i l0 = _mm_set1_epi8(static_cast<char>(s.Last));
    const __m128i l1 = _mm_set1_epi8(static_cast<char>(s.LastOther));
    const std::uint8_t* lastBytes = buf + s.LastOffset;
    const auto mask = [&](std::int32_t at) -> std::uint32_t {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastBytes + at));
        const __m128i m = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1)),
                                        _mm_or_si128(_mm_cmpeq_epi8(z, l0), _mm_cmpeq_epi8(z, l1)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
    };
    std::int32_t i = from;
    for (; stop - i >= 32; i += 32) {
        const std::uint32_t m = mask(i) | (mask(i + 16) << 16);
        if (m)
            return i + __builtin_ctz(m);
    }
    if (stop - i >= 16) {
        if (const std::uint32_t m = mask(i))
            return i + __builtin_ctz(m);
        i += 16;
    }
    if (i == stop)
        return stop;
    if (stop < 16)
        return FindStartScalar(buf, i, stop, s);
    const std::int32_t at = stop - 16;
    const std::uint32_t m = mask(at) >> (i - at);
    return m ? i + __builtin_ctz(m) : stop;
}

// The starts among 32 whose both ends can match, one bit each. A lambda does not inherit its
// function's target: the one below names it, and this helper is always inlined into it.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t
StartMaskAvx2(const std::uint8_t* firstBytes, const std::uint8_t* lastBytes, __m256i f0, __m256i f1,
              __m256i l0, __m256i l1) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstBytes));
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lastBytes));
    const __m256i m =
        _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, f0), _mm256_cmpeq_epi8(a, f1)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(z, l0), _mm256_cmpeq_epi8(z, l1)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) std::int32_t
FindStartAvx2(const std::uint8_t* buf, std::int32_t from, std::int32_t stop, const TStartBytes& s) {
    const __m256i f0 = _mm256_set1_epi8(static_cast<char>(s.First));
    const __m256i f1 = _mm256_set1_epi8(static_cast<char>(s.FirstOther));
    const __m256i l0 = _mm256_set1_epi8(static_cast<char>(s.Last));
    const __m256i l1 = _mm256_set1_epi8(static_cast<char>(s.LastOther));
    const std::uint8_t* lastBytes = buf + s.LastOffset;
    const auto mask = [&](std::int32_t at) __attribute__((target("avx2"))) {
        return StartMaskAvx2(buf + at, lastBytes + at, f0, f1, l0, l1);
    };
    std::int32_t i = from;
    for (; stop - i >= 64; i += 64) {
        const std::uint64_t m = mask(i) | (static_cast<std::uint64_t>(mask(i + 32)) << 32);
        if (m)
            return i + __builtin_ctzll(m);
    }
    if (stop - i >= 32) {
        if (const std::uint32_t m = mask(i))
            return i + __builtin_ctz(m);
        i += 32;
    }
    if (i == stop)
        return stop;
    if (stop < 32)
        return FindStartSse2(buf, i, stop, s);
    const std::int32_t at = stop - 32;
    const std::uint32_t m = mask(at) >> (i - at);
    return m ? i + __builtin_ctz(m) : stop;
}

// Read by every scan; a scan before this is initialised takes the SSE2 path, which is as exact.
const bool kHasAvx2 = DetectedScanIsa() == TScanIsa::Avx2;
#endif

std::int32_t FindStart(const std::uint8_t* buf, std::int32_t from, std::int32_t stop,
                       const TStartBytes& s) {
#if MURMEL_SCAN_X86
    return kHasAvx2 ? FindStartAvx2(buf, from, stop, s) : FindStartSse2(buf, from, stop, s);
#else
    return FindStartScalar(buf, from, stop, s);
#endif
}

// The first start from `from` on, below `stop`, that passes CanStart, or -1 when the pass is
// over: no such start is left, or the abort flag was seen. Every start skipped is one where KMP
// in state 0 could not have completed a match, so the flag is looked at every kAbortWindow bytes.
std::int32_t NextStart(const std::uint8_t* buf, std::int32_t from, std::int32_t stop,
                       const TStartBytes& s, const std::atomic<bool>* abort) {
    for (;;) {
        const std::int32_t chunkEnd =
            (abort && stop - from > kAbortWindow) ? from + kAbortWindow : stop;
        const std::int32_t hit = FindStart(buf, from, chunkEnd, s);
        if (hit != chunkEnd)
            return hit;
        if (chunkEnd == stop || AbortRequested(abort))
            return -1;
        from = chunkEnd;
    }
}

} // namespace

TDWKMPScan::TDWKMPScan(const TCodePage& codePage) : FCodePage(codePage) {}

TDWKMPScan::~TDWKMPScan() {
    Clear();
}

void TDWKMPScan::AddScanStr(const void* Pattern, std::int32_t Len, bool IgnoreCase, bool AndMatch,
                            bool MbcsAware) {
    // A failure to allocate the entry itself passes to the caller unchanged.
    TPrepared entry;
    entry.Rec = std::make_unique<TDWKMPScanRec>();
    entry.Rec->IgnoreCase = IgnoreCase;
    entry.Rec->AndMatch = AndMatch;
    entry.Rec->MbcsAware = MbcsAware;
    if (Len < 0)
        return; // nothing to reserve: no entry, no failure
    const auto size = static_cast<std::size_t>(Len) + 1;
    try {
        entry.Rec->Str = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        entry.Rec->Len = Len;
        MaxLen = std::max(MaxLen, Len);
        if (Len > 0)
            std::memcpy(entry.Rec->Str.get(), Pattern, static_cast<std::size_t>(Len));
        entry.Rec->Str[Len] = 0;
        BuildNext(entry);
        FItems.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // Only the allocations above can fail. The entry (and whatever it holds) goes with
        // `entry`; the list is unchanged.
        throw Exception("AddScanStr00");
    }
}

// Knuth's optimised failure table over the pattern as it is compared. Folding the working copy
// once makes every comparison of two of its bytes a plain equality: folding is idempotent and
// leaves the lead and trailing bytes as they are, so each byte already is what a scan compares
// it as.
void TDWKMPScan::BuildNext(TPrepared& Entry) const {
    const TDWKMPScanRec& rec = *Entry.Rec;
    const std::int32_t len = rec.Len;
    std::vector<std::uint8_t> w(rec.Str.get(), rec.Str.get() + len + 1);
    const bool dbcs = FCodePage.DbcsEnabled();
    if (rec.IgnoreCase) {
        for (std::int32_t p = 0; p < len;) {
            // Walking pair by pair lands only where the lead-set run before p is even, so
            // set membership is the whole lead-byte test here.
            if (rec.MbcsAware && dbcs && FCodePage.IsLeadByte(w[p])) {
                p += 2;
            } else {
                w[p] = AsciiUpper(w[p]);
                ++p;
            }
        }
    }

    std::vector<std::int32_t> next(static_cast<std::size_t>(len) + 1);
    next[0] = -1;
    std::int32_t j = 0, i = -1;
    while (j < len) {
        while (i > -1 && w[j] != w[i])
            i = next[i];
        ++j;
        ++i;
        // No byte follows a complete match, so the shortcut for an equal next byte does not
        // apply at Len: taking it there (w[Len] is the terminating zero) would lose an
        // overlapping match of a pattern whose border is followed by a zero byte.
        next[j] = (j < len && w[j] == w[i]) ? next[i] : i;
    }

    Entry.Rec->Next = next;
    Entry.Next = std::move(next);
    Entry.Folded = std::move(w);
    Entry.IgnoreCase = rec.IgnoreCase;
    Entry.TrackTrail = rec.IgnoreCase && rec.MbcsAware && dbcs;
}

// Whether Buf[Pos] is a trailing byte, given that Buf[Known] (Known <= Pos) is one exactly when
// KnownTrail. Buf[Pos] trails when the run of lead-set bytes before it is odd; the walk back
// stops at Known, so a caller that moves Known forward past Pos keeps the whole scan linear.
bool TDWKMPScan::TrailAt(const std::uint8_t* Buf, std::int32_t Pos, std::int32_t Known,
                         bool KnownTrail) const {
    std::int32_t q = Pos;
    while (q > Known && FCodePage.IsLeadByte(Buf[q - 1]))
        --q;
    std::int32_t run = Pos - q;
    if (q == Known && KnownTrail)
        ++run; // the run goes on before Known, and its parity is known
    return (run & 1) != 0;
}

// One entry's pass: KMP over Buf as compared (folded, trailing bytes kept), tracking whether
// the current byte trails as the position moves forward. While no prefix of the pattern is
// matched, it jumps to the next start whose first and last bytes can match; the trailing state
// at the landing byte follows from the state where the jump began.
bool TDWKMPScan::ScanEntry(TPrepared& Entry, const std::uint8_t* Buf, std::int32_t BufLen,
                           const std::atomic<bool>* Abort, std::int32_t Base) const {
    const auto len = static_cast<std::int32_t>(Entry.Folded.size() - 1);
    if (len == 0 || BufLen <= 0)
        return false;
    const std::uint8_t* pat = Entry.Folded.data();
    const std::int32_t* next = Entry.Next.data();
    const bool track = Entry.TrackTrail;
    const TByteTable& fold = Entry.IgnoreCase ? kUpperTable : kSameTable;
    const TStartBytes ends{pat[0], OtherCase(pat[0], Entry.IgnoreCase), pat[len - 1],
                           OtherCase(pat[len - 1], Entry.IgnoreCase), len - 1};
    // A match starts below this; in state 0 at or beyond it the pass has nothing left to find.
    const std::int32_t startLimit = BufLen - (len - 1);
    // A flag set before the pass lets it examine the first byte only: no skipping then.
    const bool skip = !AbortRequested(Abort);

    bool found = false;
    std::int32_t i = 0, j = 0;
    bool trail = false; // whether Buf[i] is a trailing byte; the first byte never is
    while (i < BufLen) {
        if (j == 0 && skip) {
            if (i >= startLimit)
                return found;
            // A pass begins with the search; after a failed start the next one may be close.
            const std::int32_t probeEnd =
                i == 0 ? 0 : (startLimit - i > kProbeBytes ? i + kProbeBytes : startLimit);
            while (i < probeEnd && !ends.CanStart(Buf + i)) {
                trail = track && !trail && FCodePage.IsLeadByte(Buf[i]);
                ++i;
            }
            if (i >= probeEnd) { // none among them: search the rest
                const std::int32_t start = NextStart(Buf, i, startLimit, ends, Abort);
                if (start < 0)
                    return found;
                if (track)
                    trail = TrailAt(Buf, start, i, trail);
                i = start;
            }
        }
        const std::uint8_t b = Buf[i];
        const std::uint8_t compared = trail ? b : fold[b];
        while (j > -1 && pat[j] != compared)
            j = next[j];
        ++j;
        trail = track && !trail && FCodePage.IsLeadByte(b);
        ++i;
        if (j >= len) {
            Entry.Rec->Matches.push_back(MatchPosition(i - j, Base));
            found = true;
            if (!FindAll)
                return true;
            j = next[j];
        }
        if (AbortRequested(Abort))
            break;
    }
    return found;
}

bool TDWKMPScan::ScanBuf(const void* Buf, std::int32_t BufLen, const std::atomic<bool>* Abort,
                         std::int32_t Base) {
    const auto* buf = static_cast<const std::uint8_t*>(Buf);
    bool r = false;
    const int n = Count(); // entries added by OnScanStrDone wait for the next scan
    for (int k = 0; k < n; ++k) {
        CheckIndex(k); // OnScanStrDone may have deleted entries
        const bool found = ScanEntry(FItems[static_cast<std::size_t>(k)], buf, BufLen, Abort, Base);
        if (AbortRequested(Abort))
            return false;
        if (FItems[static_cast<std::size_t>(k)].Rec->AndMatch) {
            if (k == 0)
                r = true;
            r = r && found;
        } else {
            r = r || found;
        }
        if (OnScanStrDone)
            OnScanStrDone(this);
    }
    if (AbortRequested(Abort))
        r = false;
    return r;
}

int TDWKMPScan::Count() const {
    return static_cast<int>(FItems.size());
}

void TDWKMPScan::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

TDWKMPScanRec& TDWKMPScan::Items(int Index) {
    CheckIndex(Index);
    return *FItems[static_cast<std::size_t>(Index)].Rec;
}

const TDWKMPScanRec& TDWKMPScan::Items(int Index) const {
    CheckIndex(Index);
    return *FItems[static_cast<std::size_t>(Index)].Rec;
}

void TDWKMPScan::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

void TDWKMPScan::Clear() {
    FItems.clear();
}

} // namespace murmel
