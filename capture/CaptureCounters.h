#pragma once
// The counters of one capture. The capture component keeps one set, resets it at every start and
// hands it to the capture run, whose thread is its only writer while it runs; any thread may
// read it.
#include <atomic>
#include <cstdint>

namespace murmel {

// A snapshot of the counters of the current (or last) capture.
struct TCaptureStats {
    std::uint64_t KernelReceived = 0;   // frames the kernel passed to the capture
    std::uint64_t KernelDropped = 0;    // frames the kernel dropped for lack of buffer space
    std::uint64_t InterfaceDropped = 0; // frames the interface dropped, where the system knows
    std::uint64_t FramesRead = 0;       // frames read from libpcap
    std::uint64_t FramesDelivered = 0;  // OnPacketEvent calls that returned
    std::uint64_t FramesUnmapped = 0;   // frames skipped: their link type cannot be mapped
    std::uint64_t LaterFragments = 0;   // IP fragments after the first: no ports, no payload
    std::uint64_t ReadErrors = 0;       // failed reads (each the end of the capture)
    std::uint64_t FilterUpdates = 0;    // kernel filter changes the capture helper confirmed
    std::uint64_t FilterRejections = 0; // kernel filter changes it refused
    std::uint64_t FileBytes = 0;        // a regular capture file's size, 0 for any other source
    std::uint64_t FileBytesRead = 0;    // how far into it the reading is (now and then)
};

struct TCaptureCounters {
    std::atomic<std::uint64_t> TotRecvBytes{0};
    std::atomic<std::uint64_t> TotSendBytes{0};
    std::atomic<std::uint64_t> TotRecvPackets{0};
    std::atomic<std::uint64_t> TotSendPackets{0};
    std::atomic<std::uint64_t> KernelReceived{0};
    std::atomic<std::uint64_t> KernelDropped{0};
    std::atomic<std::uint64_t> InterfaceDropped{0};
    std::atomic<std::uint64_t> FramesRead{0};
    std::atomic<std::uint64_t> FramesDelivered{0};
    std::atomic<std::uint64_t> FramesUnmapped{0};
    std::atomic<std::uint64_t> LaterFragments{0};
    std::atomic<std::uint64_t> ReadErrors{0};
    std::atomic<std::uint64_t> FilterUpdates{0};
    std::atomic<std::uint64_t> FilterRejections{0};
    std::atomic<std::uint64_t> FileBytes{0};
    std::atomic<std::uint64_t> FileBytesRead{0};

    // The only writer bumps with a load and a store: no locked instruction per frame, and readers
    // on other threads still see whole values.
    static void Bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    void Reset() {
        for (std::atomic<std::uint64_t>* counter :
             {&TotRecvBytes, &TotSendBytes, &TotRecvPackets, &TotSendPackets, &KernelReceived,
              &KernelDropped, &InterfaceDropped, &FramesRead, &FramesDelivered, &FramesUnmapped,
              &LaterFragments, &ReadErrors, &FilterUpdates, &FilterRejections, &FileBytes,
              &FileBytesRead})
            counter->store(0, std::memory_order_relaxed);
    }

    TCaptureStats Snapshot() const {
        TCaptureStats stats;
        stats.KernelReceived = KernelReceived.load(std::memory_order_relaxed);
        stats.KernelDropped = KernelDropped.load(std::memory_order_relaxed);
        stats.InterfaceDropped = InterfaceDropped.load(std::memory_order_relaxed);
        stats.FramesRead = FramesRead.load(std::memory_order_relaxed);
        stats.FramesDelivered = FramesDelivered.load(std::memory_order_relaxed);
        stats.FramesUnmapped = FramesUnmapped.load(std::memory_order_relaxed);
        stats.LaterFragments = LaterFragments.load(std::memory_order_relaxed);
        stats.ReadErrors = ReadErrors.load(std::memory_order_relaxed);
        stats.FilterUpdates = FilterUpdates.load(std::memory_order_relaxed);
        stats.FilterRejections = FilterRejections.load(std::memory_order_relaxed);
        stats.FileBytes = FileBytes.load(std::memory_order_relaxed);
        stats.FileBytesRead = FileBytesRead.load(std::memory_order_relaxed);
        return stats;
    }
};

} // namespace murmel
