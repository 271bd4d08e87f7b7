#pragma once
// The capture thread of TMonitorPcap and what one capture needs (its run). Internal to the capture
// library.
#include "capture/CaptureCounters.h"
#include "capture/CaptureEvents.h"
#include "capture/CaptureHelper.h"
#include "capture/PacketDriver.h"
#include "capture/StreamCookie.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace murmel {

class TMonitorPcap;

// Closes a libpcap handle through the bound entry point.
struct TPcapCloser {
    void operator()(pcap_t* handle) const;
};
using TPcapHandle = std::unique_ptr<pcap_t, TPcapCloser>;

// Closes a file descriptor.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    int Get() const { return FFd; }

private:
    int FFd = -1;
};

struct TFileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// An eventfd that wakes the capture's waits, never on descriptor 0, 1 or 2 (when the program was
// started with one of them closed, that number must stay free for what it stands for). Throws
// std::system_error when none can be made.
TFileDescriptor MakeWakeFd();

// A kernel filter asked for from any thread, for a live capture in this process (no helper): the
// capture thread applies the latest between two reads, never inside one.
class TKernelFilterBox {
public:
    void Post(std::string expression) {
        std::lock_guard lock(FMutex);
        FPending = std::move(expression);
    }
    std::optional<std::string> Take() {
        std::lock_guard lock(FMutex);
        return std::exchange(FPending, std::nullopt);
    }

private:
    std::mutex FMutex;
    std::optional<std::string> FPending;
};

// Everything one capture reads, fixed at its start.
struct TCaptureRun {
    // A capture file's read buffer: declared before Handle, so that it outlives the stream that
    // closing the handle flushes and closes.
    std::unique_ptr<char[]> FileBuffer;
    TPcapHandle Handle;
    // A stream whose header is read on the capture thread (a FIFO or a pipe, which may be silent
    // for any time); Handle is opened from it there.
    std::unique_ptr<std::FILE, TFileCloser> PendingStream;
    // A regular capture file's stream under Handle, for the share read; else null.
    std::FILE* FileStream = nullptr;
    // The waiting stream under Handle or PendingStream (helper output, FIFO, pipe), else null.
    TStreamCookie* Stream = nullptr;
    std::shared_ptr<TCaptureHelper> Helper; // live only
    // A live capture of Handle in this process (no helper, Windows): its kernel filter; else null.
    std::shared_ptr<TKernelFilterBox> LiveFilter;
    TFileDescriptor WakeFd;
    std::string Source; // the file or adapter, for messages
    bool FromFile = false;
    int LinkType = -1;
    std::atomic<int>* LinkTypeOut = nullptr; // the owner's, told the link type once it is known
    std::array<std::uint8_t, 6> OwnMac{};
    double TzOffsetDays = 0;
    std::optional<TLanNetwork> Lan;
    TCaptureCounters* Counters = nullptr;         // the owner's; outlives the thread
    const TDeliveryFilters* Filters = nullptr;    // the owner's; outlives the thread
    std::function<void(std::string)> ReportError; // any thread: sets the owner's LastError
    std::function<void(std::uint64_t)> Ended;     // the thread's last act, with Generation
    TPacketEvent OnPacketEvent;
    TCaptureNotify OnCaptureEnd;
    TCaptureNotify OnBatchEnd;
    std::uint64_t Generation = 0;
};

// Runs one capture on its own thread from construction on. The destructor asks it to end, joins
// it and closes the adapter. Owner thread, except where said.
class TPcapThread {
public:
    // Throws std::system_error when no thread or wake-up event can be made.
    TPcapThread(TMonitorPcap& owner, TCaptureRun run);
    ~TPcapThread();
    TPcapThread(const TPcapThread&) = delete;
    TPcapThread& operator=(const TPcapThread&) = delete;

    // Any thread: the reads stop at the next frame or within the current wait.
    void RequestTermination();
    // Any thread: waits up to timeoutMs for the thread's end; true when it has ended.
    bool WaitForEnd(int timeoutMs);
    bool Ended() const;
    std::uint64_t Generation() const { return FRun.Generation; }
    TMonitorPcap& Owner() const { return FOwner; }
    int LinkType() const { return FLinkType.load(); }
    const TCaptureNotify& OnCaptureEnd() const { return FRun.OnCaptureEnd; }

    // The capture thread that is running the calling code, or null on any other thread.
    static TPcapThread* Current();

private:
    void Execute();
    bool OpenPendingStream();
    void PrepareStream();
    void ReadFrames();
    void ReadDispatched();
    void ReadFrameByFrame();
    void ReadLive();
    void SetLiveFilter(const std::string& expression);
    void ReadKernelCounters();
    void EndHelper(bool readFailed, bool eventFailed);
    void BatchEnded();
    // pcap_dispatch and pcap_breakloop are bound: frames come through a callback in batches.
    // Otherwise they are read one by one with pcap_next_ex.
    bool CanDispatch() const;
    int Dispatch(); // rethrows a failure of the packet event once libpcap has returned
    static void DispatchedFrame(u_char* user, const pcap_pkthdr* header, const u_char* data);
    void OnDispatchedFrame(const pcap_pkthdr& header, const u_char* data);
    void Deliver(const pcap_pkthdr& header, const u_char* data);
    void CountTraffic();
    void NoteFileProgress();
    bool PassesFilters();
    void NoteReadError();

    TMonitorPcap& FOwner;
    TCaptureRun FRun;
    const TPcapEntryPoints& FPcap;
    TCaptureCounters& FCounters;
    std::atomic<bool> FTerminate{false};
    std::atomic<int> FLinkType{-1};
    bool FLinkMapped = false;
    TPacketInfo FRecord; // reused for every frame: no allocation per frame
    std::uint32_t FProgressTick = 0;
    // Thrown by the packet event inside pcap_dispatch, or by OnBatchEnd inside a read.
    std::exception_ptr FPendingFailure;
    std::string FReadError; // the last failed read's reason, capture thread

    mutable std::mutex FEndMutex;
    std::condition_variable FEndSignal;
    bool FEnded = false;

    std::thread FThread; // last: starts when everything above exists
};

} // namespace murmel
