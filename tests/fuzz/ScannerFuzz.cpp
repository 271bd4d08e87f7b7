// The scanner against the slow reference that follows its rules word for word: code page,
// FindAll, one to four patterns with their options, base, abort request, then two buffers
// scanned one after the other on the same scanner. Every pattern and buffer sits in a heap block
// of exactly its size.
//
// The reference walks back over runs of lead-set bytes at every comparison, so it is quadratic
// in such runs; above kReferenceLimit bytes only the checks that need no reference are made.
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "scan/DWKMPScan.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "tests/scan/ReferenceScanner.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace murmel;
using test::TReferenceScanner;

constexpr std::size_t kReferenceLimit = 2048;

using fuzz::Check;

const TCodePage& CodePageOf(std::uint8_t choice) {
    static const TCodePage pages[] = {TCodePage(949), TCodePage(932), TCodePage(936),
                                      TCodePage(950), TCodePage(1252)};
    return pages[choice % 5];
}

// A heap block of exactly the bytes' size, so the scanner cannot read a byte behind them.
struct TExactBytes {
    explicit TExactBytes(const std::string& bytes)
        : Size(bytes.size()), Data(new std::uint8_t[bytes.size()]) {
        if (Size)
            std::memcpy(Data.get(), bytes.data(), Size);
    }
    std::size_t Size;
    std::unique_ptr<std::uint8_t[]> Data;
};

struct TPatternSpec {
    std::string Bytes;
    bool IgnoreCase, AndMatch, MbcsAware;
};

// What holds without a reference: positions are increasing starts of whole matches inside the
// buffer, one per pass without FindAll.
void CheckPositions(const std::vector<std::int32_t>& before, const std::vector<std::int32_t>& after,
                    std::int32_t len, std::size_t bufLen, std::int32_t base, bool findAll) {
    Check(after.size() >= before.size(), "Matches lost entries");
    Check(std::equal(before.begin(), before.end(), after.begin()), "earlier Matches changed");
    const std::size_t added = after.size() - before.size();
    if (!findAll)
        Check(added <= 1, "more than one match without FindAll");
    std::int64_t last = -1;
    for (std::size_t k = before.size(); k < after.size(); ++k) {
        const std::int64_t pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(after[k]) -
                                                           static_cast<std::uint32_t>(base));
        Check(len > 0, "an empty pattern was found");
        Check(pos >= 0 && pos + len <= static_cast<std::int64_t>(bufLen),
              "a match outside the buffer");
        Check(pos > last, "matches not in increasing order");
        last = pos;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint8_t pageChoice = in.ConsumeIntegral<std::uint8_t>();
    const TCodePage& cp = CodePageOf(pageChoice);
    const bool findAll = in.ConsumeBool();
    const int entries = in.ConsumeIntegralInRange<int>(1, 4);
    std::vector<TPatternSpec> patterns;
    for (int k = 0; k < entries; ++k) {
        const std::uint8_t options = in.ConsumeIntegral<std::uint8_t>();
        const std::size_t len = in.ConsumeIntegralInRange<std::size_t>(0, 16);
        patterns.push_back({in.ConsumeBytesAsString(len), (options & 1) != 0, (options & 2) != 0,
                            (options & 4) != 0});
    }
    std::int32_t base = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        break;
    case 1:
        base = in.ConsumeIntegral<std::int32_t>();
        break; // wraps like a 32-bit integer
    default:
        base = INT32_MAX - in.ConsumeIntegralInRange<std::int32_t>(0, 64);
        break;
    }
    // -2: no flag; -1: already set; k >= 0: set by OnScanStrDone after entry k (first scan only).
    const int abortMode = in.ConsumeIntegralInRange<int>(-2, entries);
    const std::size_t firstLen = in.ConsumeIntegralInRange<std::size_t>(0, in.remaining_bytes());
    const std::string firstBuf = in.ConsumeBytesAsString(firstLen);
    const std::string secondBuf = in.ConsumeRemainingBytesAsString();
    if (fuzz::Describing()) {
        std::string line = "page=" + std::to_string(pageChoice) +
                           " all=" + std::to_string(findAll ? 1 : 0) + " patterns=";
        for (const TPatternSpec& p : patterns)
            line += std::to_string((p.IgnoreCase ? 1 : 0) | (p.AndMatch ? 2 : 0) |
                                   (p.MbcsAware ? 4 : 0)) +
                    ":" + fuzz::Hex(p.Bytes) + ",";
        line += " base=" + std::to_string(base) + " abort=" + std::to_string(abortMode) +
                " first=" + fuzz::Hex(firstBuf) + " second=" + fuzz::Hex(secondBuf);
        fuzz::Describe(line);
    }
    const bool useReference =
        firstBuf.size() <= kReferenceLimit && secondBuf.size() <= kReferenceLimit;

    TDWKMPScan scanner(cp);
    TReferenceScanner ref(cp);
    scanner.FindAll = ref.FindAll = findAll;
    for (const TPatternSpec& p : patterns) {
        const TExactBytes bytes(p.Bytes);
        scanner.AddScanStr(bytes.Data.get(), static_cast<std::int32_t>(bytes.Size), p.IgnoreCase,
                           p.AndMatch, p.MbcsAware);
        ref.Add(p.Bytes, p.IgnoreCase, p.AndMatch, p.MbcsAware);
    }
    Check(scanner.Count() == entries, "an entry was not added");
    for (int k = 0; k < entries; ++k) {
        Check(scanner.Items(k).Len == static_cast<std::int32_t>(patterns[k].Bytes.size()), "Len");
        Check(std::memcmp(scanner.Items(k).Str.get(), patterns[k].Bytes.data(),
                          patterns[k].Bytes.size()) == 0 &&
                  scanner.Items(k).Str[patterns[k].Bytes.size()] == 0,
              "the stored pattern differs");
        if (useReference)
            Check(scanner.Items(k).Next == ref.Entries[k].Next, "failure tables differ");
    }

    for (int scan = 0; scan < 2; ++scan) {
        const std::string& buf = scan == 0 ? firstBuf : secondBuf;
        const int mode = scan == 0 ? abortMode : -2;
        std::atomic<bool> abort{mode == -1};
        bool refAbort = mode == -1;
        ref.AbortFlag = mode == -2 ? nullptr : &refAbort;
        ref.AbortAfterEntry = mode;
        ref.DoneCalls = 0;
        int done = 0;
        scanner.OnScanStrDone = [&](TDWKMPScan* sender) {
            Check(sender == &scanner, "OnScanStrDone with another sender");
            if (done++ == mode)
                abort = true;
        };
        std::vector<std::vector<std::int32_t>> before;
        for (int k = 0; k < entries; ++k)
            before.push_back(scanner.Items(k).Matches);

        const TExactBytes bytes(buf);
        const bool result = scanner.ScanBuf(bytes.Data.get(), static_cast<std::int32_t>(bytes.Size),
                                            mode == -2 ? nullptr : &abort, base);
        for (int k = 0; k < entries; ++k)
            CheckPositions(before[k], scanner.Items(k).Matches, scanner.Items(k).Len, buf.size(),
                           base, findAll);
        if (mode == -2)
            Check(done == entries, "OnScanStrDone not called once per entry");
        if (mode == -1)
            Check(!result, "a scan aborted before it began found something");

        if (!useReference)
            continue;
        const bool expected = ref.Scan(buf, base);
        Check(result == expected, "the result differs from the reference");
        Check(done == ref.DoneCalls, "OnScanStrDone calls differ from the reference");
        for (int k = 0; k < entries; ++k)
            Check(scanner.Items(k).Matches == ref.Entries[k].Matches,
                  "matches differ from the reference");
        if (findAll && mode == -2) {
            // Every match by the comparison rule alone, position by position.
            for (int k = 0; k < entries; ++k) {
                std::vector<std::int32_t> brute = ref.BruteForceMatches(ref.Entries[k], buf);
                const std::vector<std::int32_t>& all = scanner.Items(k).Matches;
                Check(all.size() - before[k].size() == brute.size(),
                      "FindAll missed or invented matches");
                for (std::size_t m = 0; m < brute.size(); ++m)
                    Check(all[before[k].size() + m] ==
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(brute[m]) +
                                                        static_cast<std::uint32_t>(base)),
                          "FindAll positions differ from the comparison rule");
            }
        }
    }
    return 0;
}
