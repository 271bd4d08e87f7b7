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
//
// Live frames come from the capture helper (murmel-capture), a small program that alone holds the
// capture right: StartCapture starts it on MonAdapter and reads its output, a pcap stream, the way
// a capture file is read. A helper that is missing, cannot open the adapter, or ends on its own
// (the adapter vanished) ends the capture with its message in LastError. Where there is no helper
// (Windows, whose packet driver decides who may capture) the adapter is opened in this process and
// read by the capture thread; a refusal of the driver is the failed StartCapture's LastError.
#include "capture/CaptureCounters.h"
#include "capture/CaptureEvents.h"
#include "core/PacketInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmel {

class TCaptureHelper;
class TKernelFilterBox;
class TPcapThread;

class TMonitorPcap {
public:
    // Loads the driver library when needed and lists the adapters (empty lists when that fails).
    explicit TMonitorPcap(TUiPost postToUiThread = {});
    // Stops a running capture first.
    ~TMonitorPcap();
    TMonitorPcap(const TMonitorPcap&) = delete;
    TMonitorPcap& operator=(const TMonitorPcap&) = delete;

    // Device names and readable descriptions, same order and count, listed at construction and
    // by RefreshAdapters.
    const std::vector<std::string>& AdapterNameList() const { return FAdapterNameList; }
    const std::vector<std::string>& AdapterDescList() const { return FAdapterDescList; }
    // How many of libpcap's other sources (not network adapters) the lists leave out.
    std::size_t AdaptersLeftOut() const { return FAdaptersLeftOut; }
    // Lists the adapters anew (adapters come and go, addresses and states change); a running
    // capture goes on on its adapter. MonAdapter stays as it is, also when it is no longer listed
    // (a Start then says the adapter cannot be opened). False, the lists unchanged, when listing
    // fails; LastError then says why, unless a capture runs: its LastError is the capture's.
    bool RefreshAdapters();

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

    // Read by a live StartCapture: the kernel buffer of the capture in MiB (1 to 256), room for
    // bursts while the packet path is busy.
    void SetKernelBufferMiB(int mib) { FKernelBufferMiB = mib; }

    // Read by a live StartCapture: the capture helper to run; "" (the default) finds it beside
    // the program or in the install's libexec/murmel folder.
    const std::string& CaptureHelper() const { return FCaptureHelper; }
    void SetCaptureHelper(std::string path) { FCaptureHelper = std::move(path); }

    // Any thread, also the capture thread inside OnPacketEvent. Asks the live capture's helper
    // (or, without one, the capture thread between two reads) to let the kernel pass only frames
    // that match expression (libpcap's filter syntax, compiled for the adapter's link type); ""
    // removes the filter. Every StartCapture begins without one. The change applies a moment
    // later; Stats().FilterUpdates counts those applied and FilterRejections those refused (a bad
    // expression does not end the capture). False, and nothing sent, when no live capture runs (a
    // capture file ignores it) or the expression is longer than 2 KiB or not printable ASCII.
    bool SetKernelFilter(std::string expression);

    // Delivery filters, any thread, read by the capture thread for every frame. IgnoreData: the
    // record keeps PayloadLen but gets no Payload. IgnoreNonIP: only IPv4 frames are delivered.
    // IgnoreLAN: IPv4 frames whose source and destination both lie in the network Addr/AddrMask
    // (dotted quads, read by StartCapture; no filter when either does not parse) are not delivered.
    bool IgnoreData() const { return FFilters.IgnoreData.load(); }
    void SetIgnoreData(bool on) { FFilters.IgnoreData.store(on); }
    bool IgnoreNonIP() const { return FFilters.IgnoreNonIP.load(); }
    void SetIgnoreNonIP(bool on) { FFilters.IgnoreNonIP.store(on); }
    bool IgnoreLAN() const { return FFilters.IgnoreLAN.load(); }
    void SetIgnoreLAN(bool on) { FFilters.IgnoreLAN.store(on); }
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
    std::uint64_t TotRecvBytes() const {
        return FCounters.TotRecvBytes.load(std::memory_order_relaxed);
    }
    std::uint64_t TotSendBytes() const {
        return FCounters.TotSendBytes.load(std::memory_order_relaxed);
    }
    std::uint64_t TotRecvPackets() const {
        return FCounters.TotRecvPackets.load(std::memory_order_relaxed);
    }
    std::uint64_t TotSendPackets() const {
        return FCounters.TotSendPackets.load(std::memory_order_relaxed);
    }
    // Any thread. The kernel figures come from the capture helper about every second and when it
    // ends.
    TCaptureStats Stats() const;
    // The open capture's link type (DLT_ value), -1 when none is open.
    int LinkType() const;

    // Both are taken by StartCapture: a change during a capture applies from the next one.
    // OnPacketEvent runs on the capture thread; OnCaptureEnd as described at the top.
    TPacketEvent OnPacketEvent;
    TCaptureNotify OnCaptureEnd;
    // Taken by StartCapture too. Runs on the capture thread each time the frames that were waiting
    // have been delivered, before the thread waits for more (and once at the end of a file): the
    // moment to flush output that was buffered frame by frame.
    TCaptureNotify OnBatchEnd;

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
    // True on this component's own capture thread (inside its OnPacketEvent or OnCaptureEnd).
    bool OnOwnCaptureThread() const;
    // Replaces both lists; false (lists unchanged, error set) when listing fails.
    bool ListAdapters(std::string& error);
    void SetLastError(std::string text);
    void ForgetHelper();
    void CaptureThreadEnded(std::uint64_t generation); // capture thread, its last act
    void EndOnCaptureThread(std::uint64_t generation);
    void HandleCaptureEnd(std::uint64_t generation); // owner thread, through the poster

    TUiPost FPost;
    std::vector<std::string> FAdapterNameList;
    std::vector<std::string> FAdapterDescList;
    std::size_t FAdaptersLeftOut = 0;
    std::string FMonAdapter;
    std::string FCaptureFile;
    std::string FAddr;
    std::string FAddrMask;
    std::string FCaptureHelper;
    bool FPromiscuous = false;
    int FKernelBufferMiB = 32;

    TDeliveryFilters FFilters;
    std::atomic<bool> FConnected{false};
    // The capture's link type, written by StartCapture and by the capture thread once a stream's
    // header is read; -1 while no capture is open.
    std::atomic<int> FLinkType{-1};

    mutable std::mutex FErrorMutex;
    std::string FLastError;

    TCaptureCounters FCounters;

    // The running live capture's helper, or its filter in this process where there is no helper,
    // for SetKernelFilter from any thread.
    mutable std::mutex FHelperMutex;
    std::shared_ptr<TCaptureHelper> FHelper;
    std::shared_ptr<TKernelFilterBox> FLiveFilter;

    // Bumped by every StartCapture and StopCapture; an end notification of another generation is
    // stale and does nothing.
    std::atomic<std::uint64_t> FGeneration{0};
    std::unique_ptr<TPcapThread> FThread;
    // Posted notifications hold a weak reference: once the component is gone they do nothing.
    std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

} // namespace murmel
