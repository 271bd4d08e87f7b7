// Threads that convert text and write times, as the capture thread does, and then end, hundreds
// of times: with Debian's MinGW GCC a function-local thread_local with a destructor is destroyed
// after its storage is freed when the thread has a second thread_local (the capture thread has
// one, its current-thread pointer), which crashed at thread end. The Windows code page and time
// layers keep no per-thread state, so every thread ends cleanly.
#include "platform/CodePage.h"
#include "platform/TimeText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

// As the capture thread's pointer to itself.
thread_local const void* gThreadOwner = nullptr;

TEST(ThreadEnd, ConvertingThreadsEndCleanly) {
    const TCodePage korean(949);
    const TCodePage japanese(932);
    const std::string text = "\xB1\xE8\xC3\xB6\xBC\xF6 CHAT_";
    const std::string expected = korean.ToUtf8(text);
    const std::string back = korean.FromUtf8(expected);
    const std::string time = LocalTimeText(1797916329'123456);
    std::atomic<int> wrong{0};
    std::atomic<int> ended{0};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                gThreadOwner = &korean;
                if (korean.ToUtf8(text) != expected || korean.FromUtf8(expected) != back ||
                    japanese.ToUtf16("\x82\xA0").size() != 1 ||
                    LocalTimeText(1797916329'123456) != time)
                    ++wrong;
                ++ended;
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ended.load(), 300 * 8);
}

} // namespace
} // namespace murmel
