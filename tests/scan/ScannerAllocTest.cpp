// The scanner's memory: every allocation of AddScanStr and of a growing Matches is made to fail
// in turn, and entries are released when they leave the list. This executable replaces the
// global operator new so that one chosen allocation throws std::bad_alloc and so that the blocks
// in use can be counted; the sanitizers' leak check also proves that a failed add releases what
// it had taken.
#include "scan/DWKMPScan.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// -1: allocations succeed. n >= 0: n more allocations succeed, the next one fails, and then
// all succeed again (the failure's own handling may allocate).
std::atomic<long> gAllocationsBeforeFailure{-1};
std::atomic<bool> gFailed{false};
// Blocks allocated through operator new and not yet released.
std::atomic<long> gBlocksInUse{0};

void FailAllocationAfter(long n) {
    gFailed = false;
    gAllocationsBeforeFailure = n;
}

void Disarm() {
    gAllocationsBeforeFailure = -1;
}

} // namespace

void* operator new(std::size_t size) {
    long left = gAllocationsBeforeFailure.load();
    while (left >= 0) {
        if (gAllocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                gFailed = true;
                throw std::bad_alloc();
            }
            break;
        }
    }
    if (void* p = std::malloc(size ? size : 1)) {
        ++gBlocksInUse;
        return p;
    }
    throw std::bad_alloc();
}

// The array forms too: a sanitizer's runtime replaces them on its own, not through the above.
void* operator new[](std::size_t size) {
    return operator new(size);
}

// Out of line, so that the compiler does not pair an inlined free with a new expression.
[[gnu::noinline]] static void Release(void* p) noexcept {
    if (p)
        --gBlocksInUse;
    std::free(p);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

namespace murmel {
namespace {

// Fails the first, second, ... allocation of one add until an add gets through untouched. The
// first allocation is the entry itself, whose failure passes unchanged; every later one is
// reported as "AddScanStr00". Each time the list stays as it was and still scans.
TEST(ScannerAlloc, FailedAddLeavesListUnchanged) {
    const TCodePage cp(949);
    TDWKMPScan scanner(cp);
    scanner.AddScanStr("CHAT_", 5, true, false, true);
    int failurePoints = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        std::string error;
        FailAllocationAfter(n);
        try {
            scanner.AddScanStr("abcdefgh", 8, true, true, true);
            error = "none";
        } catch (const Exception& e) {
            error = e.what();
        } catch (const std::bad_alloc&) {
            error = "bad_alloc";
        }
        Disarm();
        if (!gFailed) {
            EXPECT_EQ(error, "none");
            EXPECT_EQ(scanner.Count(), 2);
            break;
        }
        ++failurePoints;
        EXPECT_EQ(error, n == 0 ? "bad_alloc" : "AddScanStr00");
        ASSERT_EQ(scanner.Count(), 1);
        EXPECT_EQ(scanner.Items(0).Len, 5);
        EXPECT_TRUE(scanner.ScanBuf("xchat_", 6));
        // The length is taken before the copy, so a later failure leaves MaxLen raised.
        EXPECT_EQ(scanner.MaxLen, n >= 2 ? 8 : 5);
    }
    // The entry, its pattern copy, the tables and the list's growth all allocate.
    EXPECT_GE(failurePoints, 4);
}

// A Matches that cannot grow: the failure passes out of the scan, the positions recorded before
// it stay, and the scanner goes on working afterwards.
TEST(ScannerAlloc, FailedMatchGrowthKeepsRecordedPositions) {
    const TCodePage cp(949);
    TDWKMPScan scanner(cp);
    scanner.FindAll = true;
    scanner.AddScanStr("a", 1, false, false, false);
    const std::string buf(8, 'a');
    for (long n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        scanner.Items(0).Matches = {};
        scanner.Items(0).Matches.shrink_to_fit();
        FailAllocationAfter(n);
        EXPECT_THROW(scanner.ScanBuf(buf.data(), 8), std::bad_alloc);
        Disarm();
        ASSERT_TRUE(gFailed);
        // A vector grows to 1, 2, 4, 8 elements: the (n+1)-th growth fails with 0, 1, 2, 4 kept.
        const std::size_t kept = n == 0 ? 0 : std::size_t{1} << (n - 1);
        std::vector<std::int32_t> expected;
        for (std::size_t k = 0; k < kept; ++k)
            expected.push_back(static_cast<std::int32_t>(k));
        EXPECT_EQ(scanner.Items(0).Matches, expected);
    }
    scanner.Items(0).Matches.clear();
    EXPECT_TRUE(scanner.ScanBuf(buf.data(), 8));
    EXPECT_EQ(scanner.Items(0).Matches.size(), 8u);
}

// Each entry leaves the list with its pattern copy, tables and positions: by Delete, by Clear
// and by the scanner's destruction.
TEST(ScannerAlloc, EntriesAreReleasedWhenTheyLeave) {
    const TCodePage cp(949);
    const std::string buf = "chat_ CHAT_ ab ab";
    const long before = gBlocksInUse;
    long withThree = 0, withTwo = 0, cleared = 0, withOne = 0;
    {
        TDWKMPScan scanner(cp);
        scanner.FindAll = true;
        scanner.AddScanStr("CHAT_", 5, true, false, true);
        scanner.AddScanStr("ab", 2, false, false, false);
        scanner.AddScanStr("b", 1, false, false, false);
        scanner.ScanBuf(buf.data(), static_cast<std::int32_t>(buf.size()));
        withThree = gBlocksInUse;
        scanner.Delete(1);
        withTwo = gBlocksInUse;
        scanner.Clear();
        cleared = gBlocksInUse;
        scanner.AddScanStr("CHAT_", 5, true, false, true);
        scanner.ScanBuf(buf.data(), static_cast<std::int32_t>(buf.size()));
        withOne = gBlocksInUse;
    }
    const long after = gBlocksInUse;
    // An entry holds its record, pattern copy, two failure tables, the folded pattern and its
    // positions: six blocks, and the list's own array.
    EXPECT_GE(withThree - before, 3 * 6);
    EXPECT_EQ(withThree - withTwo, 6); // "ab" found twice: its positions are one block
    EXPECT_LE(cleared - before, 1);    // at most the list's array is kept
    EXPECT_GE(withOne - cleared, 6);
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace murmel
