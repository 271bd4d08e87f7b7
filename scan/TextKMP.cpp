#include "scan/TextKMP.h"

#include "platform/Exception.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MURMEL_SCAN_X86 1
#endif

namespace murmel {

namespace {

constexpr bool IsLower(std::uint8_t b) { return b >= 'a' && b <= 'z'; }
constexpr std::uint8_t UpperCase(std::uint8_t b) {
    return IsLower(b) ? static_cast<std::uint8_t>(b - 0x20) : b;
}

using TByteTable = std::array<std::uint8_t, 256>;

constexpr TByteTable MakeTable(bool upper) {
    TByteTable t{};
    for (int b = 0; b < 256; ++b)
        t[b] = upper ? UpperCase(static_cast<std::uint8_t>(b)) : static_cast<std::uint8_t>(b);
    return t;
}
constexpr TByteTable UpperTable = MakeTable(true);
constexpr TByteTable SameTable = MakeTable(false);

// How far a skip may run before it looks at the abort flag again.
constexpr std::int32_t AbortWindow = 64 * 1024;
// How many bytes are stepped over one by one before a skip searches: a first letter close by
// (a payload that alternates lead-set bytes and that letter) is reached sooner that way.
constexpr std::int32_t ProbeBytes = 2;

bool AbortRequested(const std::atomic<bool>* abort) {
    return abort && abort->load(std::memory_order_relaxed);
}

// The recorded position: the sum wraps like the 32-bit integer it is stored in.
std::int32_t MatchPosition(std::int32_t start, std::int32_t base) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                     static_cast<std::uint32_t>(base));
}

const std::uint8_t* FindEitherScalar(const std::uint8_t* from, const std::uint8_t* to,
                                     std::uint8_t a, std::uint8_t b) {
    for (; from < to; ++from)
        if (*from == a || *from == b) return from;
    return to;
}

#if MURMEL_SCAN_X86
__attribute__((target("avx2"))) const std::uint8_t*
FindEitherAvx2(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t a, std::uint8_t b) {
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    while (to - from >= 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        const __m256i m0 = _mm256_or_si256(_mm256_cmpeq_epi8(x0, va), _mm256_cmpeq_epi8(x0, vb));
        const __m256i m1 = _mm256_or_si256(_mm256_cmpeq_epi8(x1, va), _mm256_cmpeq_epi8(x1, vb));
        const std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1)))
             << 32);
        if (mask) return from + __builtin_ctzll(mask);
        from += 64;
    }
    return FindEitherScalar(from, to, a, b);
}

const std::uint8_t* FindEitherSse2(const std::uint8_t* from, const std::uint8_t* to,
                                   std::uint8_t a, std::uint8_t b) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    while (to - from >= 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i m0 = _mm_or_si128(_mm_cmpeq_epi8(x0, va), _mm_cmpeq_epi8(x0, vb));
        const __m128i m1 = _mm_or_si128(_mm_cmpeq_epi8(x1, va), _mm_cmpeq_epi8(x1, vb));
        const std::uint32_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
                                   (static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16);
        if (mask) return from + __builtin_ctz(mask);
        from += 32;
    }
    return FindEitherScalar(from, to, a, b);
}
#endif

using TFindEither = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*,
                                            std::uint8_t, std::uint8_t);

TFindEither ChooseFindEither() {
#if MURMEL_SCAN_X86
    if (__builtin_cpu_supports("avx2")) return FindEitherAvx2;
    return FindEitherSse2;
#else
    return FindEitherScalar;
#endif
}

// First byte in [from, to) equal to a or b; `to` when there is none.
const std::uint8_t* FindEither(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t a,
                               std::uint8_t b) {
    if (a == b) {
        const void* hit = std::memchr(from, a, static_cast<std::size_t>(to - from));
        return hit ? static_cast<const std::uint8_t*>(hit) : to;
    }
    static const TFindEither find = ChooseFindEither();
    return find(from, to, a, b);
}

// The first position from `from` on whose byte is a or b, or -1 when the pass is over: no such
// byte is left, or the abort flag was seen. Every byte skipped is one that KMP in state 0 would
// have compared and passed, so the flag is looked at every AbortWindow bytes.
std::int32_t NextCandidate(const std::uint8_t* buf, std::int32_t from, std::int32_t bufLen,
                           std::uint8_t a, std::uint8_t b, const std::atomic<bool>* abort) {
    const std::uint8_t* p = buf + from;
    const std::uint8_t* end = buf + bufLen;
    for (;;) {
        const std::uint8_t* stop = (abort && end - p > AbortWindow) ? p + AbortWindow : end;
        const std::uint8_t* hit = FindEither(p, stop, a, b);
        if (hit != stop) return static_cast<std::int32_t>(hit - buf);
        if (stop == end || AbortRequested(abort)) return -1;
        p = stop;
    }
}

} // namespace

TDWKMPScan::TDWKMPScan(const TCodePage& codePage) : FCodePage(codePage) {}

TDWKMPScan::~TDWKMPScan() { Clear(); }

void TDWKMPScan::AddScanStr(const void* Pattern, std::int32_t Len, bool IgnoreCase,
                            bool AndMatch, bool MbcsAware) {
    // A failure to allocate the entry itself passes to the caller unchanged.
    TPrepared entry;
    entry.Rec = std::make_unique<TDWKMPScanRec>();
    entry.Rec->IgnoreCase = IgnoreCase;
    entry.Rec->AndMatch = AndMatch;
    entry.Rec->MbcsAware = MbcsAware;
    if (Len < 0) return; // nothing to reserve: no entry, no failure
    const auto size = static_cast<std::size_t>(Len) + 1;
    try {
        entry.Rec->Str = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        entry.Rec->Len = Len;
        MaxLen = std::max(MaxLen, Len);
        try {
            if (Len > 0) std::memcpy(entry.Rec->Str.get(), Pattern, static_cast<std::size_t>(Len));
            entry.Rec->Str[Len] = 0;
            BuildNext(entry);
            FItems.push_back(std::move(entry));
        } catch (...) {
            entry.Rec->Str.reset();
            throw Exception("AddScanStr01");
        }
    } catch (...) {
        // The entry (and whatever it holds) goes with `entry`; the list is unchanged.
        throw Exception("AddScanStr00");
    }
}

// Knuth's optimised failure table over the pattern as it is compared. Folding the working copy
// once makes every comparison of two of its bytes a plain equality: folding is idempotent and
// leaves the lead and trailing bytes as they are, so each byte is already what ScanCharEqual
// would make of it.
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
                w[p] = UpperCase(w[p]);
                ++p;
            }
        }
    }

    std::vector<std::int32_t> next(static_cast<std::size_t>(len) + 1);
    next[0] = -1;
    std::int32_t j = 0, i = -1;
    while (j < len) {
        while (i > -1 && w[j] != w[i]) i = next[i];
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
    while (q > Known && FCodePage.IsLeadByte(Buf[q - 1])) --q;
    std::int32_t run = Pos - q;
    if (q == Known && KnownTrail) ++run; // the run goes on before Known, and its parity is known
    return (run & 1) != 0;
}

// One entry's pass: KMP over Buf as compared (folded, trailing bytes kept), tracking whether
// the current byte trails as the position moves forward. While no prefix of the pattern is
// matched, it jumps to the next byte that can start a match.
bool TDWKMPScan::ScanEntry(TPrepared& Entry, const std::uint8_t* Buf, std::int32_t BufLen,
                           const std::atomic<bool>* Abort, std::int32_t Base) const {
    const auto len = static_cast<std::int32_t>(Entry.Folded.size() - 1);
    if (len == 0 || BufLen <= 0) return false;
    const std::uint8_t* pat = Entry.Folded.data();
    const std::int32_t* next = Entry.Next.data();
    const bool track = Entry.TrackTrail;
    const TByteTable& fold = Entry.IgnoreCase ? UpperTable : SameTable;
    // The bytes that compare equal to the pattern's first byte: its upper case is never a
    // trailing byte, so a lower-case letter there is a candidate that may still fail.
    const std::uint8_t first = pat[0];
    const std::uint8_t firstLower =
        (Entry.IgnoreCase && first >= 'A' && first <= 'Z') ? first + 0x20 : first;
    // A flag set before the pass lets it examine the first byte only: no skipping then.
    const bool skip = !AbortRequested(Abort);

    bool found = false;
    std::int32_t i = 0, j = 0;
    bool trail = false; // whether Buf[i] is a trailing byte; the first byte never is
    while (i < BufLen) {
        if (j == 0 && skip) {
            const std::int32_t probeEnd = BufLen - i > ProbeBytes ? i + ProbeBytes : BufLen;
            while (i < probeEnd && Buf[i] != first && Buf[i] != firstLower) {
                trail = track && !trail && FCodePage.IsLeadByte(Buf[i]);
                ++i;
            }
            if (i == probeEnd) { // no first letter among them: search (at the end, none is left)
                const std::int32_t candidate =
                    NextCandidate(Buf, i, BufLen, first, firstLower, Abort);
                if (candidate < 0) return found;
                if (track) trail = TrailAt(Buf, candidate, i, trail);
                i = candidate;
            }
        }
        const std::uint8_t b = Buf[i];
        const std::uint8_t compared = trail ? b : fold[b];
        while (j > -1 && pat[j] != compared) j = next[j];
        ++j;
        trail = track && !trail && FCodePage.IsLeadByte(b);
        ++i;
        if (j >= len) {
            Entry.Rec->Matches.push_back(MatchPosition(i - j, Base));
            found = true;
            if (!FindAll) return true;
            j = next[j];
        }
        if (AbortRequested(Abort)) break;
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
        if (AbortRequested(Abort)) return false;
        if (FItems[static_cast<std::size_t>(k)].Rec->AndMatch) {
            if (k == 0) r = true;
            r = r && found;
        } else {
            r = r || found;
        }
        if (OnScanStrDone) OnScanStrDone(this);
    }
    if (AbortRequested(Abort)) r = false;
    return r;
}

int TDWKMPScan::Count() const { return static_cast<int>(FItems.size()); }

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

void TDWKMPScan::Clear() { FItems.clear(); }

} // namespace murmel
