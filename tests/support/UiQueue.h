#pragma once
// A stand-in for the user-interface thread's queue, for tests and benchmarks of the capture: the
// capture thread posts to it, the calling thread pumps it as an event loop would.
#include "capture/CaptureEvents.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace murmel::test {

// The owner thread's queue: Post may be called from any thread; Pump runs the queued calls on
// the calling thread, as an event loop would.
class TUiQueue {
public:
    TUiPost Poster() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(FMutex);
                FCalls.push_back(std::move(call));
            }
            FSignal.notify_all();
        };
    }
    // Runs queued calls until done() holds or the time is up; true when done() holds.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(FMutex);
                if (!FSignal.wait_until(lock, deadline, [this] { return !FCalls.empty(); }))
                    return done();
                call = std::move(FCalls.front());
                FCalls.pop_front();
            }
            call();
        }
        return true;
    }
    // Runs what is queued now.
    void PumpPending() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(FMutex);
            calls.swap(FCalls);
        }
        for (auto& call : calls)
            call();
    }
    std::size_t Pending() const {
        std::lock_guard lock(FMutex);
        return FCalls.size();
    }

private:
    mutable std::mutex FMutex;
    std::condition_variable FSignal;
    std::deque<std::function<void()>> FCalls;
};

} // namespace murmel::test
