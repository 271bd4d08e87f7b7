// The real window under a fast chat stream on the loopback adapter (root): once the store is
// full, resident memory stays flat and the view keeps repainting at its timer's pace (every
// 100 ms). Prints the figures and their limits; fails when one is over its limit
// (MURMEL_SOAK_NO_LIMITS=1: figures only, for the smoke test).
//
//   build/bin/bench-soak                                # 20,000 lines/s for 20 s
//   MURMEL_SOAK_RATE=50000 MURMEL_SOAK_SECONDS=60 build/bin/bench-soak
#include "tests/window/WindowFixture.h"

#include "app/MainForm.h"
#include "logview/LogListTm.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace murmel::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kResidentGrowthLimitKiB = 16 * 1024;
constexpr double kPaintsPerSecondFloor = 5.0;

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

class Soak : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!Form().DriverLoaded() || LoopbackRow(Form()) < 0 || !CanCaptureOn("lo"))
            GTEST_SKIP() << "no capture on the loopback adapter (run as root)";
        Form().AdapterList->setCurrentRow(LoopbackRow(Form()));
    }
};

TEST_F(Soak, MemoryStaysFlatAndTheViewRepaintsAtItsPace) {
    TForm1& form = Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::atomic<long> paints{0};
    form.ChatOutput->SetOnAfterPaint([&](TLogListTm*, QPainter*) { ++paints; });

    form.btnStartClick();
    TLoopbackChat chat;
    ASSERT_TRUE(WaitForLock(form, chat));

    const int linesPerSecond = EnvInt("MURMEL_SOAK_RATE", 20000);
    const int seconds = EnvInt("MURMEL_SOAK_SECONDS", 20);
    constexpr int batchesPerSecond = 100;
    std::string batch;
    for (int i = 0; i < linesPerSecond / batchesPerSecond; ++i)
        batch += ChatLine("(" + std::to_string(i) + ")", "Speaker" + std::to_string(i % 7),
                          "message number " + std::to_string(i)) +
                 "\r\n";

    // The measured span begins once the store holds its 1000 lines.
    long residentFull = -1;
    long paintsAtFull = 0;
    const auto start = Clock::now();
    auto fullAt = start;
    for (int tick = 0; tick < seconds * batchesPerSecond; ++tick) {
        chat.Send(batch);
        const auto due = start + std::chrono::milliseconds(tick * 1000 / batchesPerSecond);
        QTest::qWait(std::max<int>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
        if (residentFull < 0 && form.ChatOutput->Items().LockedCount() == 1000) {
            residentFull = ResidentKiB();
            paintsAtFull = paints.load();
            fullAt = Clock::now();
        }
    }
    ASSERT_GE(residentFull, 0) << "the store never filled";
    const long residentEnd = ResidentKiB();
    const double measured = std::chrono::duration<double>(Clock::now() - fullAt).count();
    const long paintsMeasured = paints.load() - paintsAtFull;
    form.btnStopClick();

    const TCaptureStats stats = form.PacketMonitor()->Stats();
    const double paintsPerSecond = paintsMeasured / measured;
    std::printf("soak: %d lines/s for %d s; resident %ld KiB when full, %ld KiB at the end; "
                "%ld paints in %.1f s; %llu frames, %llu dropped\n",
                linesPerSecond, seconds, residentFull, residentEnd, paintsMeasured, measured,
                static_cast<unsigned long long>(stats.FramesRead),
                static_cast<unsigned long long>(stats.KernelDropped));
    std::printf("soak_resident_growth_kib %ld (limit %ld)\n", residentEnd - residentFull,
                kResidentGrowthLimitKiB);
    std::printf("soak_paints_per_second %.1f (floor %.1f, the timer's pace 10)\n", paintsPerSecond,
                kPaintsPerSecondFloor);
    if (EnvInt("MURMEL_SOAK_NO_LIMITS", 0) != 0)
        return;
    EXPECT_LT(residentEnd - residentFull, kResidentGrowthLimitKiB) << "resident memory grew";
    EXPECT_GT(paintsPerSecond, kPaintsPerSecondFloor) << "the repaints fell behind their pace";
}

} // namespace
} // namespace murmel::test
