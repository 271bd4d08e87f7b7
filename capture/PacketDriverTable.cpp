// The driver's entry points, loaded once and kept for the process (PacketDriverLoad.h); the
// loading itself is the platform's (PacketDriver.cpp, PacketDriverWin.cpp).
#include "capture/PacketDriverLoad.h"

#include <atomic>
#include <mutex>

namespace murmel {
namespace {

std::mutex gLoadMutex;
std::atomic<const TPcapEntryPoints*> gEntryPoints{nullptr};
std::string gLibraryName; // written once under gLoadMutex before gEntryPoints is published

} // namespace

bool driver::LoadOnce(
    const std::function<std::unique_ptr<TPcapEntryPoints>(std::string& name)>& load) {
    if (gEntryPoints.load(std::memory_order_acquire) != nullptr)
        return true;
    std::lock_guard lock(gLoadMutex);
    if (gEntryPoints.load(std::memory_order_relaxed) != nullptr)
        return true;
    std::string name;
    std::unique_ptr<TPcapEntryPoints> table = load(name);
    if (!table)
        return false;
    gLibraryName = name;
    // Deliberately never freed, nor the library closed: both stay until the process ends.
    gEntryPoints.store(table.release(), std::memory_order_release);
    return true;
}

const TPcapEntryPoints* PacketDriver() {
    return gEntryPoints.load(std::memory_order_acquire);
}

std::string PacketDriverLibraryName() {
    if (PacketDriver() == nullptr)
        return {};
    std::lock_guard lock(gLoadMutex);
    return gLibraryName;
}

} // namespace murmel
