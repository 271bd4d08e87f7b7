#pragma once
// The one way a test waits for something another thread does: poll a condition until it holds
// or a deadline passes. A regression then fails its test instead of hanging it (and with it the
// ctest run). Qt tests that wait on the event loop use QTest::qWaitFor, which has its own
// deadline; everything else goes through WaitFor.
#include <chrono>
#include <thread>

namespace murmel::test {

// Long enough for a loaded CI machine under a sanitizer, short enough that a hang shows soon.
inline constexpr std::chrono::milliseconds kWaitDeadline{10000};

// Calls done() until it returns true or timeout has passed, sleeping poll between calls; true
// when done() held. done() may act as well as test (send the next datagram, say): it runs on the
// calling thread once per poll, and once more at the deadline.
template <class TDone>
[[nodiscard]] bool WaitFor(TDone&& done, std::chrono::milliseconds timeout = kWaitDeadline,
                           std::chrono::microseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace murmel::test
