#include "capture/InProcessCapture.h"

#include "capture/TranslateMark.h"

#include <memory>

namespace murmel {
namespace {

constexpr int kSnapLength = 262144; // whole frames, also GRO/TSO aggregates, as the helper's
// A frame reaches the reader within this time, and a read that waits sees a stop within it where
// pcap_breakloop cannot wake it.
constexpr int kReadTimeoutMs = 100;

// The entry points a capture in this process needs beyond a file's, by name; "" when all are bound.
std::string MissingLiveEntryPoint(const TPcapEntryPoints& pcap) {
#define MURMEL_CHECK(name)                                                                         \
    if (pcap.name == nullptr)                                                                      \
        return #name;
    MURMEL_CHECK(pcap_create)
    MURMEL_CHECK(pcap_set_snaplen)
    MURMEL_CHECK(pcap_set_promisc)
    MURMEL_CHECK(pcap_set_timeout)
    MURMEL_CHECK(pcap_set_buffer_size)
    MURMEL_CHECK(pcap_activate)
    MURMEL_CHECK(pcap_dispatch)
    MURMEL_CHECK(pcap_breakloop)
    MURMEL_CHECK(pcap_stats)
    MURMEL_CHECK(pcap_geterr)
    MURMEL_CHECK(pcap_statustostr)
    MURMEL_CHECK(pcap_compile)
    MURMEL_CHECK(pcap_setfilter)
    MURMEL_CHECK(pcap_freecode)
#undef MURMEL_CHECK
    return {};
}

} // namespace

bool OpenAdapterInProcess(const TPcapEntryPoints& pcap, const std::string& adapter,
                          bool promiscuous, int bufferMiB, TCaptureRun& run, std::string& error) {
    if (const std::string missing = MissingLiveEntryPoint(pcap); !missing.empty()) {
        error = "libpcap lacks " + missing;
        return false;
    }
    const std::string lead = QT_TRANSLATE_NOOP("Capture", "Cannot open adapter");
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    TPcapHandle handle(pcap.pcap_create(adapter.c_str(), errbuf));
    if (!handle) {
        error = lead + ": " + errbuf;
        return false;
    }
    pcap.pcap_set_snaplen(handle.get(), kSnapLength);
    pcap.pcap_set_promisc(handle.get(), promiscuous ? 1 : 0);
    pcap.pcap_set_timeout(handle.get(), kReadTimeoutMs);
    pcap.pcap_set_buffer_size(handle.get(), bufferMiB << 20);
    // A warning (no promiscuous mode, say) still captures, as the helper's does.
    const int status = pcap.pcap_activate(handle.get());
    if (status < 0) {
        std::string reason = pcap.pcap_statustostr(status);
        const char* detail = pcap.pcap_geterr(handle.get());
        if (detail != nullptr && *detail != '\0' && reason != detail)
            reason += std::string(" (") + detail + ")";
        error = lead + ": " + reason;
        return false;
    }
    run.Handle = std::move(handle);
    run.LiveFilter = std::make_shared<TKernelFilterBox>();
    return true;
}

} // namespace murmel
