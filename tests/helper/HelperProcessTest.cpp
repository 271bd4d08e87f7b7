// murmel-capture as a process, on the loopback adapter: its standard output is a pcap stream that
// libpcap reads while the capture runs, its counters come on standard error on request and at
// the end, the end signals and the end of its input end it cleanly, a failure is said and gives a
// non-zero exit, it writes no file and, once the adapter is open, holds no capability.
//
// When the test may make its own network namespace, it runs in one (the helper it starts
// inherits it): "lo" then carries the test's own datagrams only. Capturing needs the capture
// right (root in CI); without it the live cases skip and say so.
#include "capture/helper/ControlProtocol.h"
#include "tests/support/OwnNetwork.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace murmel {
namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDeadline = 5s; // for anything the helper should do within its 100 ms read time-out

using murmel::test::EnterOwnNetworkNamespace;

class TOwnNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        std::cout << (EnterOwnNetworkNamespace()
                          ? "[ helper ] in a network namespace of its own\n"
                          : "[ helper ] on the host's loopback adapter (no namespace allowed)\n");
    }
};
const auto* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new TOwnNetwork);

std::string Nonce() {
    static std::mt19937_64 random(std::random_device{}());
    return "murmel-nonce-" + std::to_string(random());
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A UDP socket on 127.0.0.1 that receives what the test sends, so no ICMP answer comes back.
class TDatagrams {
public:
    TDatagrams() : FFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    ~TDatagrams() { ::close(FFd); }
    TDatagrams(const TDatagrams&) = delete;
    TDatagrams& operator=(const TDatagrams&) = delete;
    std::uint16_t Port() const { return FPort; }
    void Send(const std::string& data, std::uint16_t port = 0) const {
        const sockaddr_in to = Loopback(port != 0 ? port : FPort);
        ASSERT_EQ(::sendto(FFd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(data.size()));
    }

private:
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    int FFd;
    std::uint16_t FPort = 0;
};

struct TStartOptions {
    std::string WorkingDir;       // "" : the test's own
    int StdoutFd = -1;            // >= 0: this descriptor as its standard output, not a pipe
    bool IgnoreInterrupt = false; // started the way a shell starts a background job
    std::vector<std::string> Environment; // added to the test's own
};

// The real helper with its three standard descriptors on pipes of the test.
class THelper {
public:
    THelper(const std::vector<std::string>& args, const TStartOptions& start = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, start.StdoutFd >= 0 ? start.StdoutFd : out[1],
                                         STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3); // as the capture component does
        if (!start.WorkingDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, start.WorkingDir.c_str());
        std::vector<std::string> text = {MURMEL_CAPTURE_HELPER};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        struct sigaction previous {};
        if (start.IgnoreInterrupt) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGINT, &ignore, &previous);
        }
        std::vector<std::string> environmentText = start.Environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            environmentText.emplace_back(*variable);
        std::vector<char*> environment;
        for (std::string& variable : environmentText)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        const int failure = posix_spawn(&FPid, MURMEL_CAPTURE_HELPER, &actions, nullptr,
                                        argv.data(), environment.data());
        if (start.IgnoreInterrupt)
            ::sigaction(SIGINT, &previous, nullptr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        FIn = in[1];
        FOut = out[0];
        FErr = err[0];
        if (failure != 0)
            throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(failure));
        ::fcntl(FOut, F_SETFL, O_NONBLOCK);
        ::fcntl(FErr, F_SETFL, O_NONBLOCK);
    }
    ~THelper() {
        if (!FReaped) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        for (const int fd : {FIn, FOut, FErr})
            if (fd >= 0)
                ::close(fd);
    }
    THelper(const THelper&) = delete;
    THelper& operator=(const THelper&) = delete;

    pid_t Pid() const { return FPid; }
    const std::string& Output() const { return FOutput; }
    const std::string& Errors() const { return FErrors; }
    bool OutputEnded() const { return FOut < 0; }

    // Reads what both pipes hold until done() holds, both have ended or the deadline passes.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::milliseconds limit = kDeadline) {
        const auto deadline = TClock::now() + limit;
        while (!done()) {
            if (FOut < 0 && FErr < 0)
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
            if (left.count() <= 0)
                return false;
            pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 50)));
            Read(FOut, FOutput);
            Read(FErr, FErrors);
        }
        return true;
    }
    bool HasHeader() const { return FOutput.size() >= 24; }

    void Send(const std::string& line) const {
        ASSERT_EQ(::write(FIn, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    void CloseInput() {
        ::close(FIn);
        FIn = -1;
    }
    void CloseOutput() {
        ::close(FOut);
        FOut = -1;
    }

    // Reads on until it has ended and is reaped; its exit status (128 + signal), or nullopt
    // when it still runs at the deadline.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = kDeadline) {
        const auto deadline = TClock::now() + limit;
        while (TClock::now() < deadline) {
            PumpUntil([] { return false; }, 20ms);
            int status = 0;
            const pid_t done = ::waitpid(FPid, &status, WNOHANG);
            if (done == FPid) {
                FReaped = true;
                PumpUntil([] { return false; }, 1s); // what it wrote last
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

    // The output pipe's reading end, for tests that stop reading it.
    int OutputFd() const { return FOut; }
    // As WaitForExit, but reads its standard error only: the output is left as it is.
    std::optional<int> WaitForExitLeavingOutput(std::chrono::milliseconds limit = kDeadline) {
        const auto deadline = TClock::now() + limit;
        while (TClock::now() < deadline) {
            pollfd fd = {FErr, POLLIN, 0};
            ::poll(&fd, FErr >= 0 ? 1 : 0, 20);
            Read(FErr, FErrors);
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FReaped = true;
                Read(FErr, FErrors);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

    // The counter lines it reported so far.
    std::vector<helper::TKernelCounters> Stats() const {
        std::vector<helper::TKernelCounters> all;
        const std::string prefix =
            std::string(helper::kReportPrefix) + std::string(helper::kStatsReport);
        std::istringstream lines(FErrors);
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, prefix.size(), prefix) == 0)
                if (auto counters = helper::ParseStatsReport(line.substr(prefix.size())))
                    all.push_back(*counters);
        return all;
    }

private:
    void Read(int& fd, std::string& into) {
        if (fd < 0)
            return;
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(fd);
                fd = -1;
            }
            return;
        }
    }

    pid_t FPid = -1;
    int FIn = -1, FOut = -1, FErr = -1;
    bool FReaped = false;
    std::string FOutput, FErrors;
};

// The frames of a pcap stream, read by libpcap itself.
struct TStream {
    int LinkType = -1;
    std::vector<std::string> Frames;
    std::vector<std::uint32_t> WireLengths;
    int EndStatus = 0; // PCAP_ERROR_BREAK at a clean end
    std::string Error;
};

TStream ReadStream(const std::string& bytes) {
    TStream stream;
    std::FILE* file = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (file == nullptr) {
        stream.Error = "fmemopen failed";
        return stream;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pcap = pcap_fopen_offline(file, errbuf);
    if (pcap == nullptr) {
        std::fclose(file);
        stream.Error = errbuf;
        return stream;
    }
    stream.LinkType = pcap_datalink(pcap);
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int status = 0;
    while ((status = pcap_next_ex(pcap, &header, &data)) == 1) {
        stream.Frames.emplace_back(reinterpret_cast<const char*>(data), header->caplen);
        stream.WireLengths.push_back(header->len);
    }
    stream.EndStatus = status;
    if (status == PCAP_ERROR)
        stream.Error = pcap_geterr(pcap);
    pcap_close(pcap); // closes the file too
    return stream;
}

std::size_t FramesWith(const TStream& stream, const std::string& part) {
    std::size_t count = 0;
    for (const std::string& frame : stream.Frames)
        count += frame.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// The value of a line "Name:\tvalue" of /proc/PID/status.
std::string StatusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    return "(no " + name + ")";
}

bool LooksLikeMissingRight(const std::string& errors) {
    return errors.find("ermission") != std::string::npos ||
           errors.find("not permitted") != std::string::npos;
}

class HelperProcess : public ::testing::Test {
protected:
    // A capture of lo whose stream header has arrived (the adapter is open, the capabilities
    // are gone); skips the test when the capture right is missing.
    void StartCapture(const TStartOptions& start = {}) {
        FHelper = std::make_unique<THelper>(std::vector<std::string>{"-i", "lo"}, start);
        FHelper->PumpUntil([&] { return FHelper->HasHeader(); });
        if (FHelper->HasHeader())
            return;
        const std::optional<int> status = FHelper->WaitForExit(1s);
        if (status && *status != 0 && LooksLikeMissingRight(FHelper->Errors()))
            GTEST_SKIP() << "no capture right: " << FHelper->Errors();
        FAIL() << "no stream header within the deadline; exit "
               << (status ? std::to_string(*status) : "none") << ", stderr: " << FHelper->Errors();
    }
    bool SeenInOutput(const std::string& nonce, std::size_t times) {
        return FHelper->PumpUntil([&] { return Occurrences(FHelper->Output(), nonce) >= times; });
    }

    std::unique_ptr<THelper> FHelper;
};

TEST_F(HelperProcess, TheStreamCarriesWholeFramesWhileTheCaptureRuns) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    TDatagrams datagrams;
    const std::string nonce = Nonce();
    for (int i = 0; i < 3; ++i)
        datagrams.Send(nonce + " small " + std::to_string(i));
    // Larger than any Ethernet frame: the stream keeps it whole.
    datagrams.Send(nonce + " large " + std::string(60000, 'L'));
    ASSERT_TRUE(SeenInOutput(nonce, 4)) << "the frames were not flushed while the capture runs";
    ASSERT_EQ(::waitpid(FHelper->Pid(), nullptr, WNOHANG), 0) << "the helper ended";

    const TStream stream = ReadStream(FHelper->Output());
    ASSERT_EQ(stream.Error, "");
    EXPECT_EQ(stream.LinkType, DLT_EN10MB) << "lo is read as Ethernet";
    EXPECT_EQ(FramesWith(stream, nonce + " small "), 3u) << "each datagram once";
    ASSERT_EQ(FramesWith(stream, nonce + " large "), 1u);
    for (std::size_t i = 0; i < stream.Frames.size(); ++i)
        if (stream.Frames[i].find(nonce + " large ") != std::string::npos) {
            EXPECT_GT(stream.Frames[i].size(), 60000u);
            EXPECT_EQ(stream.Frames[i].size(), stream.WireLengths[i]) << "the frame was cut";
        }

    FHelper->Send("stats\n");
    ASSERT_TRUE(FHelper->PumpUntil([&] { return !FHelper->Stats().empty(); }))
        << "no counters on request; stderr: " << FHelper->Errors();
    EXPECT_GE(FHelper->Stats().front().Received, 4u);
    EXPECT_EQ(FHelper->Stats().front().Dropped, 0u);
}

struct TEndCase {
    const char* Name;
    int Signal;           // 0: the end of its standard input
    bool IgnoreInterrupt; // started with SIGINT ignored, as a shell's background job
};

class HelperEnd : public HelperProcess, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(HelperEnd, EndsCleanlyWithItsCountersAndAWholeStream) {
    StartCapture({"", -1, GetParam().IgnoreInterrupt, {}});
    if (IsSkipped() || HasFatalFailure())
        return;
    TDatagrams datagrams;
    const std::string nonce = Nonce();
    datagrams.Send(nonce);
    ASSERT_TRUE(SeenInOutput(nonce, 1));
    if (GetParam().Signal != 0)
        ::kill(FHelper->Pid(), GetParam().Signal);
    else
        FHelper->CloseInput();
    const std::optional<int> status = FHelper->WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running " << kDeadline.count() << " s later";
    EXPECT_EQ(*status, 0) << FHelper->Errors();
    EXPECT_TRUE(FHelper->OutputEnded());
    const auto stats = FHelper->Stats();
    ASSERT_EQ(stats.size(), 1u) << "one counter line at the end; stderr: " << FHelper->Errors();
    EXPECT_GE(stats.back().Received, 1u);
    const TStream stream = ReadStream(FHelper->Output());
    EXPECT_EQ(stream.Error, "");
    EXPECT_EQ(stream.EndStatus, PCAP_ERROR_BREAK) << "the stream ends after a whole record";
    EXPECT_EQ(FramesWith(stream, nonce), 1u);
}

void PrintTo(const TEndCase& c, std::ostream* out) {
    *out << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Ends, HelperEnd,
                         ::testing::Values(TEndCase{"Sigterm", SIGTERM, false},
                                           TEndCase{"Sigint", SIGINT, false},
                                           TEndCase{"SigintThoughIgnoredAtStart", SIGINT, true},
                                           TEndCase{"Sighup", SIGHUP, false},
                                           TEndCase{"EndOfInput", 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A reader that stops reading (paused, stopped by its terminal) fills the pipe, and the helper
// waits to write with the end signals held for its loop. The pipe is made one page small and
// filled with frames larger than that, so the helper is waiting inside a write for certain.
class HelperFullPipe : public HelperProcess {
protected:
    // Sends frames of 6000 bytes until the pipe is full; false at the deadline.
    bool FillOutput(TDatagrams& datagrams, const std::string& nonce) {
        const int fd = FHelper->OutputFd();
        if (::fcntl(fd, F_SETPIPE_SZ, 4096) < 0) {
            ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
            return false;
        }
        const int size = ::fcntl(fd, F_GETPIPE_SZ);
        auto full = [&] {
            int waiting = 0;
            return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= size;
        };
        const auto deadline = TClock::now() + kDeadline;
        while (!full() && TClock::now() < deadline) {
            datagrams.Send(nonce + " " + std::string(6000, 'F'));
            const auto step = TClock::now() + 200ms;
            while (!full() && TClock::now() < step) {
                pollfd none = {-1, 0, 0};
                ::poll(&none, 0, 5);
            }
        }
        return full();
    }
};

// An end signal ends it within its deadline, however long the reader takes nothing, and its
// counters still come; the stream it had written stays readable up to its last whole frame.
class HelperFullPipeEnd : public HelperFullPipe, public ::testing::WithParamInterface<int> {};

TEST_P(HelperFullPipeEnd, AnEndSignalEndsItThoughNobodyReads) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    TDatagrams datagrams;
    const std::string nonce = Nonce();
    ASSERT_TRUE(FillOutput(datagrams, nonce)) << "the pipe never filled";
    datagrams.Send(nonce + " after the pipe filled");
    ::kill(FHelper->Pid(), GetParam());
    const std::optional<int> status = FHelper->WaitForExitLeavingOutput();
    ASSERT_TRUE(status.has_value()) << "still waiting to write " << kDeadline.count()
                                    << " s after SIG" << sigabbrev_np(GetParam());
    EXPECT_EQ(*status, 0) << FHelper->Errors();
    EXPECT_EQ(FHelper->Stats().size(), 1u) << "its counters at the end; " << FHelper->Errors();
    EXPECT_EQ(FHelper->Errors().find("cannot write"), std::string::npos) << FHelper->Errors();
}

INSTANTIATE_TEST_SUITE_P(Signals, HelperFullPipeEnd, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A reader that reads again gets every frame whole: the writes that met the full pipe went on.
TEST_F(HelperFullPipe, AReaderThatReadsAgainGetsEveryFrameWhole) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    TDatagrams datagrams;
    const std::string nonce = Nonce();
    ASSERT_TRUE(FillOutput(datagrams, nonce)) << "the pipe never filled";
    for (int i = 0; i < 5; ++i)
        datagrams.Send(nonce + " more " + std::to_string(i) + std::string(6000, 'M'));
    ASSERT_TRUE(SeenInOutput(nonce + " more 4", 1)) << FHelper->Errors();
    FHelper->CloseInput();
    const std::optional<int> status = FHelper->WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << FHelper->Errors();
    const TStream stream = ReadStream(FHelper->Output());
    EXPECT_EQ(stream.Error, "");
    EXPECT_EQ(stream.EndStatus, PCAP_ERROR_BREAK);
    EXPECT_EQ(FramesWith(stream, nonce + " more "), 5u);
    for (std::size_t i = 0; i < stream.Frames.size(); ++i)
        EXPECT_EQ(stream.Frames[i].size(), stream.WireLengths[i]) << "frame " << i << " cut";
}

// Each capture may pin up to 256 MiB of kernel memory: at most four of one user run at once. A
// fifth is refused with the reason before it opens anything; once one of the four has ended (or
// been killed, as a crash would end it) its place is free again.
TEST_F(HelperProcess, AtMostFourCapturesOfOneUserRunAtOnce) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::vector<std::unique_ptr<THelper>> more;
    for (int i = 0; i < 3; ++i) {
        more.push_back(
            std::make_unique<THelper>(std::vector<std::string>{"-i", "lo", "--buffer-size", "1"}));
        ASSERT_TRUE(more.back()->PumpUntil([&] { return more.back()->HasHeader(); }))
            << "capture " << i + 2 << " did not start: " << more.back()->Errors();
    }
    THelper fifth({"-i", "lo", "--buffer-size", "1"});
    const std::optional<int> status = fifth.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "a fifth capture runs";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(fifth.Output(), "") << "it opened the adapter";
    EXPECT_NE(fifth.Errors().find("murmel-capture: 4 captures of this user run already (at most 4 "
                                  "at once"),
              std::string::npos)
        << fifth.Errors();

    // A place comes free when its capture ends, however it ends.
    ::kill(more.front()->Pid(), SIGKILL);
    ASSERT_TRUE(more.front()->WaitForExit().has_value());
    THelper next({"-i", "lo", "--buffer-size", "1"});
    EXPECT_TRUE(next.PumpUntil([&] { return next.HasHeader(); }))
        << "no place after one ended: " << next.Errors();
    // And the others still run.
    for (std::size_t i = 1; i < more.size(); ++i)
        EXPECT_EQ(::waitpid(more[i]->Pid(), nullptr, WNOHANG), 0) << "capture " << i + 2;
}

// Anyone may bind any abstract name: places that another user holds are no captures of this
// user's, so they neither count nor keep four from running. The squatter is a child of the test
// made another user (root is needed for that), holding this user's first two places.
TEST_F(HelperProcess, PlacesHeldByAnotherUserDoNotCount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const uid_t uid = ::getuid();
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::close(ready[0]);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        for (int place = 0; place < 2; ++place) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                        "murmel-capture/%u/%d", static_cast<unsigned>(uid), place);
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::listen(fd, 64) != 0)
                ::_exit(2);
        }
        [[maybe_unused]] const ssize_t written = ::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool squatting = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    struct TReap {
        pid_t Pid;
        ~TReap() {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    } reap{squatter};
    ASSERT_TRUE(squatting) << "the squatter could not take the names";

    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::vector<std::unique_ptr<THelper>> more;
    for (int i = 0; i < 3; ++i) {
        more.push_back(
            std::make_unique<THelper>(std::vector<std::string>{"-i", "lo", "--buffer-size", "1"}));
        ASSERT_TRUE(more.back()->PumpUntil([&] { return more.back()->HasHeader(); }))
            << "capture " << i + 2 << " was refused: " << more.back()->Errors();
    }
    THelper fifth({"-i", "lo", "--buffer-size", "1"});
    const std::optional<int> status = fifth.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "a fifth capture runs";
    EXPECT_EQ(*status, 1) << fifth.Errors();
}

TEST_F(HelperProcess, AGoneReaderEndsTheCapture) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    FHelper->CloseOutput();
    TDatagrams datagrams;
    const auto deadline = TClock::now() + kDeadline;
    std::optional<int> status;
    while (!status && TClock::now() < deadline) {
        datagrams.Send(Nonce()); // the next flush meets the closed pipe
        status = FHelper->WaitForExit(100ms);
    }
    ASSERT_TRUE(status.has_value()) << "it kept capturing for nobody";
    EXPECT_EQ(*status, 0) << FHelper->Errors();
}

// Without a frame to write, only the pipe itself can tell that the reader has gone: in a
// namespace of its own lo carries nothing, so a helper that noticed only at its next write would
// run on for ever.
TEST_F(HelperProcess, AReaderThatClosesThePipeEndsItAtOnceWithoutAnyFrame) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    FHelper->CloseOutput();
    const std::optional<int> status = FHelper->WaitForExit();
    ASSERT_TRUE(status.has_value())
        << "still capturing " << kDeadline.count() << " s after its reader closed the pipe";
    EXPECT_EQ(*status, 0) << FHelper->Errors();
    EXPECT_EQ(FHelper->Stats().size(), 1u) << "its counters at the end; " << FHelper->Errors();
}

TEST_F(HelperProcess, HoldsNoCapabilityOnceTheAdapterIsOpenAndStillTakesAFilter) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    const pid_t pid = FHelper->Pid();
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(StatusField(pid, set), "0000000000000000") << set;
    EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "1") << "no later execve may grant any";
    const unsigned long long own = std::stoull(StatusField(::getpid(), "CapEff"), nullptr, 16);
    if ((own & (1ULL << CAP_SETPCAP)) != 0) {
        EXPECT_EQ(StatusField(pid, "CapBnd"), "0000000000000000")
            << "started with CAP_SETPCAP, it empties its bounding set too";
    }

    // The kernel filter is set on the open adapter: that needs none of them.
    TDatagrams wanted, other;
    FHelper->Send("filter udp dst port " + std::to_string(wanted.Port()) + "\n");
    ASSERT_TRUE(FHelper->PumpUntil([&] {
        return FHelper->Errors().find("filter set") != std::string::npos;
    })) << FHelper->Errors();
    const std::string nonce = Nonce();
    other.Send(nonce + " other");
    wanted.Send(nonce + " wanted");
    ASSERT_TRUE(SeenInOutput(nonce + " wanted", 1));
    EXPECT_EQ(Occurrences(FHelper->Output(), nonce + " other"), 0u);

    FHelper->Send("filter (((\nfilter\n");
    ASSERT_TRUE(FHelper->PumpUntil(
        [&] { return FHelper->Errors().find("filter removed") != std::string::npos; }));
    EXPECT_NE(FHelper->Errors().find("murmel-capture: filter rejected: "), std::string::npos);
    other.Send(nonce + " again");
    EXPECT_TRUE(SeenInOutput(nonce + " again", 1)) << "the filter was not removed";
}

TEST_F(HelperProcess, BadCommandsAreAnsweredAndTheNextLineStillCounts) {
    StartCapture();
    if (IsSkipped() || HasFatalFailure())
        return;
    FHelper->Send("hello\n" + std::string(helper::kMaxCommandLength + 500, 'x') + "\nstats\n");
    ASSERT_TRUE(FHelper->PumpUntil([&] { return !FHelper->Stats().empty(); }))
        << "the command after a long line was lost: " << FHelper->Errors();
    EXPECT_NE(FHelper->Errors().find("murmel-capture: unknown command"), std::string::npos);
    EXPECT_NE(FHelper->Errors().find("murmel-capture: command too long: ignored"),
              std::string::npos);
    EXPECT_EQ(::waitpid(FHelper->Pid(), nullptr, WNOHANG), 0) << "bad commands do not end it";
}

TEST_F(HelperProcess, WritesNoFileAndOpensNoneForWriting) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("murmel-helper-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    StartCapture({dir.string(), -1, false, {}});
    if (IsSkipped() || HasFatalFailure()) {
        std::filesystem::remove_all(dir);
        return;
    }
    TDatagrams datagrams;
    const std::string nonce = Nonce();
    datagrams.Send(nonce);
    EXPECT_TRUE(SeenInOutput(nonce, 1));
    FHelper->Send("stats\n");
    FHelper->PumpUntil([&] { return !FHelper->Stats().empty(); });

    // Every descriptor it holds: pipes, sockets, its signal descriptor; a file it could write
    // to would show as a path opened with O_WRONLY or O_RDWR.
    const std::string proc = "/proc/" + std::to_string(FHelper->Pid());
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("pipe:", 0) == 0 || target.rfind("socket:", 0) == 0 ||
            target.rfind("anon_inode:", 0) == 0)
            continue;
        std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
        std::string key;
        unsigned flags = 0;
        while (info >> key)
            if (key == "flags:") {
                info >> std::oct >> flags;
                break;
            }
        EXPECT_EQ(flags & O_ACCMODE, static_cast<unsigned>(O_RDONLY))
            << "descriptor " << entry.path().filename() << " on " << target << " is writable";
    }
    ::kill(FHelper->Pid(), SIGTERM);
    EXPECT_EQ(FHelper->WaitForExit(), std::optional<int>(0));
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "it left something in its working folder";
    std::filesystem::remove_all(dir);
}

TEST_F(HelperProcess, AnAdapterThatCannotBeOpenedIsSaidAndEndsWithStatusOne) {
    THelper helper({"-i", "murmelnone0"});
    const std::optional<int> status = helper.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(helper.Errors().rfind("murmel-capture: murmelnone0: ", 0), 0u) << helper.Errors();
    EXPECT_GT(helper.Errors().size(), std::strlen("murmel-capture: murmelnone0: \n"))
        << "no reason given";
    EXPECT_EQ(helper.Output(), "") << "no stream without an adapter";
}

TEST_F(HelperProcess, UsageErrorsEndWithStatusTwoBeforeAnythingIsOpened) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-i", "a/b"}, {"-i", "lo", "-w", "out.pcap"}}) {
        THelper helper(args);
        const std::optional<int> status = helper.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2) << helper.Errors();
        EXPECT_EQ(helper.Errors().rfind("murmel-capture: ", 0), 0u) << helper.Errors();
        EXPECT_NE(helper.Errors().find("usage: murmel-capture -i ADAPTER"), std::string::npos);
        EXPECT_EQ(helper.Output(), "");
    }
}

// A stream that cannot be written ends the capture with status 1 and the system's reason.
TEST_F(HelperProcess, AnUnwritableStreamIsSaidWithTheSystemsReason) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    THelper helper({"-i", "lo"}, {"", full, false, {}});
    ::close(full);
    const std::optional<int> status = helper.WaitForExit();
    ASSERT_TRUE(status.has_value());
    if (*status != 0 && LooksLikeMissingRight(helper.Errors()))
        GTEST_SKIP() << "no capture right: " << helper.Errors();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(helper.Errors().find("murmel-capture: cannot write the capture stream: No space left "
                                   "on device\n"),
              std::string::npos)
        << helper.Errors();
}

TEST_F(HelperProcess, ATerminalAsItsOutputIsRefused) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    THelper helper({"-i", "lo"}, {"", terminal, false, {}});
    const std::optional<int> status = helper.WaitForExit();
    ::close(terminal);
    ::close(master);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 2);
    EXPECT_NE(helper.Errors().find("standard output is a terminal"), std::string::npos)
        << helper.Errors();
}

TEST_F(HelperProcess, ListNamesOnlyNetworkAdaptersAndCountsTheRest) {
    THelper helper({"--list"});
    const std::optional<int> status = helper.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(*status, 0) << helper.Errors();
    EXPECT_NE(("\n" + helper.Output()).find("\nlo\t"), std::string::npos) << helper.Output();
    EXPECT_NE(("\n" + helper.Output()).find("\nany\t"), std::string::npos) << helper.Output();
    std::istringstream lines(helper.Output());
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find('\t'));
        EXPECT_TRUE(name == "any" || if_nametoindex(name.c_str()) != 0)
            << name << " is listed but is no network interface";
    }
    const std::string report =
        std::string(helper::kReportPrefix) + std::string(helper::kLeftOutReport);
    EXPECT_NE(helper.Errors().find(report), std::string::npos) << helper.Errors();
}

TEST_F(HelperProcess, HelpAndVersionGoToStandardOutput) {
    THelper help({"--help"});
    EXPECT_EQ(help.WaitForExit(), std::optional<int>(0));
    EXPECT_EQ(help.Output().rfind("usage: murmel-capture -i ADAPTER", 0), 0u) << help.Output();
    EXPECT_EQ(help.Errors(), "");

    THelper version({"--version", "-i", "lo"});
    EXPECT_EQ(version.WaitForExit(), std::optional<int>(0));
    EXPECT_EQ(version.Output(), "murmel-capture " MURMEL_VERSION_TEXT "\n");
    EXPECT_EQ(version.Errors(), "");
}

// libpcap's other sources, each with the variables that once made its bus monitor start a
// program: none is opened, none runs anything. (The same as a plain user through a granted copy:
// tests/privileged/PseudoDevices.sh.)
struct TSourceCase {
    const char* Name;
    int Status; // 2: not even a name the kernel would take
};

class HelperSources : public HelperProcess, public ::testing::WithParamInterface<TSourceCase> {};

TEST_P(HelperSources, AreRefusedAsNoAdapterAndStartNothing) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("murmel-helper-sources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path marker = dir / "started";
    const std::filesystem::path script = dir / "bus.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n: > '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string bus = "unixexec:path=" + script.string();
    THelper helper({"-i", GetParam().Name},
                   {"",
                    -1,
                    false,
                    {"DBUS_SESSION_BUS_ADDRESS=" + bus, "DBUS_SYSTEM_BUS_ADDRESS=" + bus,
                     "DISPLAY=:0", "PATH=" + dir.string() + ":/usr/bin:/bin"}});
    const std::optional<int> status = helper.WaitForExit();
    const bool started = std::filesystem::exists(marker);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(started) << "the helper ran the program a bus address names";
    EXPECT_EQ(*status, GetParam().Status) << helper.Errors();
    EXPECT_EQ(helper.Errors().rfind(std::string("murmel-capture: ") + GetParam().Name +
                                        ": not a network adapter of this computer\n",
                                    0),
              0u)
        << helper.Errors();
    EXPECT_EQ(helper.Output(), "");
}

void PrintTo(const TSourceCase& c, std::ostream* out) {
    *out << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Sources, HelperSources,
                         ::testing::Values(TSourceCase{"dbus-system", 1},
                                           TSourceCase{"dbus-session", 1}, TSourceCase{"nflog", 1},
                                           TSourceCase{"nflog:5", 1}, TSourceCase{"nfqueue", 1},
                                           TSourceCase{"nfqueue:3", 1},
                                           TSourceCase{"bluetooth-monitor", 2},
                                           TSourceCase{"bluetooth0", 1}, TSourceCase{"usbmon", 1},
                                           TSourceCase{"usbmon0", 1}, TSourceCase{"usbmon1", 1},
                                           TSourceCase{"rdma0", 1}),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.Name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace murmel
