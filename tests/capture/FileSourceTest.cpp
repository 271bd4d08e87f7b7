// Capture files through the capture component: the same record builder, the same event, on the
// capture thread, to the end of the file; the end notification and failures of the event.
#include "capture/MonitorPcap.h"
#include "capture/PacketBuilder.h"
#include "capture/PacketDriver.h"
#include "capture/StreamCookie.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using gen::TFileFormat;
using gen::TFrameSpec;
using gen::TLink;
using test::TKeptRecord;
using test::TRecordCollector;
using test::TUiQueue;
using test::WaitFor;

constexpr auto kGenerous = 10s;

// UDP frames numbered in their payload ("frame 0", "frame 1", ...), one per millisecond.
std::vector<gen::TCraftedFrame> NumberedFrames(TLink link, int count,
                                               std::size_t extraPayload = 0) {
    std::vector<gen::TCraftedFrame> frames;
    for (int i = 0; i < count; ++i) {
        TFrameSpec shape;
        shape.Link = link;
        shape.SourceMac = {2, 0, 0, 0, 0, 0xFE};
        shape.DestMac = {2, 0, 0, 0, 0, 1};
        shape.SourceIp = {10, 1, 2, 3};
        shape.DestIp = {10, 4, 5, 6};
        shape.Transport = gen::TTransport::Udp;
        shape.SourcePort = static_cast<std::uint16_t>(1000 + i);
        shape.DestPort = 53;
        const std::string text = "frame " + std::to_string(i) + std::string(extraPayload, '.');
        shape.Payload.assign(text.begin(), text.end());
        shape.Time = {1704067200 + i / 1000, (i % 1000) * 1000};
        frames.push_back(gen::BuildFrame(shape));
    }
    return frames;
}

class FileSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoadPacketDriver())
            GTEST_SKIP() << "libpcap is not installed";
    }
    std::string Write(const std::vector<gen::TCraftedFrame>& frames, TFileFormat format,
                      int linkType = -1) {
        const std::string path =
            FDir.File(format == TFileFormat::Pcap ? "frames.pcap" : "frames.pcapng");
        test::WriteCaptureFile(path, frames, format, linkType);
        return path;
    }
    test::TTempDir FDir;
};

struct TFileCase {
    const char* Name;
    TLink Link;
    TFileFormat Format;
};

class FileSourceLinks : public FileSource, public ::testing::WithParamInterface<TFileCase> {};

// What libpcap reports as the link type of a file differs from what the file stores for some
// links (raw IP); the records must come out as the builder makes them from the bytes.
TEST_P(FileSourceLinks, DeliversEveryFrameInOrderAsTheBuilderBuildsIt) {
    const auto frames = NumberedFrames(GetParam().Link, 50);
    const std::string path = Write(frames, GetParam().Format);

    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    std::atomic<int> ends{0};
    monitor.OnCaptureEnd = [&](TMonitorPcap* sender) {
        EXPECT_EQ(sender, &monitor);
        ++ends;
    };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    EXPECT_TRUE(monitor.Connected());
    ASSERT_TRUE(ui.PumpUntil([&] { return ends > 0; }, kGenerous));
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(monitor.LastError(), "");

    const std::vector<TKeptRecord> records = collector.Records();
    ASSERT_EQ(records.size(), frames.size());
    const double offset = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return static_cast<double>(local.tm_gmtoff) / 86400.0;
    }();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const TPacketInfo& got = records[i].Info;
        EXPECT_EQ(records[i].Payload, "frame " + std::to_string(i));
        EXPECT_EQ(got.SourcePort, 1000 + i);
        EXPECT_EQ(got.DestPort, 53u);
        EXPECT_EQ(got.IpProtocol, 17);
        EXPECT_EQ(got.EtherType, 0x0800);
        EXPECT_EQ(got.FrameLen, static_cast<std::int32_t>(frames[i].Bytes.size()));
        EXPECT_EQ(got.PayloadLen, static_cast<std::int32_t>(records[i].Payload.size()));
        EXPECT_DOUBLE_EQ(got.CaptureTime, CaptureTimeOf(frames[i].Time, offset));
        EXPECT_NE(records[i].Thread, std::this_thread::get_id());
    }
    const TCaptureStats stats = monitor.Stats();
    EXPECT_EQ(stats.FramesRead, frames.size());
    EXPECT_EQ(stats.FramesDelivered, frames.size());
    EXPECT_EQ(stats.ReadErrors, 0u);
    EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileSourceLinks,
    ::testing::Values(TFileCase{"EthernetPcap", TLink::Ethernet, TFileFormat::Pcap},
                      TFileCase{"EthernetPcapng", TLink::Ethernet, TFileFormat::PcapNg},
                      TFileCase{"SllPcap", TLink::Sll, TFileFormat::Pcap},
                      TFileCase{"Sll2Pcapng", TLink::Sll2, TFileFormat::PcapNg},
                      TFileCase{"RawPcap", TLink::Raw, TFileFormat::Pcap},
                      TFileCase{"RawIpv4Pcapng", TLink::RawIpv4, TFileFormat::PcapNg},
                      TFileCase{"NullPcap", TLink::Null, TFileFormat::Pcap},
                      TFileCase{"LoopPcapng", TLink::Loop, TFileFormat::PcapNg}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileSource, EndNotificationRunsOnTheOwnerThreadAndClosesTheCapture) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 20), TFileFormat::Pcap);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    std::thread::id endThread;
    bool connectedAtEnd = true;
    monitor.OnCaptureEnd = [&](TMonitorPcap*) {
        endThread = std::this_thread::get_id();
        connectedAtEnd = monitor.Connected();
    };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(ui.PumpUntil([&] { return endThread != std::thread::id(); }, kGenerous));
    EXPECT_EQ(endThread, std::this_thread::get_id());
    EXPECT_FALSE(connectedAtEnd);
    EXPECT_EQ(collector.Count(), 20u);
    EXPECT_EQ(monitor.LinkType(), -1) << "the end notification closes the file";
    monitor.StopCapture(); // harmless after the end
}

TEST_F(FileSource, WithoutPosterTheCaptureThreadReportsTheEnd) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 5), TFileFormat::PcapNg);
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    std::atomic<bool> endOnOtherThread{false};
    const auto owner = std::this_thread::get_id();
    monitor.OnCaptureEnd = [&](TMonitorPcap*) {
        endOnOtherThread = std::this_thread::get_id() != owner;
    };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    EXPECT_TRUE(endOnOtherThread);
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(collector.Count(), 5u);
    EXPECT_EQ(monitor.LinkType(), -1);
}

TEST_F(FileSource, DamagedRecordEndsTheCaptureWithLastError) {
    const auto frames = NumberedFrames(TLink::Ethernet, 10);
    for (TFileFormat format : {TFileFormat::Pcap, TFileFormat::PcapNg}) {
        SCOPED_TRACE(format == TFileFormat::Pcap ? "pcap" : "pcapng");
        const std::string path = Write(frames, format);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 7);
        TMonitorPcap monitor;
        TRecordCollector collector;
        monitor.OnPacketEvent = collector.Event();
        monitor.SetCaptureFile(path);
        ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
        ASSERT_TRUE(monitor.WaitForEnd(10000));
        EXPECT_EQ(collector.Count(), 9u);
        EXPECT_NE(monitor.LastError(), "");
        EXPECT_EQ(monitor.Stats().ReadErrors, 1u);
    }
}

TEST_F(FileSource, UnreadableFileIsRefused) {
    const std::string garbage = FDir.File("garbage.pcap");
    test::WriteBytes(garbage, "this is not a capture file at all");
    for (const std::string& path : {garbage, FDir.File("missing.pcap"), FDir.Path().string()}) {
        TMonitorPcap monitor;
        monitor.SetCaptureFile(path);
        EXPECT_FALSE(monitor.StartCapture());
        EXPECT_FALSE(monitor.Connected());
        EXPECT_EQ(monitor.LastError().rfind("Cannot open capture file", 0), 0u)
            << monitor.LastError();
    }
    TMonitorPcap monitor;
    monitor.SetCaptureFile(FDir.Path().string());
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_EQ(monitor.LastError(),
              "Cannot open capture file: " + FDir.Path().string() + ": Is a directory");
}

// A FIFO that no writer has opened yet: opening it for reading waits for a writer, for ever if
// none comes (and a path checked as a file may be a FIFO by the time it is opened), so the start
// must not wait. The capture then waits for a writer until Stop, or reads the one that comes.
class FileSourceFifo : public FileSource {
protected:
    void SetUp() override {
        FileSource::SetUp();
        if (IsSkipped())
            return;
        FFifo = FDir.File("frames.fifo");
        ASSERT_EQ(::mkfifo(FFifo.c_str(), 0600), 0);
    }
    // StartCapture on another thread, so that a start that waits fails the test instead of
    // hanging it; a writer that opens and closes at once then lets the waiting open go on.
    bool StartWithoutWaiting(TMonitorPcap& monitor) {
        monitor.SetCaptureFile(FFifo);
        auto started = std::async(std::launch::async, [&] { return monitor.StartCapture(); });
        if (started.wait_for(kGenerous) != std::future_status::ready) {
            ADD_FAILURE() << "StartCapture waits for a writer of the FIFO";
            const int release = ::open(FFifo.c_str(), O_RDWR | O_CLOEXEC);
            if (release >= 0)
                ::close(release);
            started.get();
            monitor.StopCapture();
            return false;
        }
        const bool result = started.get();
        EXPECT_TRUE(result) << monitor.LastError();
        return result;
    }
    std::string FFifo;
};

TEST_F(FileSourceFifo, StartsAtOnceWithoutAWriterAndStopEndsTheWait) {
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    if (PacketDriver()->pcap_fopen_offline == nullptr) {
        // A libpcap that opens files itself could not end the read: the FIFO is refused.
        monitor.SetCaptureFile(FFifo);
        auto started = std::async(std::launch::async, [&] { return monitor.StartCapture(); });
        ASSERT_EQ(started.wait_for(kGenerous), std::future_status::ready)
            << "StartCapture waits for a writer of the FIFO";
        EXPECT_FALSE(started.get());
        EXPECT_EQ(monitor.LastError(), "libpcap lacks pcap_fopen_offline");
        return;
    }
    ASSERT_TRUE(StartWithoutWaiting(monitor));
    EXPECT_TRUE(monitor.Connected());
    monitor.StopCapture();
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(monitor.LastError(), "") << "stopped, not failed";
    EXPECT_EQ(collector.Count(), 0u);
}

// Until a writer comes, no writer is no end of the file: the frames of a writer that opens the
// FIFO after the capture has started, and has read, are all read, and its close ends the file.
TEST_F(FileSourceFifo, AWriterThatComesLaterIsReadToItsEnd) {
    if (PacketDriver()->pcap_fopen_offline == nullptr)
        GTEST_SKIP() << "this libpcap reads no FIFO";
    const std::string file = Write(NumberedFrames(TLink::Ethernet, 12), TFileFormat::Pcap);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    ASSERT_TRUE(StartWithoutWaiting(monitor));
    // Non-blocking: a capture that took the missing writer for the end has closed the FIFO, and
    // the open then fails (ENXIO) instead of waiting for a reader.
    const int writer = ::open(FFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the capture no longer reads the FIFO: " << std::strerror(errno) << "; "
                         << monitor.LastError();
    ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    EXPECT_EQ(collector.Count(), 12u);
    EXPECT_EQ(monitor.LastError(), "");
}

TEST_F(FileSource, UnmappedLinkTypeIsSkippedAndCounted) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 8), TFileFormat::Pcap, 147);
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_EQ(monitor.Stats().FramesRead, 8u);
    EXPECT_EQ(monitor.Stats().FramesUnmapped, 8u);
}

TEST_F(FileSource, WholeLargeFramesAreDelivered) {
    const auto frames = NumberedFrames(TLink::Ethernet, 3, 60000);
    const std::string path = Write(frames, TFileFormat::Pcap);
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    const auto records = collector.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].Payload, "frame 2" + std::string(60000, '.'));
}

TEST_F(FileSource, CaptureTimeUsesTheLocalOffset) {
    const char* saved = std::getenv("TZ");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TZ", "KST-9", 1);
    ::tzset();
    const auto frames = NumberedFrames(TLink::Ethernet, 1);
    const std::string path = Write(frames, TFileFormat::Pcap);
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    if (saved)
        ::setenv("TZ", savedValue.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    const auto records = collector.Records();
    ASSERT_EQ(records.size(), 1u);
    // 2024-01-01 09:00 in Seoul: day 45292 and 9/24.
    EXPECT_DOUBLE_EQ(records[0].Info.CaptureTime, 45292.0 + 9.0 / 24.0);
}

// A failure thrown by the packet event ends the capture silently: the end notification closes
// it, Stop then returns at once, and a new start captures again.
TEST_F(FileSource, ThrowFromPacketEventEndsTheCapture) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 30), TFileFormat::Pcap);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    std::atomic<int> events{0};
    std::atomic<bool> throwing{true};
    monitor.OnPacketEvent = [&](TMonitorPcap*, const TPacketInfo&) {
        if (++events == 5 && throwing)
            throw std::runtime_error("handler broke");
    };
    std::atomic<int> ends{0};
    monitor.OnCaptureEnd = [&](TMonitorPcap*) { ++ends; };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(ui.PumpUntil([&] { return ends > 0; }, kGenerous));
    EXPECT_EQ(events, 5) << "no frame after the failure";
    EXPECT_FALSE(monitor.Connected());
    EXPECT_NE(monitor.LastError().find("handler broke"), std::string::npos) << monitor.LastError();

    // How fast is bench-stop's to measure; here only that it returns.
    const auto before = std::chrono::steady_clock::now();
    monitor.StopCapture();
    EXPECT_LT(std::chrono::steady_clock::now() - before, kGenerous);

    events = 0;
    throwing = false;
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(ui.PumpUntil([&] { return ends > 1; }, kGenerous));
    EXPECT_EQ(events, 30);
    EXPECT_EQ(monitor.LastError(), "");
}

TEST_F(FileSource, ThrowOfAnyTypeEndsTheCaptureToo) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 3), TFileFormat::Pcap);
    TMonitorPcap monitor;
    std::atomic<int> events{0};
    monitor.OnPacketEvent = [&](TMonitorPcap*, const TPacketInfo&) {
        ++events;
        throw 42;
    };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    EXPECT_EQ(events, 1);
    EXPECT_NE(monitor.LastError(), "");
}

TEST_F(FileSource, StopFromInsideThePacketEventEndsAfterThatFrame) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 30), TFileFormat::Pcap);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    std::atomic<int> events{0};
    monitor.OnPacketEvent = [&](TMonitorPcap* sender, const TPacketInfo&) {
        if (++events == 3)
            sender->StopCapture();
    };
    std::atomic<int> ends{0};
    monitor.OnCaptureEnd = [&](TMonitorPcap*) { ++ends; };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(ui.PumpUntil([&] { return ends > 0; }, kGenerous));
    EXPECT_EQ(events, 3);
    EXPECT_FALSE(monitor.Connected());
}

// The handler holds the capture: a second start is refused; Stop waits for the handler, and no
// event comes after it.
TEST_F(FileSource, SecondStartIsRefusedAndStopWaitsForTheHandler) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 30), TFileFormat::Pcap);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> handlerLeft{false};
    std::atomic<int> lateEvents{0};
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> handlerHeld = token;
    monitor.OnPacketEvent = [&, token](TMonitorPcap*, const TPacketInfo&) {
        if (stopped)
            ++lateEvents;
        inHandler = true;
        EXPECT_TRUE(WaitFor([&] { return release.load(); }));
        handlerLeft = true;
    };
    token.reset();
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    monitor.OnPacketEvent = nullptr; // StartCapture took its copy: the capture thread's is the last
    ASSERT_TRUE(WaitFor([&] { return inHandler.load(); }));
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_EQ(monitor.LastError(), "A capture runs already");
    EXPECT_TRUE(monitor.Connected());

    // Released once Stop has begun (it clears Connected first), so Stop must wait for it.
    std::thread releaser([&] {
        EXPECT_TRUE(WaitFor([&] { return !monitor.Connected(); }));
        release = true;
    });
    monitor.StopCapture();
    EXPECT_TRUE(handlerLeft) << "Stop returned while the handler ran";
    // No event can come later: the thread that would call the handler has let it go.
    EXPECT_TRUE(handlerHeld.expired()) << "the handler is still held after Stop returned";
    stopped = true;
    releaser.join();
    EXPECT_FALSE(monitor.Connected());
    ui.PumpPending(); // the stale end notification does nothing
    EXPECT_EQ(lateEvents, 0);
    EXPECT_FALSE(monitor.Connected());
}

// A notification of an earlier capture that arrives during a newer one must not end the newer.
TEST_F(FileSource, StaleEndNotificationLeavesANewCaptureAlone) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 4), TFileFormat::Pcap);
    TUiQueue ui;
    TMonitorPcap monitor(ui.Poster());
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    std::atomic<int> ends{0};
    monitor.OnPacketEvent = [&](TMonitorPcap*, const TPacketInfo&) {
        if (hold) {
            EXPECT_TRUE(WaitFor([&] { return release.load(); }));
        }
    };
    monitor.OnCaptureEnd = [&](TMonitorPcap*) { ++ends; };
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    // Ended; its notification waits in the queue.
    ASSERT_TRUE(WaitFor([&] { return ui.Pending() > 0; }));

    hold = true;
    ASSERT_TRUE(monitor.StartCapture()) << "an ended capture is cleaned up by the next start";
    ui.PumpPending();
    EXPECT_TRUE(monitor.Connected());
    EXPECT_EQ(ends, 0);
    release = true;
    ASSERT_TRUE(ui.PumpUntil([&] { return ends > 0; }, kGenerous));
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(ends, 1);
}

TEST_F(FileSource, NotificationAfterTheComponentIsGoneDoesNothing) {
    const std::string path = Write(NumberedFrames(TLink::Ethernet, 2), TFileFormat::Pcap);
    TUiQueue ui;
    std::atomic<int> ends{0};
    {
        TMonitorPcap monitor(ui.Poster());
        monitor.OnCaptureEnd = [&](TMonitorPcap*) { ++ends; };
        monitor.SetCaptureFile(path);
        ASSERT_TRUE(monitor.StartCapture());
        ASSERT_TRUE(WaitFor([&] { return ui.Pending() > 0; }));
    }
    ui.PumpPending();
    EXPECT_EQ(ends, 0);
}

TEST_F(FileSource, CountersSumTheFramesBySide) {
    const auto frames = NumberedFrames(TLink::Ethernet, 6);
    // A file has no own hardware address: every frame counts as received.
    const std::string path = Write(frames, TFileFormat::Pcap);
    TMonitorPcap monitor;
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    std::uint64_t bytes = 0;
    for (const auto& frame : frames)
        bytes += frame.Bytes.size();
    EXPECT_EQ(monitor.TotRecvPackets(), 6u);
    EXPECT_EQ(monitor.TotRecvBytes(), bytes);
    EXPECT_EQ(monitor.TotSendPackets(), 0u);
}

// Fragments after the first, IPv4 and IPv6, reach the event without ports or payload, and are
// counted; the first fragment and whole datagrams are not.
TEST_F(FileSource, LaterFragmentsComeWithoutPortsAndAreCounted) {
    auto frames = NumberedFrames(TLink::Ethernet, 4);
    auto refragment = [&](std::size_t i, std::optional<gen::TIpv4Fragment> v4,
                          std::vector<gen::TIpv6Extension> v6) {
        TFrameSpec shape;
        shape.SourcePort = 7777;
        shape.DestPort = 53;
        shape.Transport = gen::TTransport::Udp;
        shape.Payload = {'x', 'y'};
        shape.Ipv4Fragment = v4;
        if (!v6.empty()) {
            shape.Network = gen::TNetwork::Ipv6;
            shape.Ipv6Extensions = std::move(v6);
        }
        frames[i] = gen::BuildFrame(shape);
    };
    refragment(0, gen::TIpv4Fragment{0, true}, {});
    refragment(1, gen::TIpv4Fragment{185, false}, {});
    refragment(2, std::nullopt, {{44, 3, true}});
    const std::string path = Write(frames, TFileFormat::Pcap);
    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(path);
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    const auto records = collector.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].Info.SourcePort, 7777u);
    EXPECT_EQ(records[0].Payload, "xy");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(records[i].Info.LaterFragment) << i;
        EXPECT_EQ(records[i].Info.SourcePort, 0u) << i;
        EXPECT_EQ(records[i].Payload, "") << i;
    }
    EXPECT_EQ(monitor.Stats().LaterFragments, 2u);
}

TEST_F(FileSource, FiltersWhenAsked) {
    std::vector<gen::TCraftedFrame> frames = NumberedFrames(TLink::Ethernet, 2);
    TFrameSpec arp;
    arp.Network = gen::TNetwork::Arp;
    frames.push_back(gen::BuildFrame(arp));
    const std::string path = Write(frames, TFileFormat::Pcap);

    TMonitorPcap monitor;
    TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(path);
    monitor.SetIgnoreNonIP(true);
    monitor.SetIgnoreData(true);
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    auto records = collector.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Payload, "");
    EXPECT_EQ(records[0].Info.PayloadLen, 7);

    TRecordCollector lan;
    monitor.OnPacketEvent = lan.Event();
    monitor.SetIgnoreNonIP(false);
    monitor.SetIgnoreData(false);
    monitor.SetIgnoreLAN(true);
    monitor.SetAddr("10.0.0.0");
    monitor.SetAddrMask("255.0.0.0");
    ASSERT_TRUE(monitor.StartCapture());
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    records = lan.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Info.EtherType, 0x0806);
}

// The waiting stream over a FIFO that no writer has opened: its first read finds no writer and
// must wait (BeforeWait runs as it does) instead of ending; the writer that then comes is read to
// its end. The writer is made inside BeforeWait, so the read has met "no writer" for certain.
TEST(StreamCookie, AFifoWaitsForItsFirstWriterAndEndsWithIt) {
    test::TTempDir dir;
    const std::string fifo = dir.File("stream.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TStreamCookie* cookie = nullptr;
    std::FILE* stream = OpenWaitingStream(fd, true, cookie);
    ASSERT_NE(stream, nullptr);
    cookie->WaitForWriter = true;
    cookie->DeadlineMs = TStreamCookie::NowMs() + 10000; // a wait that never ends fails instead
    int waits = 0;
    cookie->BeforeWait = [&] {
        if (waits++ > 0)
            return;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
        ASSERT_EQ(::write(writer, "frames", 6), 6);
        ::close(writer);
    };
    std::setvbuf(stream, nullptr, _IONBF, 0);
    char buffer[16] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    EXPECT_GE(waits, 1) << "the first read took no writer for the end";
    EXPECT_EQ(std::string(buffer, got), "frames");
    EXPECT_TRUE(std::feof(stream)) << "the writer's close ends it";
    EXPECT_FALSE(std::ferror(stream));
    std::fclose(stream);
}

TEST(LiveStartRefusal, NoAdapterNamedRefusesToStart) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    TMonitorPcap monitor;
    monitor.SetMonAdapter("");
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(monitor.LastError(), "No adapter to capture on");
    monitor.StopCapture();
}

TEST(LiveStartRefusal, UnknownAdapterFailsToOpen) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    TMonitorPcap monitor;
    if (monitor.AdapterNameList().empty())
        GTEST_SKIP() << "no adapters listed";
    monitor.SetMonAdapter("murmel-no-such-adapter0");
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(monitor.LastError().rfind("Cannot open adapter", 0), 0u) << monitor.LastError();
}

} // namespace
} // namespace murmel
