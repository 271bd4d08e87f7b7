#include "capture/PcapThread.h"

#include "capture/PacketBuilder.h"
#include "capture/TranslateMark.h"
#include "core/ProtocolNumbers.h"

#include <fcntl.h>
#ifndef _WIN32
#include <sys/eventfd.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace murmel {
namespace {

constexpr int kStatsIntervalMs = 1000; // how often the helper is asked for the kernel's counters
constexpr int kHelperEndMs = 150;      // how long the helper may take to end before it is killed

thread_local TPcapThread* gCurrentThread = nullptr;

} // namespace

#ifdef _WIN32
// Nothing waits on a descriptor on Windows: capture files are read without waiting (there is no
// helper stream and no FIFO there), so a stop ends the reads through the terminate flag alone.
TFileDescriptor MakeWakeFd() {
    return TFileDescriptor();
}
#else
TFileDescriptor MakeWakeFd() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(fd);
        if (moved < 0)
            throw std::system_error(error, std::generic_category(), "fcntl(F_DUPFD_CLOEXEC)");
        fd = moved;
    }
    return TFileDescriptor(fd);
}
#endif

void TPcapCloser::operator()(pcap_t* handle) const {
    const TPcapEntryPoints* pcap = PacketDriver();
    if (handle != nullptr && pcap != nullptr && pcap->pcap_close != nullptr)
        pcap->pcap_close(handle);
}

TFileDescriptor::~TFileDescriptor() {
    if (FFd >= 0)
        ::close(FFd);
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

TPcapThread::TPcapThread(TMonitorPcap& owner, TCaptureRun run)
    : FOwner(owner), FRun(std::move(run)), FPcap(*PacketDriver()), FCounters(*FRun.Counters),
      FLinkType(FRun.LinkType), FLinkMapped(IsMappedLinkType(FRun.LinkType)) {
    PrepareStream();
    FThread = std::thread([this] { Execute(); });
}

TPcapThread::~TPcapThread() {
    RequestTermination();
    if (FThread.joinable())
        FThread.join();
    // FRun.Handle closes the adapter after the thread has let go of it.
}

TPcapThread* TPcapThread::Current() {
    return gCurrentThread;
}

void TPcapThread::RequestTermination() {
    FTerminate.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    // The event only wakes a wait; it stays signalled, so every later wait ends at once too.
    if (FRun.WakeFd.Get() >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(FRun.WakeFd.Get(), &one, sizeof one);
    }
    // A live read in this process ends at once (libpcap may be told so from any thread); the
    // handle lives until the thread is joined.
    if (FRun.LiveFilter && FRun.Handle && FPcap.pcap_breakloop != nullptr)
        FPcap.pcap_breakloop(FRun.Handle.get());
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

// The waiting stream's behaviour on the capture thread: a wake-up ends it, the helper's reports
// are read as they come, the helper is asked for its counters now and then, and OnBatchEnd runs
// whenever the frames that were waiting have been delivered.
void TPcapThread::PrepareStream() {
    TStreamCookie* stream = FRun.Stream;
    if (stream == nullptr)
        return;
    stream->WakeFd = FRun.WakeFd.Get();
    stream->DeadlineMs = -1;
    stream->BeforeWait = [this] { BatchEnded(); };
    if (const auto& helper = FRun.Helper) {
        TCaptureCounters& counters = FCounters;
        helper->OnStats = [&counters](const helper::TKernelCounters& kernel) {
            counters.KernelReceived.store(kernel.Received, std::memory_order_relaxed);
            counters.KernelDropped.store(kernel.Dropped, std::memory_order_relaxed);
            counters.InterfaceDropped.store(kernel.InterfaceDropped, std::memory_order_relaxed);
        };
        helper->OnFilter = [&counters](bool accepted, const std::string&) {
            TCaptureCounters::Bump(accepted ? counters.FilterUpdates : counters.FilterRejections);
        };
        stream->SideFd = helper->ReportFd();
        stream->OnSide = [raw = helper.get()] { return raw->ReadReports(); };
        stream->PeriodMs = kStatsIntervalMs;
        stream->Periodic = [raw = helper.get()] { raw->Send(helper::kStatsCommand); };
    }
}

void TPcapThread::BatchEnded() {
    if (!FRun.OnBatchEnd || FPendingFailure)
        return;
    try {
        FRun.OnBatchEnd(&FOwner);
    } catch (...) {
        // Runs inside libpcap's read: kept, and thrown again once libpcap has returned.
        FPendingFailure = std::current_exception();
        RequestTermination();
    }
}

bool TPcapThread::OpenPendingStream() {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    TPcapHandle handle(FPcap.pcap_fopen_offline(FRun.PendingStream.get(), errbuf));
    if (!handle) {
        if (!FTerminate.load(std::memory_order_acquire))
            FRun.ReportError(std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) +
                             ": " + errbuf);
        return false;
    }
    FRun.PendingStream.release(); // closed with the handle from now on
    FRun.Handle = std::move(handle);
    FRun.LinkType = FPcap.pcap_datalink(FRun.Handle.get());
    FLinkType.store(FRun.LinkType);
    if (FRun.LinkTypeOut)
        FRun.LinkTypeOut->store(FRun.LinkType);
    FLinkMapped = IsMappedLinkType(FRun.LinkType);
    return true;
}

void TPcapThread::Execute() {
    gCurrentThread = this;
    bool readFailed = false;
    bool eventFailed = false;
    try {
        if (!FRun.PendingStream || OpenPendingStream()) {
            const std::uint64_t errorsBefore = FCounters.ReadErrors.load();
            ReadFrames();
            readFailed = FCounters.ReadErrors.load() != errorsBefore;
        }
    } catch (const std::exception& failure) {
        // A failure escaping from the packet event ends the capture; it is only noted.
        FRun.ReportError(std::string(QT_TRANSLATE_NOOP(
                             "Capture", "Capture ended by a failure in the packet event")) +
                         ": " + failure.what());
        eventFailed = true;
    } catch (...) {
        FRun.ReportError(
            QT_TRANSLATE_NOOP("Capture", "Capture ended by a failure in the packet event"));
        eventFailed = true;
    }
    EndHelper(readFailed, eventFailed);
    {
        std::lock_guard lock(FEndMutex);
        FEnded = true;
    }
    FEndSignal.notify_all();
    FRun.Ended(FRun.Generation);
    gCurrentThread = nullptr;
}

// Ends a live capture's helper and, when it ended on its own, tells why: its own message (the
// adapter vanished, went down) or how it ended (its exit status or the signal that killed it).
void TPcapThread::EndHelper(bool readFailed, bool eventFailed) {
    const auto& helper = FRun.Helper;
    if (!helper)
        return;
    if (FRun.Stream != nullptr)
        FRun.Stream->CloseFd(); // a helper blocked on a full pipe sees its reader gone
    helper->Finish(kHelperEndMs);
    if (FTerminate.load(std::memory_order_acquire) || eventFailed)
        return; // stopped, or the failure is told already
    std::string message = helper->Message();
    // "ADAPTER: reason" from the helper; the adapter is said by whoever shows the error.
    if (const std::string prefix = FRun.Source + ": ";
        message.compare(0, prefix.size(), prefix) == 0)
        message.erase(0, prefix.size());
    if (message.empty()) {
        message = helper->EndText();
        if (readFailed)
            message += "; " + FReadError;
    }
    FRun.ReportError(message);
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
        FPcap.pcap_breakloop(FRun.Handle.get()); // this frame and the rest stay undelivered
        return;
    }
    try {
        Deliver(header, data);
    } catch (...) {
        FPendingFailure = std::current_exception();
        FPcap.pcap_breakloop(FRun.Handle.get());
    }
}

int TPcapThread::Dispatch() {
    const int result = FPcap.pcap_dispatch(FRun.Handle.get(), -1, &TPcapThread::DispatchedFrame,
                                           reinterpret_cast<u_char*>(this));
    if (FPendingFailure)
        std::rethrow_exception(std::exchange(FPendingFailure, nullptr));
    return result;
}

void TPcapThread::ReadFrames() {
    if (FRun.LiveFilter)
        ReadLive();
    else if (CanDispatch())
        ReadDispatched();
    else
        ReadFrameByFrame();
    if (FRun.FileStream != nullptr)
        NoteFileProgress();
    if (!FTerminate.load(std::memory_order_acquire))
        BatchEnded(); // the end of the file: what was read has been delivered
    if (FPendingFailure)
        std::rethrow_exception(std::exchange(FPendingFailure, nullptr));
}

// pcap_dispatch with no count reads to the end of the file or stream: it returns the frames it
// delivered, 0 once nothing is left, -1 for a damaged record and PCAP_ERROR_BREAK after a stop.
// A stream's end comes when its writer ends or the capture is stopped (the wake-up event).
void TPcapThread::ReadDispatched() {
    while (!FTerminate.load(std::memory_order_acquire)) {
        const int result = Dispatch();
        if (result > 0)
            continue;
        if (result == 0 || result == PCAP_ERROR_BREAK)
            return;
        if (!FTerminate.load(std::memory_order_acquire))
            NoteReadError(); // a damaged record: the rest cannot be trusted
        return;
    }
}

// A live capture in this process: a read returns what the driver holds, or nothing once the read
// timeout has passed, or PCAP_ERROR_BREAK when a stop broke it; it never ends on its own. Between
// reads the latest kernel filter asked for is set (the lock's, asked for inside a read) and, about
// every second, the kernel's counters are read, as the helper reports them on Linux.
void TPcapThread::ReadLive() {
    using TClock = std::chrono::steady_clock;
    auto nextStats = TClock::now();
    while (!FTerminate.load(std::memory_order_acquire)) {
        if (std::optional<std::string> expression = FRun.LiveFilter->Take())
            SetLiveFilter(*expression);
        if (TClock::now() >= nextStats) {
            ReadKernelCounters();
            nextStats = TClock::now() + std::chrono::milliseconds(kStatsIntervalMs);
        }
        const int result = Dispatch();
        if (result == PCAP_ERROR_BREAK)
            continue;
        if (result < 0) {
            if (!FTerminate.load(std::memory_order_acquire))
                NoteReadError(); // the adapter failed or went away
            break;
        }
        BatchEnded();
    }
    ReadKernelCounters();
}

void TPcapThread::SetLiveFilter(const std::string& expression) {
    pcap_t* handle = FRun.Handle.get();
    bpf_program program{};
    bool applied = false;
    // "" compiles to a program that passes everything: the filter removed.
    if (FPcap.pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0) {
        applied = FPcap.pcap_setfilter(handle, &program) == 0;
        FPcap.pcap_freecode(&program);
    }
    TCaptureCounters::Bump(applied ? FCounters.FilterUpdates : FCounters.FilterRejections);
}

void TPcapThread::ReadKernelCounters() {
    pcap_stat stats{};
    if (FPcap.pcap_stats(FRun.Handle.get(), &stats) != 0)
        return;
    FCounters.KernelReceived.store(stats.ps_recv, std::memory_order_relaxed);
    FCounters.KernelDropped.store(stats.ps_drop, std::memory_order_relaxed);
    FCounters.InterfaceDropped.store(stats.ps_ifdrop, std::memory_order_relaxed);
}

void TPcapThread::ReadFrameByFrame() {
    while (!FTerminate.load(std::memory_order_acquire)) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int result = FPcap.pcap_next_ex(FRun.Handle.get(), &header, &data);
        if (result == 1) {
            Deliver(*header, data);
            if (FPendingFailure)
                std::rethrow_exception(std::exchange(FPendingFailure, nullptr));
            continue;
        }
        // PCAP_ERROR_BREAK: the end of the file; anything else a damaged record.
        if (result != PCAP_ERROR_BREAK && !FTerminate.load(std::memory_order_acquire))
            NoteReadError();
        return;
    }
}

void TPcapThread::Deliver(const pcap_pkthdr& header, const u_char* data) {
    TCaptureCounters::Bump(FCounters.FramesRead);
    // The share of a file read, now and then: the stream's place is where libpcap has read to.
    constexpr std::uint32_t kProgressEvery = 1024;
    if (FRun.FileStream != nullptr && ++FProgressTick % kProgressEvery == 0)
        NoteFileProgress();
    if (!FLinkMapped) {
        TCaptureCounters::Bump(FCounters.FramesUnmapped);
        return;
    }
    const bool deliver = BuildPacketInfo(FRun.LinkType, data, header.caplen, header.len, header.ts,
                                         FRun.TzOffsetDays, FRun.OwnMac, FRecord);
    CountTraffic();
    if (deliver && FRecord.LaterFragment)
        TCaptureCounters::Bump(FCounters.LaterFragments);
    if (!deliver || !PassesFilters())
        return;
    if (FRun.Filters->IgnoreData.load(std::memory_order_relaxed))
        FRecord.Payload = {};
    if (FRun.OnPacketEvent)
        FRun.OnPacketEvent(&FOwner, FRecord);
    TCaptureCounters::Bump(FCounters.FramesDelivered);
}

void TPcapThread::NoteFileProgress() {
    const long place = std::ftell(FRun.FileStream);
    if (place >= 0)
        FCounters.FileBytesRead.store(static_cast<std::uint64_t>(place), std::memory_order_relaxed);
}

void TPcapThread::CountTraffic() {
    if (FRecord.FrameLen <= 0)
        return;
    const auto bytes = static_cast<std::uint64_t>(FRecord.FrameLen);
    if (FRecord.Outgoing) {
        TCaptureCounters::Bump(FCounters.TotSendBytes, bytes);
        TCaptureCounters::Bump(FCounters.TotSendPackets);
    } else {
        TCaptureCounters::Bump(FCounters.TotRecvBytes, bytes);
        TCaptureCounters::Bump(FCounters.TotRecvPackets);
    }
}

bool TPcapThread::PassesFilters() {
    const bool ipv4 = FRecord.EtherType == kEtherTypeIpv4;
    if (!ipv4)
        return !FRun.Filters->IgnoreNonIP.load(std::memory_order_relaxed);
    if (FRun.Lan && FRun.Filters->IgnoreLAN.load(std::memory_order_relaxed) &&
        FRun.Lan->Holds(FRecord.SourceIp) && FRun.Lan->Holds(FRecord.DestIp))
        return false;
    return true;
}

void TPcapThread::NoteReadError() {
    TCaptureCounters::Bump(FCounters.ReadErrors);
    const char* text =
        FPcap.pcap_geterr != nullptr ? FPcap.pcap_geterr(FRun.Handle.get()) : nullptr;
    FReadError = std::string(QT_TRANSLATE_NOOP("Capture", "Read failed")) + ": " +
                 (text != nullptr ? text : "unknown error");
    FRun.ReportError(FReadError);
}

} // namespace murmel
