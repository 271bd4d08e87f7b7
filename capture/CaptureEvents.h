#pragma once
// What the capture component and its capture thread both speak of: the events a capture raises
// and the delivery filters it applies. Apart from both, so that the thread needs no more of its
// owner than a declaration.
#include "core/PacketInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace murmel {

class TMonitorPcap;

// The record is the capture thread's own, reused for the next frame: it and its Payload are valid
// only during the call (a handler that keeps either must copy).
using TPacketEvent = std::function<void(TMonitorPcap* Sender, const TPacketInfo& PacketInfo)>;
// OnCaptureEnd and OnBatchEnd.
using TCaptureNotify = std::function<void(TMonitorPcap* Sender)>;
// Runs the function it is given later on the owner thread (a queued call).
using TUiPost = std::function<void(std::function<void()>)>;

// The delivery switches, any thread; read by the capture thread for every frame.
struct TDeliveryFilters {
    std::atomic<bool> IgnoreData{false};
    std::atomic<bool> IgnoreNonIP{false};
    std::atomic<bool> IgnoreLAN{false};
};

// An IPv4 network for the IgnoreLAN filter, in network byte order.
struct TLanNetwork {
    std::uint32_t Address = 0;
    std::uint32_t Mask = 0;
    bool Holds(std::uint32_t ip) const { return (ip & Mask) == (Address & Mask); }
};

} // namespace murmel
