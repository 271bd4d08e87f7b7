// Conversions on several threads at once: each thread keeps its own converters, and a
// TCodePage is shared read-only.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

TEST(CodePageThreads, ConcurrentConversionsAgreeWithSingleThreaded) {
    const TCodePage pages[] = {TCodePage(949), TCodePage(932), TCodePage(1252)};
    const std::string inputs[] = {"\xC7\xD1\xB1\xDB CHAT_", "\x82\xA0\xB1\x81", "caf\xE9\x81",
                                  "\xC9\xA1\xB0\xA1\xB0"};
    std::vector<std::u16string> expected16;
    std::vector<std::string> expected8;
    for (const auto& cp : pages)
        for (const auto& in : inputs) {
            expected16.push_back(cp.ToUtf16(in));
            expected8.push_back(cp.ToUtf8(in));
        }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                size_t k = 0;
                for (const auto& cp : pages)
                    for (const auto& in : inputs) {
                        // Threads visit the cases in different orders, so converters of
                        // different pages are in use at the same time.
                        if ((k + static_cast<size_t>(t + round)) % 2 == 0) {
                            if (cp.ToUtf16(in) != expected16[k])
                                ++mismatches;
                        } else if (cp.ToUtf8(in) != expected8[k]) {
                            ++mismatches;
                        }
                        ++k;
                    }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace murmel
