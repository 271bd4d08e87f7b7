// The real window under load on the loopback adapter:
// - many Start/Stop cycles while the test floods loopback with UDP: no packet event after Stop
//   returns, and every Stop returns promptly (latencies reported);
// - a fast chat stream: the store fills, stays at its bound while lines go on coming, and the
//   view keeps repainting (bench-soak measures memory and the repaint pace over a longer run).
// Leaks are LeakSanitizer's to find in the sanitizer build.
#include "../window/WindowFixture.h"
#include "app/MainForm.h"
#include "logview/LogListTm.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace murmel::test {
namespace {

using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// Sends UDP datagrams to 127.0.0.1 at about `rate` per second until destroyed.
class TUdpFlood {
public:
    explicit TUdpFlood(int rate) : FRate(rate), FThread([this] { Run(); }) {}
    ~TUdpFlood() {
        FStop = true;
        FThread.join();
    }
    long Sent() const { return FSent.load(); }

private:
    void Run() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(9);
        const char payload[] = "noise without the marker, 48 bytes of payload.";
        const auto start = Clock::now();
        while (!FStop) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            while (FSent < static_cast<long>(elapsed * FRate) && !FStop) {
                sendto(fd, payload, sizeof payload - 1, 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
                ++FSent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(fd);
    }
    const int FRate;
    std::atomic<bool> FStop{false};
    std::atomic<long> FSent{0};
    std::thread FThread;
};

class Stress : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!Form().DriverLoaded() || LoopbackRow(Form()) < 0 || !CanCaptureOn("lo"))
            GTEST_SKIP() << "no capture on the loopback adapter (run as root)";
        Form().AdapterList->setCurrentRow(LoopbackRow(Form()));
    }
};

TEST_F(Stress, StartStopCyclesUnderTrafficDeliverNothingAfterStop) {
    TForm1& form = Form();
    TMonitorPcap& monitor = *form.PacketMonitor();
    std::atomic<bool> stopped{true};
    std::atomic<long> events{0}, lateEvents{0};
    // Count around the window's own handler; set while no capture runs.
    const TPacketEvent windowHandler = monitor.OnPacketEvent;

    const int cycles = EnvInt("MURMEL_STRESS_CYCLES", 200);
    TUdpFlood flood(EnvInt("MURMEL_STRESS_RATE", 50000));
    std::vector<double> stopMs;
    for (int i = 0; i < cycles; ++i) {
        // Each cycle's handler carries a token; StartCapture takes a copy and the monitor's own is
        // dropped, so once Stop has returned no copy may be left: nothing of the cycle can come.
        auto token = std::make_shared<int>();
        const std::weak_ptr<int> handlerHeld = token;
        monitor.OnPacketEvent = [&, token](TMonitorPcap* sender, const TPacketInfo& info) {
            if (stopped.load())
                ++lateEvents;
            ++events;
            windowHandler(sender, info);
        };
        token.reset();
        stopped = false;
        form.btnStartClick();
        monitor.OnPacketEvent = nullptr;
        ASSERT_FALSE(form.btnStart->isEnabled()) << "cycle " << i;
        QTest::qWait(10 + i % 20); // a capture of some length under the flood
        const auto before = Clock::now();
        form.btnStopClick();
        stopMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        stopped = true;
        ASSERT_TRUE(handlerHeld.expired()) << "the handler is still held after Stop, cycle " << i;
        ASSERT_TRUE(form.btnStart->isEnabled()) << "cycle " << i;
        ASSERT_FALSE(monitor.Connected()) << "cycle " << i;
    }
    monitor.OnPacketEvent = windowHandler;

    std::sort(stopMs.begin(), stopMs.end());
    std::printf("%d cycles, %ld datagrams sent, %ld events; Stop latency ms: median %.2f, "
                "p95 %.2f, max %.2f\n",
                cycles, flood.Sent(), events.load(), stopMs[stopMs.size() / 2],
                stopMs[stopMs.size() * 95 / 100], stopMs.back());
    EXPECT_EQ(lateEvents.load(), 0);
    EXPECT_GT(events.load(), 0) << "the flood never reached the window";
    EXPECT_LT(stopMs.back(), 30000.0) << "a Stop hung"; // its speed is bench-stop's to measure
    EXPECT_EQ(form.Label1->text(), "0");
}

// Its memory and repaint figures over a longer run are bench-soak's (bench/soak/).
TEST_F(Stress, FastChatStreamKeepsTheStoreFullAndTheViewRepainting) {
    TForm1& form = Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::atomic<long> paints{0};
    form.ChatOutput->SetOnAfterPaint([&](TLogListTm*, QPainter*) { ++paints; });

    form.btnStartClick();
    TLoopbackChat chat;
    ASSERT_TRUE(WaitForLock(form, chat));

    constexpr int kBatchLines = 200;
    std::string batch;
    for (int i = 0; i < kBatchLines; ++i)
        batch += ChatLine("(" + std::to_string(i) + ")", "Speaker" + std::to_string(i % 7),
                          "message number " + std::to_string(i)) +
                 "\r\n";
    // Until the store is full, then as many again as it holds ten times over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            chat.Send(batch);
            return form.ChatOutput->Items().LockedCount() == 1000;
        },
        30000))
        << "the store did not fill";
    const std::int64_t evictedAtFull = form.ChatOutput->EvictedCount();
    const long paintsAtFull = paints.load();
    for (int i = 0; i < 50; ++i)
        chat.Send(batch);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.ChatOutput->EvictedCount() - evictedAtFull >= 50 * kBatchLines; }, 60000))
        << "evicted " << form.ChatOutput->EvictedCount() - evictedAtFull;
    EXPECT_EQ(form.ChatOutput->Items().LockedCount(), 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.load() > paintsAtFull; }, 10000))
        << "no repaint once the store was full";
    form.btnStopClick();
}

} // namespace
} // namespace murmel::test
