// The scanner against the slow reference that follows the rules word for word: random patterns,
// options, buffers, code pages, bases and abort requests. The buffers are built from the bytes
// that matter (lead-set bytes of every code page, the marker's letters in both cases, zero) so
// that matches, near misses and runs of lead-set bytes of any parity come up often.
#include "scan/DWKMPScan.h"

#include "ReferenceScanner.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace murmel {
namespace {

using test::TReferenceScanner;

const TCodePage& RandomCodePage(std::mt19937& rng) {
    static const TCodePage pages[] = {TCodePage(932), TCodePage(936), TCodePage(949),
                                      TCodePage(950), TCodePage(1252)};
    return pages[std::uniform_int_distribution<int>(0, 4)(rng)];
}

// 0x81/0x9F/0xE0/0xFC are lead bytes in every double-byte page here, 0xA1/0xB0/0xFE in all but
// 932, 0x80/0xFF in none.
const std::string kAlphabet =
    std::string("cChHaAtT_-x\0", 12) + "\x81\x9F\xA1\xB0\xE0\xFC\xFE\x80\xFF";

std::uint8_t RandomByte(std::mt19937& rng) {
    return static_cast<std::uint8_t>(
        kAlphabet[std::uniform_int_distribution<std::size_t>(0, kAlphabet.size() - 1)(rng)]);
}

std::string RandomBytes(std::mt19937& rng, std::size_t len) {
    std::string s(len, '\0');
    for (auto& c : s)
        c = static_cast<char>(RandomByte(rng));
    return s;
}

bool Coin(std::mt19937& rng, int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

std::string RandomBuffer(std::mt19937& rng) {
    std::string buf;
    // Long runs of one lead-set byte: the parity of the run decides what follows it.
    const int pieces = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int k = 0; k < pieces; ++k) {
        if (Coin(rng, 30)) {
            const auto run = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
            buf.append(run, static_cast<char>(Coin(rng, 50) ? 0xB0 : 0x81));
        }
        buf += RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 40)(rng));
        if (Coin(rng, 40))
            buf += Coin(rng, 50) ? "CHAT_" : "chat_";
    }
    return buf;
}

std::string RandomPattern(std::mt19937& rng, const std::string& buf) {
    if (!buf.empty() && Coin(rng, 40)) {
        // A piece of the buffer, so that it is found at least by the case-sensitive rule.
        const auto len = std::uniform_int_distribution<std::size_t>(
            1, std::min<std::size_t>(8, buf.size()))(rng);
        const auto at = std::uniform_int_distribution<std::size_t>(0, buf.size() - len)(rng);
        return buf.substr(at, len);
    }
    if (Coin(rng, 10))
        return Coin(rng, 50) ? "CHAT_" : "chat_";
    return RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 6)(rng));
}

std::int32_t RandomBase(std::mt19937& rng) {
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
        return 0;
    case 1:
        return INT32_MAX - std::uniform_int_distribution<std::int32_t>(0, 100)(rng);
    case 2:
        return INT32_MIN + std::uniform_int_distribution<std::int32_t>(0, 100)(rng);
    default:
        return std::uniform_int_distribution<std::int32_t>(-1000, 1000)(rng);
    }
}

std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

unsigned Seed() {
    // MURMEL_SCAN_SEED repeats a run reported by a failure.
    if (const char* env = std::getenv("MURMEL_SCAN_SEED"))
        return static_cast<unsigned>(std::strtoul(env, nullptr, 0));
    return 20240601u;
}

TEST(ScannerRandom, AgreesWithReference) {
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    int withMatches = 0, aborted = 0, dbcsTrailCases = 0;
    for (int round = 0; round < 4000; ++round) {
        const TCodePage& cp = RandomCodePage(rng);
        TDWKMPScan scanner(cp);
        TReferenceScanner ref(cp);
        scanner.FindAll = ref.FindAll = Coin(rng, 50);

        const std::string firstBuf = RandomBuffer(rng);
        const int entries = std::uniform_int_distribution<int>(1, 4)(rng);
        std::vector<std::string> patterns;
        for (int k = 0; k < entries; ++k) {
            const std::string p = RandomPattern(rng, firstBuf);
            const bool ignoreCase = Coin(rng, 70), andMatch = Coin(rng, 40), mbcs = Coin(rng, 70);
            scanner.AddScanStr(p.data(), static_cast<std::int32_t>(p.size()), ignoreCase, andMatch,
                               mbcs);
            ref.Add(p, ignoreCase, andMatch, mbcs);
            patterns.push_back(p);
            if (ignoreCase && mbcs && cp.DbcsEnabled())
                ++dbcsTrailCases;
        }

        // Two scans on one scanner: positions append, nothing else carries over.
        for (int scan = 0; scan < 2; ++scan) {
            const std::string buf = scan == 0 ? firstBuf : RandomBuffer(rng);
            const std::int32_t base = RandomBase(rng);
            // -2: no flag; -1: set before the scan; k >= 0: set by the handler after entry k.
            const int abortMode = std::uniform_int_distribution<int>(-2, entries)(rng);
            std::atomic<bool> abort{abortMode == -1};
            bool refAbort = abortMode == -1;
            ref.AbortFlag = abortMode == -2 ? nullptr : &refAbort;
            ref.AbortAfterEntry = abortMode;
            int done = 0;
            scanner.OnScanStrDone = [&](TDWKMPScan*) {
                if (done++ == abortMode)
                    abort = true;
            };
            ref.DoneCalls = 0;

            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " round " << round << " scan " << scan << " cp "
                         << cp.Number() << " findAll " << scanner.FindAll << " base " << base
                         << " abortMode " << abortMode << "\nbuf " << Hex(buf));

            const bool expected = ref.Scan(buf, base);
            const bool result = scanner.ScanBuf(buf.data(), static_cast<std::int32_t>(buf.size()),
                                                abortMode == -2 ? nullptr : &abort, base);
            ASSERT_EQ(result, expected);
            ASSERT_EQ(done, ref.DoneCalls);
            for (int k = 0; k < entries; ++k) {
                const auto& e = ref.Entries[static_cast<std::size_t>(k)];
                SCOPED_TRACE(testing::Message()
                             << "entry " << k << " pattern " << Hex(e.Str) << " ignoreCase "
                             << e.IgnoreCase << " and " << e.AndMatch << " mbcs " << e.MbcsAware);
                ASSERT_EQ(scanner.Items(k).Next, e.Next);
                ASSERT_EQ(scanner.Items(k).Matches, e.Matches);
                if (!e.Matches.empty())
                    ++withMatches;
            }
            if (abortMode >= -1 && abortMode < entries)
                ++aborted;

            // Every match, by the comparison rule alone, position by position.
            if (scanner.FindAll && abortMode == -2 && scan == 0) {
                for (int k = 0; k < entries; ++k) {
                    auto brute =
                        ref.BruteForceMatches(ref.Entries[static_cast<std::size_t>(k)], buf);
                    for (auto& m : brute)
                        m = static_cast<std::int32_t>(static_cast<std::uint32_t>(m) +
                                                      static_cast<std::uint32_t>(base));
                    ASSERT_EQ(scanner.Items(k).Matches, brute) << "entry " << k;
                }
            }
        }
    }
    // The generator must produce the cases that matter, or the comparison proves little.
    EXPECT_GT(withMatches, 1000);
    EXPECT_GT(aborted, 500);
    EXPECT_GT(dbcsTrailCases, 1000);
}

// The double-byte rule alone, over long lead-set runs of every parity followed by the marker in
// both cases, with and without a flag: the trailing state must survive the jumps over the run.
TEST(ScannerRandom, LeadRunsBeforeMarker) {
    std::mt19937 rng(Seed());
    const TCodePage cp(949);
    for (int round = 0; round < 300; ++round) {
        std::string buf;
        const int pieces = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int k = 0; k < pieces; ++k) {
            buf.append(std::uniform_int_distribution<std::size_t>(0, 2000)(rng), '\xB0');
            buf += RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 3)(rng));
            buf += Coin(rng, 50) ? "chat_" : "ChAT_";
        }
        TDWKMPScan scanner(cp);
        TReferenceScanner ref(cp);
        scanner.FindAll = ref.FindAll = true;
        scanner.AddScanStr("CHAT_", 5, true, false, true);
        ref.Add("CHAT_", true, false, true);
        std::atomic<bool> abort{false};
        const bool withFlag = Coin(rng, 50);
        ASSERT_EQ(scanner.ScanBuf(buf.data(), static_cast<std::int32_t>(buf.size()),
                                  withFlag ? &abort : nullptr),
                  ref.Scan(buf, 0));
        ASSERT_EQ(scanner.Items(0).Matches, ref.Entries[0].Matches) << "round " << round;
    }
}

} // namespace
} // namespace murmel
