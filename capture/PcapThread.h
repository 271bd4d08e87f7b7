#pragma once
// The capture thread of TMonitorPcap and what one capture needs. Internal to the capture library.
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace murmel {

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
    TFileDescriptor& operator=(TFileDescriptor&&) = delete;
    int Get() const { return FFd; }

private:
    int FFd = -1;
};

// An IPv4 network for the IgnoreLAN filter, in network byte order.
struct TLanNetwork {
    std::uint32_t Address = 0;
    std::uint32_t Mask = 0;
    bool Holds(std::uint32_t ip) const { return (ip & Mask) == (Address & Mask); }
};

// Everything one capture reads, fixed at its start.
struct TCaptureSession {
    // A capture file's read buffer: declared before Handle, so that it outlives the stream that
    // closing the handle flushes and closes.
    std::unique_ptr<char[]> FileBuffer;
    TPcapHandle Handle;
    bool FromFile = false;
    int LinkType = -1;
    int SelectableFd = -1; // live only
    std::array<std::uint8_t, 6> OwnMac{};
    double TzOffsetDays = 0;
    std::optional<TLanNetwork> Lan;
    TPacketEvent OnPacketEvent;
    std::function<void(TMonitorPcap*)> OnCaptureEnd;
    std::uint64_t Generation = 0;
};

// Runs one capture on its own thread from construction on. The destructor asks it to end, joins
// it and closes the adapter. Owner thread, except where said.
class TPcapThread {
public:
    // Throws std::system_error when no thread or wake-up event can be made.
    TPcapThread(TMonitorPcap& owner, TCaptureSession session);
    ~TPcapThread();
    TPcapThread(const TPcapThread&) = delete;
    TPcapThread& operator=(const TPcapThread&) = delete;

    // Any thread: the reads stop at the next frame or within the current wait.
    void RequestTermination();
    // Any thread: waits up to timeoutMs for the thread's end; true when it has ended.
    bool WaitForEnd(int timeoutMs);
    bool Ended() const;
    std::uint64_t Generation() const { return FSession.Generation; }
    TMonitorPcap& Owner() const { return FOwner; }
    int LinkType() const { return FSession.LinkType; }
    const std::function<void(TMonitorPcap*)>& OnCaptureEnd() const { return FSession.OnCaptureEnd; }

    // The capture thread that is running the calling code, or null on any other thread.
    static TPcapThread* Current();

private:
    void Execute();
    void ReadLive();
    int ReadLiveOnce();
    void ReadFile();
    void ReadFileDispatched();
    void ReadFileFrameByFrame();
    // pcap_dispatch and pcap_breakloop are bound: frames come through a callback in batches.
    // Otherwise they are read one by one with pcap_next_ex.
    bool CanDispatch() const;
    int Dispatch(); // rethrows a failure of the packet event once libpcap has returned
    static void DispatchedFrame(u_char* user, const pcap_pkthdr* header, const u_char* data);
    void OnDispatchedFrame(const pcap_pkthdr& header, const u_char* data);
    void CheckClockNowAndThen();
    void Deliver(const pcap_pkthdr& header, const u_char* data);
    void CountTraffic();
    bool PassesFilters();
    // Waits up to timeoutMs for frames or a wake-up; true when the adapter signalled something.
    bool WaitForFrames(int timeoutMs);
    void WaitForWakeUp(int timeoutMs);
    void RefreshKernelStats(bool force);
    void NoteReadError();

    TMonitorPcap& FOwner;
    TCaptureSession FSession;
    const TPcapEntryPoints& FPcap;
    TFileDescriptor FWakeFd;
    std::atomic<bool> FTerminate{false};
    bool FLinkMapped = false;
    TPacketInfo FRecord; // reused for every frame: no allocation per frame
    std::int64_t FLastStatsMs = 0;
    std::uint32_t FFramesSinceClockCheck = 0;
    std::exception_ptr FPendingFailure; // thrown by the packet event inside pcap_dispatch

    mutable std::mutex FEndMutex;
    std::condition_variable FEndSignal;
    bool FEnded = false;

    std::thread FThread; // last: starts when everything above exists
};

} // namespace murmel
