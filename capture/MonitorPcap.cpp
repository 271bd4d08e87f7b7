#include "capture/MonitorPcap.h"

#include "capture/Adapters.h"
#include "capture/PacketDriver.h"
#include "capture/PcapThread.h"

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

namespace murmel {
namespace {

constexpr int kSnapLength = 262144; // whole frames, also GRO/TSO aggregates and loopback's 64 KiB
constexpr int kReadTimeoutMs = 100;
constexpr int kKernelBufferBytes = 4 << 20; // room for bursts while the packet path is busy
constexpr std::size_t kFileBufferBytes =
    64 << 10; // a capture file's read buffer (256 KiB made the kernel's copy slower)

double LocalTimeOffsetDays() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

std::optional<TLanNetwork> ParseLanNetwork(const std::string& address, const std::string& mask) {
    TLanNetwork network;
    if (inet_pton(AF_INET, address.c_str(), &network.Address) != 1 ||
        inet_pton(AF_INET, mask.c_str(), &network.Mask) != 1)
        return std::nullopt;
    return network;
}

// The entry points every capture needs, by name; "" when all are bound.
std::string MissingReadEntryPoint(const TPcapEntryPoints& pcap) {
    if (pcap.pcap_next_ex == nullptr)
        return "pcap_next_ex";
    if (pcap.pcap_close == nullptr)
        return "pcap_close";
    if (pcap.pcap_datalink == nullptr)
        return "pcap_datalink";
    return {};
}

std::string ActivationError(const TPcapEntryPoints& pcap, pcap_t* handle, int status) {
    std::string text = "Cannot open adapter: ";
    text +=
        pcap.pcap_statustostr != nullptr ? pcap.pcap_statustostr(status) : std::to_string(status);
    const char* detail = pcap.pcap_geterr != nullptr ? pcap.pcap_geterr(handle) : nullptr;
    if (detail != nullptr && *detail != '\0')
        text += std::string(" (") + detail + ")";
    return text;
}

// Opens an adapter with the capture's settings: whole frames, 100 ms read time-out, a large kernel
// buffer. Sets error and returns null on failure.
TPcapHandle OpenAdapter(const TPcapEntryPoints& pcap, const std::string& name, bool promiscuous,
                        std::string& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (pcap.pcap_create != nullptr && pcap.pcap_activate != nullptr) {
        TPcapHandle handle(pcap.pcap_create(name.c_str(), errbuf));
        if (!handle) {
            error = std::string("Cannot open adapter: ") + errbuf;
            return nullptr;
        }
        if (pcap.pcap_set_snaplen != nullptr)
            pcap.pcap_set_snaplen(handle.get(), kSnapLength);
        if (pcap.pcap_set_promisc != nullptr)
            pcap.pcap_set_promisc(handle.get(), promiscuous ? 1 : 0);
        if (pcap.pcap_set_timeout != nullptr)
            pcap.pcap_set_timeout(handle.get(), kReadTimeoutMs);
        if (pcap.pcap_set_buffer_size != nullptr)
            pcap.pcap_set_buffer_size(handle.get(), kKernelBufferBytes);
        const int status = pcap.pcap_activate(handle.get());
        if (status < 0) {
            error = ActivationError(pcap, handle.get(), status);
            return nullptr;
        }
        return handle;
    }
    if (pcap.pcap_open_live == nullptr) {
        error = "libpcap lacks pcap_create and pcap_open_live";
        return nullptr;
    }
    TPcapHandle handle(pcap.pcap_open_live(name.c_str(), kSnapLength, promiscuous ? 1 : 0,
                                           kReadTimeoutMs, errbuf));
    if (!handle)
        error = std::string("Cannot open adapter: ") + errbuf;
    return handle;
}

// A live read must never block: Stop has to be able to end an idle capture at once, and libpcap
// on Linux can sit in a blocking read far beyond its time-out while no frame arrives.
bool MakeNonBlocking(const TPcapEntryPoints& pcap, pcap_t* handle, int& selectableFd,
                     std::string& error) {
    if (pcap.pcap_setnonblock == nullptr || pcap.pcap_get_selectable_fd == nullptr) {
        error = "libpcap lacks pcap_setnonblock or pcap_get_selectable_fd";
        return false;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (pcap.pcap_setnonblock(handle, 1, errbuf) != 0) {
        error = std::string("Cannot make the adapter non-blocking: ") + errbuf;
        return false;
    }
    selectableFd = pcap.pcap_get_selectable_fd(handle);
    if (selectableFd < 0) {
        error = "The adapter offers no descriptor to wait on";
        return false;
    }
    return true;
}

// libpcap reads a file it opens itself through a stdio stream with the file system's block size
// as its buffer: one read call per 4 KiB, which costs as much as the whole packet path on short
// frames. Opened here with a large buffer instead; null when that is not possible (no
// pcap_fopen_offline, "-" for the standard input, or any failure), and pcap_open_offline then
// opens the file as before and words its error.
TPcapHandle OpenCaptureFileBuffered(const TPcapEntryPoints& pcap, const std::string& path,
                                    std::unique_ptr<char[]>& buffer) {
    if (pcap.pcap_fopen_offline == nullptr || path == "-")
        return nullptr;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        return nullptr;
    auto block = std::make_unique<char[]>(kFileBufferBytes);
    if (std::setvbuf(stream, block.get(), _IOFBF, kFileBufferBytes) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    TPcapHandle handle(pcap.pcap_fopen_offline(stream, errbuf));
    if (!handle) {
        std::fclose(stream);
        return nullptr;
    }
    buffer = std::move(block);
    return handle;
}

} // namespace

TMonitorPcap::TMonitorPcap(TUiPost postToUiThread) : FPost(std::move(postToUiThread)) {
    std::string error;
    if (auto adapters = ListCaptureAdapters(error)) {
        for (TAdapterEntry& adapter : *adapters) {
            FAdapterNameList.push_back(std::move(adapter.Name));
            FAdapterDescList.push_back(std::move(adapter.Description));
        }
    } else {
        FLastError = error;
    }
    if (!FAdapterNameList.empty())
        FMonAdapter = FAdapterNameList.front();
}

TMonitorPcap::~TMonitorPcap() {
    StopCapture();
    // Posted notifications that run from now on find their token expired.
    FLifeToken.reset();
}

std::string TMonitorPcap::LastError() const {
    std::lock_guard lock(FErrorMutex);
    return FLastError;
}

void TMonitorPcap::SetLastError(std::string text) {
    std::lock_guard lock(FErrorMutex);
    FLastError = std::move(text);
}

std::string TMonitorPcap::DriverVersion() const {
    utsname system{};
    if (uname(&system) != 0)
        return "Linux";
    return std::string(system.sysname) + " " + system.release;
}

std::string TMonitorPcap::PacketVersion() const {
    if (!LoadPacketDriver() || PacketDriver()->pcap_lib_version == nullptr)
        return {};
    const char* version = PacketDriver()->pcap_lib_version();
    return version != nullptr ? version : "";
}

TCaptureStats TMonitorPcap::Stats() const {
    TCaptureStats stats;
    stats.KernelReceived = FKernelReceived.load(std::memory_order_relaxed);
    stats.KernelDropped = FKernelDropped.load(std::memory_order_relaxed);
    stats.InterfaceDropped = FInterfaceDropped.load(std::memory_order_relaxed);
    stats.FramesRead = FFramesRead.load(std::memory_order_relaxed);
    stats.FramesDelivered = FFramesDelivered.load(std::memory_order_relaxed);
    stats.FramesUnmapped = FFramesUnmapped.load(std::memory_order_relaxed);
    stats.ReadErrors = FReadErrors.load(std::memory_order_relaxed);
    return stats;
}

int TMonitorPcap::LinkType() const {
    return FThread ? FThread->LinkType() : -1;
}

void TMonitorPcap::ResetCounters() {
    for (std::atomic<std::uint64_t>* counter :
         {&FTotRecvBytes, &FTotSendBytes, &FTotRecvPackets, &FTotSendPackets, &FKernelReceived,
          &FKernelDropped, &FInterfaceDropped, &FFramesRead, &FFramesDelivered, &FFramesUnmapped,
          &FReadErrors})
        counter->store(0, std::memory_order_relaxed);
}

bool TMonitorPcap::OnOwnCaptureThread() const {
    const TPcapThread* current = TPcapThread::Current();
    return current != nullptr && &current->Owner() == this;
}

bool TMonitorPcap::StartCapture() {
    if (OnOwnCaptureThread()) {
        SetLastError("StartCapture is not possible on a capture thread");
        return false;
    }
    if (FThread) {
        if (!FThread->Ended()) {
            SetLastError("A capture runs already");
            return false;
        }
        FThread.reset(); // ended on its own and not stopped yet
    }
    const bool fromFile = !FCaptureFile.empty();
    if (!fromFile && (FAdapterNameList.empty() || FMonAdapter.empty())) {
        SetLastError("No adapter to capture on");
        return false;
    }
    if (!LoadPacketDriver()) {
        SetLastError(kCannotLoadDriver);
        return false;
    }
    const TPcapEntryPoints& pcap = *PacketDriver();
    if (const std::string missing = MissingReadEntryPoint(pcap); !missing.empty()) {
        SetLastError("libpcap lacks " + missing);
        return false;
    }

    TCaptureSession session;
    session.FromFile = fromFile;
    std::string error;
    if (fromFile) {
        if (pcap.pcap_open_offline == nullptr) {
            SetLastError("libpcap lacks pcap_open_offline");
            return false;
        }
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        session.Handle = OpenCaptureFileBuffered(pcap, FCaptureFile, session.FileBuffer);
        if (!session.Handle)
            session.Handle.reset(pcap.pcap_open_offline(FCaptureFile.c_str(), errbuf));
        if (!session.Handle) {
            SetLastError(std::string("Cannot open capture file: ") + errbuf);
            return false;
        }
    } else {
        session.Handle = OpenAdapter(pcap, FMonAdapter, FPromiscuous, error);
        if (!session.Handle ||
            !MakeNonBlocking(pcap, session.Handle.get(), session.SelectableFd, error)) {
            SetLastError(error);
            return false;
        }
        session.OwnMac = ReadHardwareAddress(FMonAdapter).value_or(std::array<std::uint8_t, 6>{});
    }
    session.LinkType = pcap.pcap_datalink(session.Handle.get());
    session.TzOffsetDays = LocalTimeOffsetDays();
    session.Lan = ParseLanNetwork(FAddr, FAddrMask);
    session.OnPacketEvent = OnPacketEvent;
    session.OnCaptureEnd = OnCaptureEnd;
    session.Generation = FGeneration.fetch_add(1) + 1;

    // LastError tells about this capture from now on: a file's read error must not be confused
    // with an earlier refusal.
    SetLastError({});
    ResetCounters();
    FConnected.store(true);
    try {
        FThread = std::make_unique<TPcapThread>(*this, std::move(session));
    } catch (const std::exception& failure) {
        FConnected.store(false);
        SetLastError(std::string("Cannot start the capture thread: ") + failure.what());
        return false;
    }
    return true;
}

void TMonitorPcap::StopCapture() {
    if (OnOwnCaptureThread()) {
        // Inside the packet event: the thread cannot wait for itself. It ends after this frame.
        TPcapThread::Current()->RequestTermination();
        return;
    }
    FConnected.store(false);
    FGeneration.fetch_add(1); // whatever end notification is still queued is stale from now on
    FThread.reset();          // asks the thread to end, joins it, closes the adapter
}

bool TMonitorPcap::WaitForEnd(int timeoutMs) {
    if (!FThread)
        return true;
    if (OnOwnCaptureThread() || !FThread->WaitForEnd(timeoutMs))
        return false;
    if (!FPost)
        FThread.reset();
    return true;
}

void TMonitorPcap::CaptureThreadEnded(std::uint64_t generation) {
    if (!FPost) {
        EndOnCaptureThread(generation);
        return;
    }
    std::weak_ptr<int> alive = FLifeToken;
    FPost([this, alive, generation] {
        if (alive.lock())
            HandleCaptureEnd(generation);
    });
}

void TMonitorPcap::EndOnCaptureThread(std::uint64_t generation) {
    if (FGeneration.load() != generation)
        return; // ended by StopCapture or superseded: nothing to report
    FConnected.store(false);
    if (const auto& onEnd = TPcapThread::Current()->OnCaptureEnd()) {
        try {
            onEnd(this);
        } catch (...) {
            // Nothing may escape a thread's function; the end shows in Connected anyway.
        }
    }
}

void TMonitorPcap::HandleCaptureEnd(std::uint64_t generation) {
    if (OnOwnCaptureThread()) {
        // A poster that ran the call at once, on the capture thread: behave as without a poster.
        EndOnCaptureThread(generation);
        return;
    }
    if (!FThread || FThread->Generation() != generation || FGeneration.load() != generation)
        return;
    FConnected.store(false);
    auto onEnd = FThread->OnCaptureEnd();
    FThread.reset(); // joins the ending thread and closes the adapter
    if (onEnd)
        onEnd(this);
}

} // namespace murmel
