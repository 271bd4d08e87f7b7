// The abort flag set from another thread while a scan runs.
#include "scan/DWKMPScan.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace murmel {
namespace {

std::int32_t Size(const std::string& s) {
    return static_cast<std::int32_t>(s.size());
}

// Another thread sets the flag while a long scan runs. Wherever it lands, the scan must end
// there: the entries before it complete, the one it lands in cut short, the rest untouched.
TEST(ScannerAbort, FlagSetByAnotherThreadStopsScan) {
    constexpr int kEntries = 16;
    constexpr std::int32_t kSpacing = 64;
    std::string buf(16 << 20, 'x');
    for (std::size_t p = 10; p + 5 <= buf.size(); p += kSpacing)
        buf.replace(p, 5, "chat_");
    const auto total = static_cast<std::size_t>((buf.size() - 10 + kSpacing - 5) / kSpacing);

    const TCodePage cp949(949);
    TDWKMPScan scanner(cp949);
    scanner.FindAll = true;
    for (int k = 0; k < kEntries; ++k)
        scanner.AddScanStr("CHAT_", 5, true, false, true);
    int done = 0;
    scanner.OnScanStrDone = [&](TDWKMPScan*) { ++done; };

    std::atomic<bool> abort{false};
    std::atomic<bool> started{false};
    std::thread setter([&] {
        while (!started.load())
            std::this_thread::yield();
        abort = true;
    });
    started = true;
    const bool result = scanner.ScanBuf(buf.data(), Size(buf), &abort);
    setter.join();

    EXPECT_FALSE(result);
    ASSERT_LT(done, kEntries) << "the scan ended before the flag was set; nothing was tested";
    for (int k = 0; k < done; ++k)
        EXPECT_EQ(scanner.Items(k).Matches.size(), total) << k;
    const auto& cut = scanner.Items(done).Matches;
    EXPECT_LT(cut.size(), total);
    for (std::size_t m = 0; m < cut.size(); ++m)
        ASSERT_EQ(cut[m], static_cast<std::int32_t>(10 + m * kSpacing));
    for (int k = done + 1; k < kEntries; ++k)
        EXPECT_TRUE(scanner.Items(k).Matches.empty()) << k;
}

} // namespace
} // namespace murmel
