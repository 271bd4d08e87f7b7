// The scanner against the reference at the edges of its vector search: buffers whose lengths sit
// around the vector widths, a match or a near miss at the very end, lead-set bytes right before
// the block boundaries (so the trailing state must be carried exactly across a jump), and, with
// an abort flag given, around the window after which the flag is looked at. Every buffer is a
// heap block of exactly its length, so a read past its end is an AddressSanitizer report.
#include "scan/DWKMPScan.h"

#include "ReferenceScanner.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace murmel {
namespace {

using test::TReferenceScanner;

unsigned Seed() {
    if (const char* env = std::getenv("MURMEL_SCAN_SEED"))
        return static_cast<unsigned>(std::strtoul(env, nullptr, 0));
    return 20240607u;
}

bool Coin(std::mt19937& rng, int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

std::size_t Uniform(std::mt19937& rng, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// Mostly bytes that start nothing, with the pattern's end bytes and lead-set bytes sprinkled in.
char Background(std::mt19937& rng) {
    static const char some[] = {'c', 'C', '_', 'h', 't', '\xB0', '\x81', '\0', 'x'};
    if (Coin(rng, 20))
        return some[Uniform(rng, 0, sizeof some - 1)];
    return static_cast<char>(rng());
}

// A length around a vector width or a multiple of it, counted in starts or in bytes.
std::size_t EdgeLength(std::mt19937& rng) {
    static const std::size_t widths[] = {0, 16, 32, 48, 64, 96, 128, 192, 256};
    const auto w = widths[Uniform(rng, 0, std::size(widths) - 1)];
    const auto len = static_cast<long>(w) + static_cast<long>(Uniform(rng, 0, 12)) - 6;
    return static_cast<std::size_t>(std::max(len, 1L));
}

// "CHAT_" in either case or cut short, so that the end byte test sees both hits and misses.
std::string MarkerLike(std::mt19937& rng) {
    static const char* forms[] = {"CHAT_", "chat_", "ChAt_", "CHAT-", "CHAT", "cHAt_"};
    return forms[Uniform(rng, 0, std::size(forms) - 1)];
}

void PutAt(std::string& buf, std::size_t at, const std::string& piece) {
    for (std::size_t k = 0; k < piece.size() && at + k < buf.size(); ++k)
        buf[at + k] = piece[k];
}

std::string EdgeBuffer(std::mt19937& rng, std::size_t len) {
    std::string buf(len, '\0');
    for (auto& c : buf)
        c = Background(rng);
    // Lead-set runs of either parity that end right before a block boundary or a marker.
    const int runs = static_cast<int>(Uniform(rng, 0, 3));
    for (int r = 0; r < runs && len > 1; ++r) {
        const std::size_t boundary = (Uniform(rng, 1, 8) * 16) % len;
        const std::size_t run = Uniform(rng, 1, 5);
        const std::size_t from = boundary >= run ? boundary - run : 0;
        PutAt(buf, from, std::string(boundary - from, Coin(rng, 50) ? '\xB0' : '\x81'));
        if (Coin(rng, 60))
            PutAt(buf, boundary, MarkerLike(rng));
    }
    // A marker at the very end, whole or cut by the end of the buffer.
    if (Coin(rng, 60)) {
        const std::size_t back = Uniform(rng, 1, 7);
        const std::size_t at = len >= back ? len - back : 0;
        if (Coin(rng, 50) && at > 0)
            buf[at - 1] = '\xB0';
        PutAt(buf, at, MarkerLike(rng));
    }
    return buf;
}

std::string EdgePattern(std::mt19937& rng) {
    if (Coin(rng, 60))
        return "CHAT_";
    static const std::string letters = std::string("cChHaAtT_x\xB0\x81\0", 13);
    std::string p(Uniform(rng, 1, 9), '\0');
    for (auto& c : p)
        c = letters[Uniform(rng, 0, letters.size() - 1)];
    return p;
}

// One scan of buf with one pattern, scanner against reference, from a heap block of its size.
void ExpectSameScan(const TCodePage& cp, const std::string& pattern, bool ignoreCase, bool mbcs,
                    bool findAll, bool withFlag, const std::string& buf) {
    TDWKMPScan scanner(cp);
    TReferenceScanner ref(cp);
    scanner.FindAll = ref.FindAll = findAll;
    scanner.AddScanStr(pattern.data(), static_cast<std::int32_t>(pattern.size()), ignoreCase, false,
                       mbcs);
    ref.Add(pattern, ignoreCase, false, mbcs);
    auto exact = std::make_unique<std::uint8_t[]>(buf.size());
    std::copy(buf.begin(), buf.end(), exact.get());
    std::atomic<bool> abort{false};
    const bool expected = ref.Scan(buf, 0);
    EXPECT_EQ(scanner.ScanBuf(exact.get(), static_cast<std::int32_t>(buf.size()),
                              withFlag ? &abort : nullptr),
              expected);
    EXPECT_EQ(scanner.Items(0).Matches, ref.Entries[0].Matches);
}

std::string Describe(const std::string& s) {
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(ScannerVectorEdges, AgreesWithReferenceAroundBlockEdges) {
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    const TCodePage cp949(949), cp932(932), cp1252(1252);
    const TCodePage* pages[] = {&cp949, &cp949, &cp932, &cp1252};
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        const TCodePage& cp = *pages[Uniform(rng, 0, 3)];
        const std::string pattern = EdgePattern(rng);
        const bool ignoreCase = Coin(rng, 80), mbcs = Coin(rng, 80), findAll = Coin(rng, 50);
        const bool withFlag = Coin(rng, 30);
        const std::string buf = EdgeBuffer(rng, EdgeLength(rng));
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " round " << round << " cp " << cp.Number()
                     << " pattern " << Describe(pattern) << " ignoreCase " << ignoreCase << " mbcs "
                     << mbcs << " findAll " << findAll << " buf " << Describe(buf));
        ExpectSameScan(cp, pattern, ignoreCase, mbcs, findAll, withFlag, buf);
        if (testing::Test::HasFailure())
            return;
        TReferenceScanner ref(cp);
        ref.Add(pattern, ignoreCase, false, mbcs);
        if (ref.Scan(buf, 0))
            ++found;
    }
    // The ends must come up found often enough for the comparison to mean something.
    EXPECT_GT(found, 4000);
}

// Every start of the marker in a buffer of every length up to 140: the end byte test must
// neither miss a match that ends on the last byte nor read the byte after it.
TEST(ScannerVectorEdges, MarkerAtEveryPositionOfEveryLength) {
    const TCodePage cp949(949);
    for (std::size_t len = 5; len <= 140; ++len) {
        for (std::size_t at = 0; at + 5 <= len; ++at) {
            for (const char* lead : {"", "\xB0", "\xB0\xB0"}) {
                std::string buf(len, 'x');
                const std::size_t leadLen = std::char_traits<char>::length(lead);
                if (at < leadLen)
                    continue;
                PutAt(buf, at - leadLen, lead);
                PutAt(buf, at, "chat_");
                SCOPED_TRACE(testing::Message()
                             << "len " << len << " at " << at << " lead " << leadLen);
                ExpectSameScan(cp949, "CHAT_", true, true, false, false, buf);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// With a flag given, a skip looks at it after every window of 64 KiB: matches right around the
// window's end must be found exactly as without it.
TEST(ScannerVectorEdges, AroundTheAbortWindow) {
    std::mt19937 rng(Seed());
    const TCodePage cp949(949);
    for (int round = 0; round < 60; ++round) {
        const std::size_t len = 65536 + Uniform(rng, 0, 80) - 40;
        std::string buf(len, 'x');
        const std::size_t at = std::min(len - 5, 65536 - 8 + Uniform(rng, 0, 16));
        if (Coin(rng, 50))
            buf[at - 1] = '\xB0';
        PutAt(buf, at, Coin(rng, 50) ? "chat_" : "CHAT_");
        SCOPED_TRACE(testing::Message() << "len " << len << " at " << at);
        ExpectSameScan(cp949, "CHAT_", true, true, Coin(rng, 50), true, buf);
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
} // namespace murmel
