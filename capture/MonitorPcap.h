#pragma once
// TMonitorPcap: the capture component. It lists the capture adapters, opens one (or a capture
// file), and runs a capture thread (TPcapThread) that reads the frames, builds one TPacketInfo per
// frame (PacketBuilder.h) and calls OnPacketEvent with it, synchronously, one frame at a time.
//
// Threads
// - Owner thread: the thread that constructs the component (the UI thread in the viewer, the main
//   thread in the command-line tools). Every member is for the owner thread unless it says
//   "any thread". The component raises nothing from its operations: failures land in LastError.
// - Capture thread: one per capture, from StartCapture until StopCapture (or the end handling
//   below) has joined it. It calls OnPacketEvent once per delivered frame, in capture order, never
//   concurrently with itself; the next frame is read only when the handler has returned. The
//   record's Payload views the captured bytes and is valid only during that call.
// - End of a capture that was not stopped by StopCapture (end of a capture file, or an exception
//   thrown by OnPacketEvent, which ends the capture silently): with a poster, the end
//   notification is posted to the owner thread; it sets Connected false, joins the thread, closes
//   the adapter and then calls OnCaptureEnd. It carries the capture's generation, so a
//   notification that arrives after StopCapture or a newer StartCapture does nothing. Without a
//   poster the capture thread itself sets Connected false and calls OnCaptureEnd as its last act;
//   the adapter is closed by the next WaitForEnd, StopCapture, StartCapture or the destructor.
// The poster must run the function it is given later on the owner thread (a queued call); it is
// called from the capture thread. A notification that outlives the component does nothing.
#include "core/PacketInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmel {

class TMonitorPcap;
class TPcapThread;

// The record is the capture thread's own, reused for the next frame: it and its Payload are valid
// only during the call (a handler that keeps either must copy).
using TPacketEvent = std::function<void(TMonitorPcap* Sender, const TPacketInfo& PacketInfo)>;
using TUiPost = std::function<void(std::function<void()>)>;

// Counters of the current (or last) capture, for the command-line tools.
struct TCaptureStats {
    std::uint64_t KernelReceived = 0;   // frames the kernel passed to the capture (pcap_stats)
    std::uint64_t KernelDropped = 0;    // frames the kernel dropped for lack of buffer space
    std::uint64_t InterfaceDropped = 0; // frames the interface dropped, where the system knows
    std::uint64_t FramesRead = 0;       // frames read from libpcap
    std::uint64_t FramesDelivered = 0;  // OnPacketEvent calls that returned
    std::uint64_t FramesUnmapped = 0;   // frames skipped: their link type cannot be mapped
    std::uint64_t ReadErrors = 0;       // failed reads (each retried, or the end of a file)
};

class TMonitorPcap {
public:
    // Loads the driver library when needed and lists the adapters (empty lists when that fails).
    explicit TMonitorPcap(TUiPost postToUiThread = {});
    // Stops a running capture first.
    ~TMonitorPcap();
    TMonitorPcap(const TMonitorPcap&) = delete;
    TMonitorPcap& operator=(const TMonitorPcap&) = delete;

    // Device names and readable descriptions, same order and count, fixed at construction.
    const std::vector<std::string>& AdapterNameList() const { return FAdapterNameList; }
    const std::vector<std::string>& AdapterDescList() const { return FAdapterDescList; }

    // The device the next live StartCapture opens; the first adapter's name at construction.
    const std::string& MonAdapter() const { return FMonAdapter; }
    void SetMonAdapter(std::string name) { FMonAdapter = std::move(name); }

    // When set (not empty), StartCapture reads this capture file (pcap or pcapng) instead of
    // MonAdapter and the capture ends at the end of the file.
    const std::string& CaptureFile() const { return FCaptureFile; }
    void SetCaptureFile(std::string path) { FCaptureFile = std::move(path); }

    // Read by StartCapture. false: directed mode, frames for this host only.
    bool Promiscuous() const { return FPromiscuous; }
    void SetPromiscuous(bool on) { FPromiscuous = on; }

    // Delivery filters, any thread, read by the capture thread for every frame. IgnoreData: the
    // record keeps PayloadLen but gets no Payload. IgnoreNonIP: only IPv4 frames are delivered.
    // IgnoreLAN: IPv4 frames whose source and destination both lie in the network Addr/AddrMask
    // (dotted quads, read by StartCapture; no filter when either does not parse) are not delivered.
    bool IgnoreData() const { return FIgnoreData.load(); }
    void SetIgnoreData(bool on) { FIgnoreData.store(on); }
    bool IgnoreNonIP() const { return FIgnoreNonIP.load(); }
    void SetIgnoreNonIP(bool on) { FIgnoreNonIP.store(on); }
    bool IgnoreLAN() const { return FIgnoreLAN.load(); }
    void SetIgnoreLAN(bool on) { FIgnoreLAN.store(on); }
    const std::string& Addr() const { return FAddr; }
    void SetAddr(std::string address) { FAddr = std::move(address); }
    const std::string& AddrMask() const { return FAddrMask; }
    void SetAddrMask(std::string mask) { FAddrMask = std::move(mask); }

    // Any thread. True from a successful StartCapture until StopCapture or the end of the capture.
    bool Connected() const { return FConnected.load(); }
    // Any thread. The text of the last failure ("" when none). A successful StartCapture clears
    // it, so after a capture it tells how that capture ended (a file's read error, a failure
    // thrown by the packet event).
    std::string LastError() const;
    // The kernel's capture layer ("Linux 6.1.0-...") and the library ("libpcap version 1.10.3").
    std::string DriverVersion() const;
    std::string PacketVersion() const;

    // Any thread. Traffic of the current (or last) capture, reset by StartCapture: FrameLen sums
    // and frame counts, split by Outgoing (Send) and not (Recv).
    std::uint64_t TotRecvBytes() const { return FTotRecvBytes.load(std::memory_order_relaxed); }
    std::uint64_t TotSendBytes() const { return FTotSendBytes.load(std::memory_order_relaxed); }
    std::uint64_t TotRecvPackets() const { return FTotRecvPackets.load(std::memory_order_relaxed); }
    std::uint64_t TotSendPackets() const { return FTotSendPackets.load(std::memory_order_relaxed); }
    // Any thread. The kernel figures are refreshed by the capture thread about every 100 ms and
    // when it ends.
    TCaptureStats Stats() const;
    // The open capture's link type (DLT_ value), -1 when none is open.
    int LinkType() const;

    // Both are taken by StartCapture: a change during a capture applies from the next one.
    // OnPacketEvent runs on the capture thread; OnCaptureEnd as described at the top.
    TPacketEvent OnPacketEvent;
    std::function<void(TMonitorPcap* Sender)> OnCaptureEnd;

    // Opens MonAdapter (or CaptureFile) and starts the capture thread; true when it runs. Refused
    // (false, LastError set, nothing else changed) when a capture runs already, when no adapter is
    // listed or MonAdapter is empty (live), or when opening fails. A capture that has ended on its
    // own but was not stopped is cleaned up first.
    bool StartCapture();
    // Returns only after the capture thread has ended and the adapter is closed: no event comes
    // after it returns. Harmless when no capture runs. Called from inside OnPacketEvent (on the
    // capture thread) it only asks the capture to end and returns at once.
    void StopCapture();
    // Waits up to timeoutMs for the capture thread to end; true when it has ended (or none runs).
    // Without a poster it then also joins the thread and closes the adapter.
    bool WaitForEnd(int timeoutMs);

private:
    friend class TPcapThread;

    // True on this component's own capture thread (inside its OnPacketEvent or OnCaptureEnd).
    bool OnOwnCaptureThread() const;
    void SetLastError(std::string text);
    void ResetCounters();
    void CaptureThreadEnded(std::uint64_t generation); // capture thread, its last act
    void EndOnCaptureThread(std::uint64_t generation);
    void HandleCaptureEnd(std::uint64_t generation); // owner thread, through the poster

    TUiPost FPost;
    std::vector<std::string> FAdapterNameList;
    std::vector<std::string> FAdapterDescList;
    std::string FMonAdapter;
    std::string FCaptureFile;
    std::string FAddr;
    std::string FAddrMask;
    bool FPromiscuous = false;

    std::atomic<bool> FIgnoreData{false};
    std::atomic<bool> FIgnoreNonIP{false};
    std::atomic<bool> FIgnoreLAN{false};
    std::atomic<bool> FConnected{false};

    mutable std::mutex FErrorMutex;
    std::string FLastError;

    std::atomic<std::uint64_t> FTotRecvBytes{0};
    std::atomic<std::uint64_t> FTotSendBytes{0};
    std::atomic<std::uint64_t> FTotRecvPackets{0};
    std::atomic<std::uint64_t> FTotSendPackets{0};
    std::atomic<std::uint64_t> FKernelReceived{0};
    std::atomic<std::uint64_t> FKernelDropped{0};
    std::atomic<std::uint64_t> FInterfaceDropped{0};
    std::atomic<std::uint64_t> FFramesRead{0};
    std::atomic<std::uint64_t> FFramesDelivered{0};
    std::atomic<std::uint64_t> FFramesUnmapped{0};
    std::atomic<std::uint64_t> FReadErrors{0};

    // Bumped by every StartCapture and StopCapture; an end notification of another generation is
    // stale and does nothing.
    std::atomic<std::uint64_t> FGeneration{0};
    std::unique_ptr<TPcapThread> FThread;
    // Posted notifications hold a weak reference: once the component is gone they do nothing.
    std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

} // namespace murmel
