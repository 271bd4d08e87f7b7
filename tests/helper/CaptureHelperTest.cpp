// The capture component's side of the helper (TCaptureHelper), against stand-in helpers written
// as small shell scripts: how its reports are read (counters, filter answers, the message shown
// to the user), how commands reach it, and that Finish ends even a helper that will not end.
#include "capture/CaptureHelper.h"
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"
#include "tests/platform/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace murmel {
namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A deadline for things that take milliseconds, long enough for a machine whose every core is busy.
constexpr auto kGenerous = 30s;

class CaptureHelper : public ::testing::Test {
protected:
    // An executable script in the scratch folder.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = FDir.File(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::shared_ptr<TCaptureHelper> Start(const std::string& path,
                                          const std::vector<std::string>& args = {}) {
        std::string error;
        auto helper = TCaptureHelper::Start(path, args, error);
        EXPECT_TRUE(helper) << error;
        return helper;
    }
    // Reads the reports until the helper closes its standard error, for up to 5 s.
    static bool DrainReports(TCaptureHelper& helper) {
        const auto deadline = TClock::now() + 5s;
        while (helper.ReportFd() >= 0 && TClock::now() < deadline) {
            pollfd fd = {helper.ReportFd(), POLLIN, 0};
            ::poll(&fd, 1, 50);
            helper.ReadReports();
        }
        return helper.ReportFd() < 0;
    }
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        const auto deadline = TClock::now() + 5s;
        while (TClock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    // Reads reports until the helper's last message is text, for up to the generous deadline.
    static bool WaitForMessage(TCaptureHelper& helper, const std::string& text) {
        const auto deadline = TClock::now() + kGenerous;
        while (helper.Message() != text && helper.ReportFd() >= 0 && TClock::now() < deadline) {
            pollfd fd = {helper.ReportFd(), POLLIN, 0};
            ::poll(&fd, 1, 50);
            helper.ReadReports();
        }
        return helper.Message() == text;
    }

    test::TTempDir FDir;
};

TEST_F(CaptureHelper, ReportsReachTheirHandlersAndTheLastMessageIsKept) {
    const std::string path = Script("reports", R"(
echo 'murmel-capture: stats: 5 received, 2 dropped by the kernel, 1 dropped by the interface' >&2
echo 'murmel-capture: filter set' >&2
echo 'murmel-capture: filter rejected: syntax error' >&2
echo 'murmel-capture: filter removed' >&2
echo 'murmel-capture: stats: 5 received, 2 dropped' >&2
echo 'murmel-capture: first message' >&2
echo 'murmel-capture: lo: That device is not up' >&2
exit 1)");
    auto helper = Start(path, {"-i", "lo"});
    ASSERT_TRUE(helper);
    std::vector<helper::TKernelCounters> stats;
    std::vector<std::pair<bool, std::string>> filters;
    helper->OnStats = [&](const helper::TKernelCounters& c) { stats.push_back(c); };
    helper->OnFilter = [&](bool accepted, const std::string& text) {
        filters.emplace_back(accepted, text);
    };
    ASSERT_TRUE(DrainReports(*helper));
    helper->Finish(1000);

    ASSERT_EQ(stats.size(), 1u) << "a malformed counter line counts for nothing";
    EXPECT_EQ(stats[0].Received, 5u);
    EXPECT_EQ(stats[0].Dropped, 2u);
    EXPECT_EQ(stats[0].InterfaceDropped, 1u);
    const std::vector<std::pair<bool, std::string>> expectedFilters = {
        {true, "filter set"}, {false, "filter rejected: syntax error"}, {true, "filter removed"}};
    EXPECT_EQ(filters, expectedFilters);
    EXPECT_EQ(helper->Message(), "lo: That device is not up");
    EXPECT_EQ(helper->ExitStatus(), 1);
}

TEST_F(CaptureHelper, TheHelpersOwnReportWinsOverLinesOfOthers) {
    // After its own report, the usage text (or a loader's complaint) must not replace it.
    const std::string own = Script("own", R"(
echo 'murmel-capture: bluetooth-monitor: not a network adapter of this computer' >&2
echo 'usage: murmel-capture -i ADAPTER' >&2
exit 2)");
    auto helper = Start(own);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(DrainReports(*helper));
    helper->Finish(1000);
    EXPECT_EQ(helper->Message(), "bluetooth-monitor: not a network adapter of this computer");
    EXPECT_EQ(helper->ExitStatus(), 2);

    // With no report of its own, the other lines are all there is to show.
    const std::string other = Script("other", "echo 'error while loading shared libraries: x' >&2\n"
                                              "exit 127");
    auto loader = Start(other);
    ASSERT_TRUE(loader);
    ASSERT_TRUE(DrainReports(*loader));
    loader->Finish(1000);
    EXPECT_EQ(loader->Message(), "error while loading shared libraries: x");
    EXPECT_EQ(loader->ExitStatus(), 127);
}

// The line is split over two reads by construction: the stand-in writes its first half, then
// waits for a command, which the test sends only after it has read that half.
TEST_F(CaptureHelper, ReportLinesAreJoinedAcrossReadsAndCleanedOfControlCharacters) {
    const std::string path = Script("split", R"(
printf 'murmel-capture: stats: 7 rec' >&2
read -r go
printf 'eived, 0 dropped by the kernel, 0 dropped by the interface\n' >&2
printf 'murmel-capture: eth0: \033[2Jgone\a' >&2)");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    std::vector<helper::TKernelCounters> stats;
    helper->OnStats = [&](const helper::TKernelCounters& c) { stats.push_back(c); };
    pollfd fd = {helper->ReportFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1) << "the first half never came";
    helper->ReadReports();
    EXPECT_TRUE(stats.empty()) << "half a line is no report";
    ASSERT_GE(helper->ReportFd(), 0);
    EXPECT_TRUE(helper->Send("go"));
    ASSERT_TRUE(DrainReports(*helper));
    helper->Finish(1000);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].Received, 7u);
    EXPECT_EQ(helper->Message(), "eth0: ?[2Jgone?") << "a last line without its newline counts";
}

TEST_F(CaptureHelper, AnEndlessReportLineIsCutAndReadingGoesOn) {
    const std::string path = Script("long", R"(
head -c 100000 /dev/zero | tr '\0' x >&2
echo >&2
echo 'murmel-capture: after the long line' >&2)");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(DrainReports(*helper));
    helper->Finish(1000);
    EXPECT_EQ(helper->Message(), "after the long line");
}

TEST_F(CaptureHelper, CommandsArriveOneALineAndTheOutputIsTheCallersToRead) {
    // Answers each command on its standard error; the frames' pipe carries what it writes out.
    // It ignores SIGTERM: the end of its input is what ends it.
    const std::string path = Script("echo", R"(
trap '' TERM
printf 'STREAM'
while read -r line; do echo "murmel-capture: got [$line]" >&2; done
echo 'murmel-capture: input ended' >&2)");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    std::vector<std::string> seen;
    EXPECT_TRUE(helper->Send("stats"));
    EXPECT_TRUE(helper->Send("filter tcp port 6112"));
    const int output = helper->TakeOutputFd();
    ASSERT_GE(output, 0);
    EXPECT_EQ(helper->TakeOutputFd(), -1) << "the output is taken once";
    const auto deadline = TClock::now() + 5s;
    while (helper->Message() != "got [filter tcp port 6112]" && TClock::now() < deadline) {
        pollfd fd = {helper->ReportFd(), POLLIN, 0};
        ::poll(&fd, 1, 50);
        helper->ReadReports();
    }
    EXPECT_EQ(helper->Message(), "got [filter tcp port 6112]");
    helper->Finish(2000); // closes its input: the stand-in ends by itself
    EXPECT_EQ(helper->Message(), "input ended");
    EXPECT_FALSE(helper->Send("stats")) << "no command after Finish";
    EXPECT_EQ(ReadAll(output), "STREAM");
    ::close(output);
}

// A helper that ended before its end was read (its reader paused) has no reader on its input:
// a command then fails, and the program that sends it lives on, with no SIGPIPE left pending.
// A SIGPIPE that was pending before the command stays pending.
TEST_F(CaptureHelper, ACommandToAnEndedHelperFailsWithoutSigpipe) {
    const std::string path = Script("ended", "echo 'murmel-capture: bye' >&2\nexit 0");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(DrainReports(*helper)) << "its standard error closes as it ends";
    // Its input pipe has no reader once its exit has released it, which may come just after its
    // standard error's end: commands go until one fails, as the periodic request does.
    ASSERT_TRUE(test::WaitFor([&] { return !helper->Send("stats"); }, kGenerous));
    EXPECT_FALSE(helper->Send("stats")) << "again";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the write's SIGPIPE is taken";

    // One pending already (blocked here, raised by hand) is not the write's to take.
    auto second = Start(path);
    ASSERT_TRUE(second);
    ASSERT_TRUE(DrainReports(*second));
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &old), 0);
    ::raise(SIGPIPE);
    EXPECT_TRUE(test::WaitFor([&] { return !second->Send("stats"); }, kGenerous));
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 1);
    const timespec now = {0, 0};
    EXPECT_EQ(sigtimedwait(&pipeOnly, nullptr, &now), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    helper->Finish(1000);
    second->Finish(1000);
    EXPECT_EQ(helper->ExitStatus(), 0);
    EXPECT_EQ(helper->Message(), "bye");
}

// How long Finish takes is measured in bench/stop; here it must end them, well within the
// generous deadline, by the means each needs.
TEST_F(CaptureHelper, FinishEndsAHelperThatIgnoresItsEndWithinTheDeadline) {
    const std::string path = Script("stubborn", R"(
trap '' TERM INT HUP
echo 'murmel-capture: ready' >&2
exec 0</dev/null
while :; do sleep 0.05; done)");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(WaitForMessage(*helper, "ready")) << "its trap is set once it says so";
    const auto before = TClock::now();
    helper->Finish(150);
    EXPECT_EQ(helper->ExitStatus(), 128 + SIGKILL) << "Finish waits its deadline, then kills";
    EXPECT_LT(TClock::now() - before, kGenerous);
    helper->Finish(150); // idempotent
    EXPECT_EQ(helper->ExitStatus(), 128 + SIGKILL);
}

TEST_F(CaptureHelper, FinishEndsAWaitingHelperBySignal) {
    const std::string path = Script("waiting", "exec sleep 300");
    auto helper = Start(path);
    ASSERT_TRUE(helper);
    const auto before = TClock::now();
    helper->Finish(20000);
    EXPECT_EQ(helper->ExitStatus(), 128 + SIGTERM) << "ended by its signal, not killed";
    EXPECT_LT(TClock::now() - before, kGenerous) << "not left to sleep";
}

// How a helper that ended on its own is told: its exit status, or the signal that killed it by
// number and name (an exit status of 137 says nothing to a reader). The end comes after the
// stream's header (the capture ran) or before it (the start fails, and libpcap's word follows).
struct TEndCase {
    const char* Name;
    const char* Body; // after the stream's header, or instead of it
    bool HeaderFirst;
    const char* Expected; // LastError, or its beginning when the start fails
};
void PrintTo(const TEndCase& c, std::ostream* out) {
    *out << c.Name;
}
class HelperEnd : public CaptureHelper, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(HelperEnd, IsToldByExitStatusOrSignal) {
    const TEndCase& c = GetParam();
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    // A pcap header for Ethernet: magic, version 2.4, zone, accuracy, snap length, link type.
    const std::string header = c.HeaderFirst ? "printf '\\324\\303\\262\\241\\002\\000\\004\\000"
                                               "\\000\\000\\000\\000\\000\\000\\000\\000"
                                               "\\000\\000\\004\\000\\001\\000\\000\\000'\n"
                                             : "";
    const std::string path = Script("ends", header + c.Body);
    TMonitorPcap monitor;
    if (monitor.AdapterNameList().empty())
        GTEST_SKIP() << "no adapter listed";
    monitor.SetCaptureHelper(path);
    monitor.SetMonAdapter(monitor.AdapterNameList().front());
    if (!c.HeaderFirst) {
        EXPECT_FALSE(monitor.StartCapture());
        EXPECT_EQ(monitor.LastError().rfind(c.Expected, 0), 0u) << monitor.LastError();
        return;
    }
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous).count())));
    EXPECT_EQ(monitor.LastError(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HelperEnd,
    ::testing::Values(TEndCase{"Exit3", "exit 3", true,
                               "The capture helper ended with exit status: 3"},
                      TEndCase{"Sigkill", "kill -KILL $$", true,
                               "The capture helper was killed by signal: 9 (SIGKILL)"},
                      TEndCase{"Sigsegv", "kill -SEGV $$", true,
                               "The capture helper was killed by signal: 11 (SIGSEGV)"},
                      TEndCase{"SigkillBeforeTheHeader", "kill -KILL $$", false,
                               "The capture helper was killed by signal: 9 (SIGKILL): "},
                      TEndCase{"Exit4BeforeTheHeader", "exit 4", false,
                               "The capture helper ended with exit status: 4: "}),
    [](const auto& info) { return std::string(info.param.Name); });

// The whole path of item "a reader paused while its helper ends": a helper whose input is gone
// while its stream stays open gets the periodic stats request (every second) on a pipe without a
// reader. The capture lives on to see the helper's end, and tells it as ever.
TEST_F(CaptureHelper, APeriodicRequestToAHelperWithoutItsInputKeepsTheCaptureAlive) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    const std::string path = Script("no-input", "printf '\\324\\303\\262\\241\\002\\000\\004\\000"
                                                "\\000\\000\\000\\000\\000\\000\\000\\000"
                                                "\\000\\000\\004\\000\\001\\000\\000\\000'\n"
                                                "exec 0<&-\n"
                                                "sleep 2.5\n"
                                                "exit 0");
    TMonitorPcap monitor;
    if (monitor.AdapterNameList().empty())
        GTEST_SKIP() << "no adapter listed";
    monitor.SetCaptureHelper(path);
    monitor.SetMonAdapter(monitor.AdapterNameList().front());
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous).count())));
    EXPECT_EQ(monitor.LastError(), "The capture helper ended with exit status: 0");
}

TEST_F(CaptureHelper, AHelperThatCannotRunSaysWhy) {
    std::string error;
    EXPECT_FALSE(TCaptureHelper::Start(FDir.File("missing"), {}, error));
    EXPECT_NE(error.find(FDir.File("missing")), std::string::npos) << error;

    // Not executable for this user: how a user outside the helper's group meets it.
    const std::string path = Script("locked", "exit 0");
    ::chmod(path.c_str(), 0640);
    error.clear();
    EXPECT_FALSE(TCaptureHelper::Start(path, {}, error));
    EXPECT_NE(error.find("members of the group murmel-capture"), std::string::npos) << error;
}

TEST_F(CaptureHelper, TheAdapterListKeepsWellFormedLinesOnly) {
    const std::string path = Script("list", R"(
[ "$1" = --list ] || exit 3
printf 'lo\tloopback, up\n\tno name\nno tab\neth0\tEthernet\n'
printf 'last\twithout newline'
echo 'murmel-capture: other sources left out: 6' >&2)");
    std::string error;
    std::size_t leftOut = 0;
    const auto adapters = ListAdaptersThroughHelper(path, error, &leftOut);
    ASSERT_TRUE(adapters) << error;
    EXPECT_EQ(leftOut, 6u);
    ASSERT_EQ(adapters->size(), 3u);
    EXPECT_EQ((*adapters)[0].Name, "lo");
    EXPECT_EQ((*adapters)[0].Description, "loopback, up");
    EXPECT_EQ((*adapters)[1].Name, "eth0");
    EXPECT_EQ((*adapters)[2].Name, "last");
    EXPECT_EQ((*adapters)[2].Description, "without newline");
}

TEST_F(CaptureHelper, AFailedAdapterListGivesTheHelpersMessage) {
    const std::string failing =
        Script("fails", "printf 'lo\\tloopback\\n'\n"
                        "echo 'murmel-capture: cannot load libpcap' >&2\nexit 1");
    std::string error;
    EXPECT_FALSE(ListAdaptersThroughHelper(failing, error));
    EXPECT_EQ(error, "cannot load libpcap");

    const std::string silent = Script("silent", "exit 1");
    error.clear();
    EXPECT_FALSE(ListAdaptersThroughHelper(silent, error));
    EXPECT_EQ(error, "The capture helper could not list the adapters");
}

} // namespace
} // namespace murmel
