#include "capture/PcapThread.h"

#include "capture/PacketBuilder.h"
#include "core/ProtocolNumbers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace murmel {
namespace {

constexpr int kWaitMs = 100;          // the read time-out: bounds a wait for frames
constexpr int kStatsIntervalMs = 100; // how often the kernel's counters are fetched
// Reads that find nothing right after poll() reported the adapter ready. A few happen (a block
// handed over late); many in a row mean a descriptor stuck in an error state, so the thread then
// sleeps for a read time-out instead of spinning.
constexpr int kMaxEmptyReadsAfterReady = 3;

thread_local TPcapThread* tCurrentThread = nullptr;

// The capture thread is the only writer of the traffic counters while it runs (StartCapture resets
// them before it starts): a load and a store publish the new value without a locked instruction
// per frame, and readers on other threads still see whole values.
void Bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int MakeWakeFd() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

} // namespace

void TPcapCloser::operator()(pcap_t* handle) const {
    const TPcapEntryPoints* pcap = PacketDriver();
    if (handle != nullptr && pcap != nullptr && pcap->pcap_close != nullptr)
        pcap->pcap_close(handle);
}

TFileDescriptor::~TFileDescriptor() {
    if (FFd >= 0)
        ::close(FFd);
}

TPcapThread::TPcapThread(TMonitorPcap& owner, TCaptureSession session)
    : FOwner(owner), FSession(std::move(session)), FPcap(*PacketDriver()), FWakeFd(MakeWakeFd()),
      FLinkMapped(IsMappedLinkType(FSession.LinkType)), FThread([this] { Execute(); }) {}

TPcapThread::~TPcapThread() {
    RequestTermination();
    if (FThread.joinable())
        FThread.join();
    // FSession.Handle closes the adapter after the thread has let go of it.
}

TPcapThread* TPcapThread::Current() {
    return tCurrentThread;
}

void TPcapThread::RequestTermination() {
    FTerminate.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    // The event only wakes a wait; if the write fails the wait ends by its own time-out.
    [[maybe_unused]] const ssize_t written = ::write(FWakeFd.Get(), &one, sizeof one);
}

bool TPcapThread::WaitForEnd(int timeoutMs) {
    std::unique_lock lock(FEndMutex);
    return FEndSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                               [this] { return FEnded; });
}

bool TPcapThread::Ended() const {
    std::lock_guard lock(FEndMutex);
    return FEnded;
}

void TPcapThread::Execute() {
    tCurrentThread = this;
    try {
        if (FSession.FromFile)
            ReadFile();
        else
            ReadLive();
    } catch (const std::exception& failure) {
        // A failure escaping from the packet event ends the capture; it is only noted.
        FOwner.SetLastError(std::string("Capture ended by a failure in the packet event: ") +
                            failure.what());
    } catch (...) {
        FOwner.SetLastError("Capture ended by a failure in the packet event");
    }
    RefreshKernelStats(true);
    {
        std::lock_guard lock(FEndMutex);
        FEnded = true;
    }
    FEndSignal.notify_all();
    FOwner.CaptureThreadEnded(FSession.Generation);
    tCurrentThread = nullptr;
}

bool TPcapThread::CanDispatch() const {
    return FPcap.pcap_dispatch != nullptr && FPcap.pcap_breakloop != nullptr;
}

void TPcapThread::DispatchedFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    reinterpret_cast<TPcapThread*>(user)->OnDispatchedFrame(*header, data);
}

// Runs inside libpcap's loop: nothing may be thrown through it, so a failure of the packet event
// is kept and thrown again once pcap_dispatch has returned.
void TPcapThread::OnDispatchedFrame(const pcap_pkthdr& header, const u_char* data) {
    if (FPendingFailure || FTerminate.load(std::memory_order_acquire)) {
        FPcap.pcap_breakloop(FSession.Handle.get()); // this frame and the rest stay undelivered
        return;
    }
    try {
        Deliver(header, data);
    } catch (...) {
        FPendingFailure = std::current_exception();
        FPcap.pcap_breakloop(FSession.Handle.get());
        return;
    }
    if (!FSession.FromFile)
        CheckClockNowAndThen();
}

int TPcapThread::Dispatch() {
    const int result = FPcap.pcap_dispatch(FSession.Handle.get(), -1, &TPcapThread::DispatchedFrame,
                                           reinterpret_cast<u_char*>(this));
    if (FPendingFailure)
        std::rethrow_exception(std::exchange(FPendingFailure, nullptr));
    return result;
}

void TPcapThread::CheckClockNowAndThen() {
    if ((++FFramesSinceClockCheck & 0xFF) == 0) // the clock is read only now and then
        RefreshKernelStats(false);
}

// One read of a non-blocking adapter: the frames delivered (0 when none was waiting), or
// libpcap's negative status.
int TPcapThread::ReadLiveOnce() {
    if (CanDispatch())
        return Dispatch();
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = FPcap.pcap_next_ex(FSession.Handle.get(), &header, &data);
    if (result != 1)
        return result;
    Deliver(*header, data);
    CheckClockNowAndThen();
    return 1;
}

void TPcapThread::ReadLive() {
    int emptyReadsAfterReady = 0;
    bool adapterSignalled = false;
    while (!FTerminate.load(std::memory_order_acquire)) {
        const int result = ReadLiveOnce();
        if (result > 0) {
            emptyReadsAfterReady = 0;
            continue;
        }
        if (result < 0 && result != PCAP_ERROR_BREAK) {
            // A failing read is retried, but only after a pause: a device that went away would
            // otherwise keep this thread spinning.
            NoteReadError();
            WaitForWakeUp(kWaitMs);
            adapterSignalled = false;
            continue;
        }
        if (adapterSignalled && ++emptyReadsAfterReady >= kMaxEmptyReadsAfterReady) {
            WaitForWakeUp(kWaitMs);
            emptyReadsAfterReady = 0;
            adapterSignalled = false;
        } else {
            adapterSignalled = WaitForFrames(kWaitMs);
            if (!adapterSignalled)
                emptyReadsAfterReady = 0;
        }
        RefreshKernelStats(false);
    }
}

void TPcapThread::ReadFile() {
    if (CanDispatch())
        ReadFileDispatched();
    else
        ReadFileFrameByFrame();
}

// pcap_dispatch with no count reads to the end of the file: it returns the frames it delivered,
// 0 once nothing is left, -1 for a damaged record and PCAP_ERROR_BREAK after a stop.
void TPcapThread::ReadFileDispatched() {
    while (!FTerminate.load(std::memory_order_acquire)) {
        const int result = Dispatch();
        if (result > 0)
            continue;
        if (result == 0 || result == PCAP_ERROR_BREAK)
            return;
        NoteReadError(); // a damaged record: the rest of the file cannot be trusted
        return;
    }
}

void TPcapThread::ReadFileFrameByFrame() {
    while (!FTerminate.load(std::memory_order_acquire)) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int result = FPcap.pcap_next_ex(FSession.Handle.get(), &header, &data);
        if (result == 1) {
            Deliver(*header, data);
            continue;
        }
        if (result != PCAP_ERROR_BREAK) // a damaged record: the rest of the file cannot be trusted
            NoteReadError();
        return; // PCAP_ERROR_BREAK: the end of the file
    }
}

void TPcapThread::Deliver(const pcap_pkthdr& header, const u_char* data) {
    Bump(FOwner.FFramesRead);
    if (!FLinkMapped) {
        Bump(FOwner.FFramesUnmapped);
        return;
    }
    const bool deliver =
        BuildPacketInfo(FSession.LinkType, data, header.caplen, header.len, header.ts,
                        FSession.TzOffsetDays, FSession.OwnMac, FRecord);
    CountTraffic();
    if (!deliver || !PassesFilters())
        return;
    if (FOwner.FIgnoreData.load(std::memory_order_relaxed))
        FRecord.Payload = {};
    if (FSession.OnPacketEvent)
        FSession.OnPacketEvent(&FOwner, FRecord);
    Bump(FOwner.FFramesDelivered);
}

void TPcapThread::CountTraffic() {
    if (FRecord.FrameLen <= 0)
        return;
    const auto bytes = static_cast<std::uint64_t>(FRecord.FrameLen);
    if (FRecord.Outgoing) {
        Bump(FOwner.FTotSendBytes, bytes);
        Bump(FOwner.FTotSendPackets);
    } else {
        Bump(FOwner.FTotRecvBytes, bytes);
        Bump(FOwner.FTotRecvPackets);
    }
}

bool TPcapThread::PassesFilters() {
    const bool ipv4 = FRecord.EtherType == kEtherTypeIpv4;
    if (!ipv4)
        return !FOwner.FIgnoreNonIP.load(std::memory_order_relaxed);
    if (FSession.Lan && FOwner.FIgnoreLAN.load(std::memory_order_relaxed) &&
        FSession.Lan->Holds(FRecord.SourceIp) && FSession.Lan->Holds(FRecord.DestIp))
        return false;
    return true;
}

bool TPcapThread::WaitForFrames(int timeoutMs) {
    pollfd fds[2] = {{FWakeFd.Get(), POLLIN, 0}, {FSession.SelectableFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0)
        return false;
    return fds[1].revents != 0;
}

void TPcapThread::WaitForWakeUp(int timeoutMs) {
    pollfd fd = {FWakeFd.Get(), POLLIN, 0};
    ::poll(&fd, 1, timeoutMs);
}

void TPcapThread::RefreshKernelStats(bool force) {
    if (FSession.FromFile || FPcap.pcap_stats == nullptr)
        return;
    const std::int64_t now = NowMs();
    if (!force && now - FLastStatsMs < kStatsIntervalMs)
        return;
    FLastStatsMs = now;
    pcap_stat stats{};
    if (FPcap.pcap_stats(FSession.Handle.get(), &stats) != 0)
        return;
    FOwner.FKernelReceived.store(stats.ps_recv, std::memory_order_relaxed);
    FOwner.FKernelDropped.store(stats.ps_drop, std::memory_order_relaxed);
    FOwner.FInterfaceDropped.store(stats.ps_ifdrop, std::memory_order_relaxed);
}

void TPcapThread::NoteReadError() {
    Bump(FOwner.FReadErrors);
    const char* text =
        FPcap.pcap_geterr != nullptr ? FPcap.pcap_geterr(FSession.Handle.get()) : nullptr;
    FOwner.SetLastError(std::string("Read failed: ") + (text != nullptr ? text : "unknown error"));
}

} // namespace murmel
