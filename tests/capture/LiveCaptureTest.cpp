// Real capture on the loopback adapter "lo", with traffic from sockets in the test, sent only to
// 127.0.0.1. When the process may make its own network namespace, the tests run in one, where
// "lo" carries nothing but their own traffic: an idle adapter is really idle and no other
// program's packets get in the way. Capturing needs the capture right; without it the tests
// skip and say so.
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using test::TKeptRecord;
using test::TRecordCollector;
using test::TUiQueue;
using test::WaitFor;
using TClock = std::chrono::steady_clock;

constexpr auto kArrival = 5s; // frames reach the capture within the 100 ms time-out; generous
// A deadline for what takes milliseconds, long enough for a machine whose every core is busy.
constexpr auto kGenerous = 30s;

bool gIsolated = false;

using murmel::test::EnterOwnNetworkNamespace;

class TOwnNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        gIsolated = EnterOwnNetworkNamespace();
        std::cout << (gIsolated
                          ? "[ capture ] in a network namespace of its own\n"
                          : "[ capture ] on the host's loopback adapter (no namespace allowed)\n");
    }
};
const auto* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new TOwnNetwork);

std::string Nonce() {
    static std::mt19937_64 random(std::random_device{}());
    return std::to_string(random());
}

class TSocket {
public:
    explicit TSocket(int type) : FFd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        if (FFd < 0)
            throw std::runtime_error("socket");
        sockaddr_in address = Loopback(0);
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind");
    }
    explicit TSocket(int fd, bool) : FFd(fd) {}
    ~TSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }
    std::uint16_t Port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void SendTo(std::uint16_t port, const std::string& data) const {
        const sockaddr_in to = Loopback(port);
        ASSERT_EQ(::sendto(FFd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(data.size()));
    }

private:
    int FFd;
};

bool LooksLikeMissingRight(const std::string& error) {
    return error.find("ermission") != std::string::npos ||
           error.find("not permitted") != std::string::npos;
}

double LocalNowDays() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return 25569.0 + static_cast<double>(now + local.tm_gmtoff) / 86400.0;
}

class LiveCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoadPacketDriver())
            GTEST_SKIP() << "libpcap is not installed";
    }
    // Starts capturing on adapter; skips the test when the capture right is missing.
    void Start(TMonitorPcap& monitor, const std::string& adapter = "lo") {
        const auto& names = monitor.AdapterNameList();
        ASSERT_NE(std::find(names.begin(), names.end(), adapter), names.end())
            << adapter << " is not listed";
        monitor.SetMonAdapter(adapter);
        if (!monitor.StartCapture()) {
            const std::string error = monitor.LastError();
            if (LooksLikeMissingRight(error))
                GTEST_SKIP() << "capturing on " << adapter
                             << " needs the capture right (root, or cap_net_raw): " << error;
            FAIL() << "cannot capture on " << adapter << ": " << error;
        }
    }
};

std::vector<TKeptRecord> FromPort(const std::vector<TKeptRecord>& records, std::uint32_t port,
                                  std::uint8_t protocol) {
    std::vector<TKeptRecord> matching;
    for (const TKeptRecord& record : records)
        if (record.Info.IpProtocol == protocol && record.Info.SourcePort == port)
            matching.push_back(record);
    return matching;
}

const std::array<std::uint8_t, 4> kLoopbackIp{127, 0, 0, 1};

std::array<std::uint8_t, 4> IpBytes(std::uint32_t ip) {
    std::array<std::uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &ip, 4);
    return bytes;
}

TEST_F(LiveCapture, UdpDatagramsArriveWithTheirFieldsPortsAndPayloads) {
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    Start(monitor);
    if (IsSkipped() || HasFatalFailure())
        return;

    TSocket sender(SOCK_DGRAM), receiver(SOCK_DGRAM);
    const std::string nonce = Nonce();
    const std::vector<std::string> payloads = {"murmel udp " + nonce + " one",
                                               std::string("zero\0byte", 9),
                                               nonce + std::string(60000, 'L')};
    for (const std::string& payload : payloads)
        sender.SendTo(receiver.Port(), payload);
    ASSERT_TRUE(WaitFor(
        [&] { return FromPort(collector.Records(), sender.Port(), 17).size() >= payloads.size(); },
        kArrival))
        << "only " << FromPort(collector.Records(), sender.Port(), 17).size()
        << " datagrams captured";
    monitor.StopCapture();

    const auto records = FromPort(collector.Records(), sender.Port(), 17);
    ASSERT_EQ(records.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        const TPacketInfo& info = records[i].Info;
        EXPECT_EQ(records[i].Payload, payloads[i]) << "in order and whole, also beyond 2000 bytes";
        EXPECT_EQ(info.PayloadLen, static_cast<std::int32_t>(payloads[i].size()));
        EXPECT_EQ(info.FrameLen, static_cast<std::int32_t>(14 + 20 + 8 + payloads[i].size()));
        EXPECT_EQ(info.EtherType, 0x0800);
        EXPECT_EQ(IpBytes(info.SourceIp), kLoopbackIp);
        EXPECT_EQ(IpBytes(info.DestIp), kLoopbackIp);
        EXPECT_EQ(info.DestPort, receiver.Port());
        EXPECT_EQ(info.TcpOffsetFlags, 0);
        EXPECT_TRUE(info.Outgoing)
            << "the loopback adapter's address is all zeros, like its frames' source";
        EXPECT_NEAR(info.CaptureTime, LocalNowDays(), 60.0 / 86400.0);
        EXPECT_NE(records[i].Thread, std::this_thread::get_id());
    }
    EXPECT_GE(monitor.TotSendPackets(), payloads.size());
}

TEST_F(LiveCapture, TcpStreamArrivesWholeWithItsPortsAndFlags) {
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    Start(monitor);
    if (IsSkipped() || HasFatalFailure())
        return;

    TSocket listener(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.Fd(), 1), 0);
    TSocket client(SOCK_STREAM);
    const sockaddr_in to = TSocket::Loopback(listener.Port());
    ASSERT_EQ(::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    TSocket server(::accept(listener.Fd(), nullptr, nullptr), true);
    ASSERT_GE(server.Fd(), 0);

    // Large writes go through the capture as segments far beyond 2000 bytes on loopback.
    std::string data = "murmel tcp " + Nonce() + "\r\n";
    for (int i = 0; data.size() < 300000; ++i)
        data += "line " + std::to_string(i) + " of the stream\r\n";
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < data.size()) {
            const ssize_t got = ::recv(client.Fd(), buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t wrote = ::send(server.Fd(), data.data() + sent, data.size() - sent, 0);
        ASSERT_GT(wrote, 0);
        sent += static_cast<std::size_t>(wrote);
    }
    reader.join();
    ASSERT_EQ(received, data);

    auto streamBytes = [&] {
        std::size_t total = 0;
        for (const TKeptRecord& record : FromPort(collector.Records(), server.Port(), 6))
            total += record.Payload.size();
        return total;
    };
    ASSERT_TRUE(WaitFor([&] { return streamBytes() >= data.size(); }, kArrival))
        << streamBytes() << " of " << data.size() << " bytes captured";
    monitor.StopCapture();

    // Each segment's payload lies where its sequence number says; a segment that TCP sent again
    // (a loaded machine makes loopback retransmit too) must repeat the same bytes.
    const auto all = collector.Records();
    const auto fromServer = FromPort(all, server.Port(), 6);
    ASSERT_FALSE(fromServer.empty());
    // The stream starts with the first segment that carries data (the SYN before it has none).
    const auto first = std::find_if(fromServer.begin(), fromServer.end(),
                                    [](const TKeptRecord& r) { return !r.Payload.empty(); });
    ASSERT_NE(first, fromServer.end());
    const std::uint32_t firstSeq = first->Info.TcpSeq;
    std::string captured(data.size(), '\0');
    std::vector<bool> seen(data.size(), false);
    std::size_t misplaced = 0;
    for (const TKeptRecord& record : fromServer) {
        const TPacketInfo& info = record.Info;
        EXPECT_EQ(info.DestPort, client.Port());
        EXPECT_EQ(IpBytes(info.SourceIp), kLoopbackIp);
        EXPECT_GE(info.TcpOffsetFlags >> 12, 5);
        EXPECT_NE(info.TcpOffsetFlags & 0x10, 0) << "every segment of the server acknowledges";
        EXPECT_EQ(info.PayloadLen, static_cast<std::int32_t>(record.Payload.size()));
        const std::size_t at = static_cast<std::uint32_t>(info.TcpSeq - firstSeq);
        for (std::size_t i = 0; i < record.Payload.size(); ++i) {
            if (at + i >= data.size() || (seen[at + i] && captured[at + i] != record.Payload[i])) {
                ++misplaced;
                continue;
            }
            captured[at + i] = record.Payload[i];
            seen[at + i] = true;
        }
    }
    EXPECT_EQ(misplaced, 0u) << "payload bytes outside the stream or unlike an earlier copy";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "bytes of the stream missing";
    EXPECT_TRUE(captured == data) << "the payloads placed by their sequence numbers are the stream";

    const auto fromClient = FromPort(all, client.Port(), 6);
    ASSERT_FALSE(fromClient.empty());
    EXPECT_EQ(fromClient.front().Info.TcpOffsetFlags & 0x3F, 0x02)
        << "the client's first segment is its SYN";
    EXPECT_EQ(fromClient.front().Info.PayloadLen, 0);
    EXPECT_EQ(fromClient.front().Info.DestPort, listener.Port());
    const bool pureAck =
        std::any_of(fromClient.begin(), fromClient.end(), [](const TKeptRecord& r) {
            return (r.Info.TcpOffsetFlags & 0x3F) == 0x10 && r.Info.PayloadLen == 0 &&
                   r.Payload.empty();
        });
    EXPECT_TRUE(pureAck) << "the client acknowledges without data";
}

// How fast Stop returns is bench-stop's to measure; here only that it does, round after round,
// with the thread waiting for frames or not yet.
TEST_F(LiveCapture, StopOnAnIdleAdapterReturns) {
    TMonitorPcap monitor;
    std::atomic<int> events{0};
    monitor.OnPacketEvent = [&](TMonitorPcap*, const TPacketInfo&) { ++events; };
    for (int round = 0; round < 5; ++round) {
        Start(monitor);
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto before = TClock::now();
        monitor.StopCapture();
        EXPECT_LT(TClock::now() - before, kGenerous);
        EXPECT_FALSE(monitor.Connected());
    }
    if (gIsolated) {
        EXPECT_EQ(events, 0) << "the namespace's loopback adapter was not idle";
    }
}

// Sends UDP datagrams to 127.0.0.1 until told to stop.
class TTrafficSource {
public:
    TTrafficSource() : FSender(SOCK_DGRAM), FReceiver(SOCK_DGRAM) {
        FThread = std::thread([this] {
            const std::string payload = "murmel traffic " + Nonce();
            const sockaddr_in to = TSocket::Loopback(FReceiver.Port());
            while (!FStop) {
                ::sendto(FSender.Fd(), payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(100us);
                char sink[2048];
                while (::recv(FReceiver.Fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
                }
            }
        });
    }
    ~TTrafficSource() {
        FStop = true;
        FThread.join();
    }
    std::uint16_t Port() const { return FSender.Port(); }

private:
    TSocket FSender, FReceiver;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST_F(LiveCapture, NoEventAfterStopReturnsOverManyCycles) {
    TTrafficSource traffic;
    TMonitorPcap monitor;
    std::atomic<bool> stopped{true};
    std::atomic<int> lateEvents{0}, concurrent{0}, inFlight{0}, events{0};
    int cyclesWithEvents = 0;
    constexpr int kCycles = 60;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Each cycle's handler carries a token: once Stop has returned, the capture thread must
        // hold no copy of it, so no event of this cycle can come later.
        auto token = std::make_shared<int>();
        const std::weak_ptr<int> handlerHeld = token;
        monitor.OnPacketEvent = [&, token](TMonitorPcap*, const TPacketInfo& info) {
            if (inFlight.fetch_add(1) != 0)
                ++concurrent;
            if (stopped)
                ++lateEvents;
            if (info.SourcePort == traffic.Port())
                ++events;
            std::this_thread::sleep_for(
                50us); // a handler that takes a little time widens the window
            inFlight.fetch_sub(1);
        };
        token.reset();
        const int before = events;
        stopped = false;
        Start(monitor);
        monitor.OnPacketEvent = nullptr; // taken by StartCapture: the thread's copy is the last
        if (IsSkipped() || HasFatalFailure())
            return;
        // Either way: a cycle may stop before its first event (cyclesWithEvents counts those that
        // did not).
        static_cast<void>(WaitFor([&] { return events > before; },
                                  std::chrono::milliseconds(cycle % 3 == 0 ? 300 : 30)));
        monitor.StopCapture();
        stopped = true;
        ASSERT_TRUE(handlerHeld.expired())
            << "the handler is still held after Stop, cycle " << cycle;
        if (events > before)
            ++cyclesWithEvents;
        ASSERT_EQ(lateEvents, 0) << "an event came after StopCapture returned, cycle " << cycle;
    }
    EXPECT_EQ(concurrent, 0);
    EXPECT_GE(cyclesWithEvents, kCycles / 3) << "the cycles were meant to stop under traffic";
}

TEST_F(LiveCapture, ThrowFromPacketEventEndsTheCaptureAndANewStartWorks) {
    TSocket sender(SOCK_DGRAM), receiver(SOCK_DGRAM);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    std::atomic<bool> throwing{true};
    std::atomic<int> ours{0}, ends{0};
    monitor.OnPacketEvent = [&](TMonitorPcap*, const TPacketInfo& info) {
        if (info.SourcePort != sender.Port())
            return;
        ++ours;
        if (throwing)
            throw std::runtime_error("packet handler failed");
    };
    monitor.OnCaptureEnd = [&](TMonitorPcap*) { ++ends; };
    Start(monitor);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto deadline = TClock::now() + kArrival;
    while (ends == 0 && TClock::now() < deadline) {
        sender.SendTo(receiver.Port(), "murmel throw");
        ui.PumpUntil([&] { return ends > 0; }, 20ms);
    }
    ASSERT_EQ(ends, 1) << "the failure ends the capture and the end notification comes";
    EXPECT_EQ(ours, 1) << "no event after the failure";
    EXPECT_FALSE(monitor.Connected());
    EXPECT_NE(monitor.LastError().find("packet handler failed"), std::string::npos)
        << monitor.LastError();

    const auto before = TClock::now();
    monitor.StopCapture();
    EXPECT_LT(TClock::now() - before, kGenerous) << "Stop returns after such an end";

    throwing = false;
    ours = 0;
    Start(monitor);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitFor(
        [&] {
            if (ours >= 3)
                return true;
            sender.SendTo(receiver.Port(), "murmel again");
            return false;
        },
        kArrival, 10ms))
        << ours << " events after the new start";
    EXPECT_TRUE(monitor.Connected());
    monitor.StopCapture();
    ui.PumpPending();
    EXPECT_EQ(ends, 1) << "Stop ends a capture without an end notification";
}

TEST_F(LiveCapture, DestructionStopsARunningCapture) {
    TTrafficSource traffic;
    std::atomic<bool> gone{false};
    std::atomic<int> late{0}, events{0};
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> handlerHeld = token;
    {
        TMonitorPcap monitor;
        monitor.OnPacketEvent = [&, token](TMonitorPcap*, const TPacketInfo&) {
            ++events;
            if (gone)
                ++late;
        };
        token.reset();
        Start(monitor);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([&] { return events > 0; }, kArrival)) << "the capture never ran";
    }
    gone = true;
    EXPECT_TRUE(handlerHeld.expired()) << "the handler outlives its monitor: events may follow";
    EXPECT_EQ(late, 0);
}

// The "any" device gives Linux cooked frames; they map onto the same record.
TEST_F(LiveCapture, AnyDeviceFramesMapOntoTheRecord) {
    TMonitorPcap monitor;
    const auto& names = monitor.AdapterNameList();
    if (std::find(names.begin(), names.end(), "any") == names.end())
        GTEST_SKIP() << "libpcap lists no \"any\" device here";
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    Start(monitor, "any");
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(monitor.LinkType() == 113 || monitor.LinkType() == 276) << monitor.LinkType();

    TSocket sender(SOCK_DGRAM), receiver(SOCK_DGRAM);
    const std::string payload = "murmel any " + Nonce();
    sender.SendTo(receiver.Port(), payload);
    ASSERT_TRUE(WaitFor([&] { return !FromPort(collector.Records(), sender.Port(), 17).empty(); },
                        kArrival));
    monitor.StopCapture();
    const auto records = FromPort(collector.Records(), sender.Port(), 17);
    // The cooked capture sees a loopback datagram going out and coming in.
    for (const TKeptRecord& record : records) {
        EXPECT_EQ(record.Payload, payload);
        EXPECT_EQ(record.Info.EtherType, 0x0800);
        EXPECT_EQ(record.Info.DestPort, receiver.Port());
        EXPECT_EQ(IpBytes(record.Info.DestIp), kLoopbackIp);
        EXPECT_EQ(record.Info.DestMac, (std::array<std::uint8_t, 6>{}))
            << "cooked frames carry no destination";
    }
}

} // namespace
} // namespace murmel
