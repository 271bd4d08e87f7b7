// How long ending a capture takes, which the unit tests check only against a generous deadline:
// - StopAfterHandlerThrew: StopCapture after a packet handler's throw has ended a file capture;
// - StopOnIdleLoopback: StopCapture of a live capture on an idle loopback adapter (in a network
//   namespace of its own; needs the capture right, else it says so and is skipped);
// - HelperFinishStubborn: TCaptureHelper::Finish(150) of a helper that ignores SIGTERM: the
//   deadline, then the kill;
// - HelperFinishBySignal: Finish of a helper that ends on SIGTERM.
// Each iteration times the one call (manual time).
#include "capture/CaptureHelper.h"
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/UiQueue.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace murmel {
namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration took) {
    return std::chrono::duration<double>(took).count();
}

void StopAfterHandlerThrew(benchmark::State& state) {
    if (!LoadPacketDriver()) {
        state.SkipWithError("libpcap is not installed");
        return;
    }
    test::TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    int ends = 0;
    monitor.OnPacketEvent = [](TMonitorPcap*, const TPacketInfo&) {
        throw std::runtime_error("handler broke");
    };
    monitor.OnCaptureEnd = [&ends](TMonitorPcap*) { ++ends; };
    monitor.SetCaptureFile(MURMEL_BENCH_CAPTURE);
    for (auto _ : state) {
        const int before = ends;
        if (!monitor.StartCapture() ||
            !ui.PumpUntil([&] { return ends > before; }, std::chrono::seconds(30))) {
            state.SkipWithError(("the file capture did not end: " + monitor.LastError()).c_str());
            return;
        }
        const auto start = TClock::now();
        monitor.StopCapture();
        state.SetIterationTime(Seconds(TClock::now() - start));
    }
}
BENCHMARK(StopAfterHandlerThrew)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void StopOnIdleLoopback(benchmark::State& state) {
    static const bool isolated = test::EnterOwnNetworkNamespace();
    if (!isolated || !LoadPacketDriver()) {
        state.SkipWithError("needs libpcap and a network namespace of its own (root)");
        return;
    }
    TMonitorPcap monitor;
    monitor.OnPacketEvent = [](TMonitorPcap*, const TPacketInfo&) {};
    monitor.SetMonAdapter("lo");
    for (auto _ : state) {
        if (!monitor.StartCapture()) {
            state.SkipWithError(("cannot capture on lo: " + monitor.LastError()).c_str());
            return;
        }
        const auto start = TClock::now();
        monitor.StopCapture();
        state.SetIterationTime(Seconds(TClock::now() - start));
    }
}
BENCHMARK(StopOnIdleLoopback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// A stand-in helper script in a scratch folder, removed at the end.
class TScript {
public:
    explicit TScript(const std::string& body) {
        char folder[] = "/tmp/murmel-bench-stop-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("mkdtemp");
        FFolder = folder;
        FPath = FFolder + "/helper";
        std::ofstream(FPath) << "#!/bin/sh\n" << body << "\n";
        ::chmod(FPath.c_str(), 0755);
    }
    ~TScript() {
        ::unlink(FPath.c_str());
        ::rmdir(FFolder.c_str());
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FFolder, FPath;
};

// Reads the helper's reports until it says "ready" (its trap is set then).
bool WaitUntilReady(TCaptureHelper& helper) {
    const auto deadline = TClock::now() + std::chrono::seconds(30);
    while (helper.Message() != "ready" && helper.ReportFd() >= 0 && TClock::now() < deadline) {
        pollfd fd = {helper.ReportFd(), POLLIN, 0};
        ::poll(&fd, 1, 50);
        helper.ReadReports();
    }
    return helper.Message() == "ready";
}

void FinishHelper(benchmark::State& state, const std::string& body, int deadlineMs) {
    const TScript script(body);
    for (auto _ : state) {
        std::string error;
        auto helper = TCaptureHelper::Start(script.Path(), {}, error);
        if (!helper || !WaitUntilReady(*helper)) {
            state.SkipWithError(("the stand-in helper did not start: " + error).c_str());
            return;
        }
        const auto start = TClock::now();
        helper->Finish(deadlineMs);
        state.SetIterationTime(Seconds(TClock::now() - start));
    }
}

void HelperFinishStubborn(benchmark::State& state) {
    FinishHelper(state,
                 "trap '' TERM INT HUP\necho 'murmel-capture: ready' >&2\nexec 0</dev/null\n"
                 "while :; do sleep 0.05; done",
                 150);
}
BENCHMARK(HelperFinishStubborn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

void HelperFinishBySignal(benchmark::State& state) {
    FinishHelper(state, "echo 'murmel-capture: ready' >&2\nexec sleep 300", 20000);
}
BENCHMARK(HelperFinishBySignal)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace
} // namespace murmel

BENCHMARK_MAIN();
