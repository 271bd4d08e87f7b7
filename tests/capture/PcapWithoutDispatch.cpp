// A stand-in for libpcap that offers only what reading capture files frame by frame needs, and
// lacks pcap_dispatch, pcap_breakloop and pcap_fopen_offline: the capture component must fall
// back to pcap_next_ex and pcap_open_offline. Each entry point forwards to the real library,
// loaded on first use. Deliberately not linked against libpcap, so that a lookup in this library
// cannot find the missing names through its dependencies.
#include <pcap/pcap.h>

#include <dlfcn.h>

#include <initializer_list>

namespace {

void* OpenRealLibrary() {
    for (const char* name : {"libpcap.so.1", "libpcap.so.0.8", "libpcap.so"})
        if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return library;
    return nullptr;
}

void* RealLibrary() {
    static void* const library = OpenRealLibrary();
    return library;
}

// Never dlsym with a null handle: that would find this library's own forwarder.
template <typename Fn> Fn Real(const char* name) {
    void* library = RealLibrary();
    return library != nullptr ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

} // namespace

#define MURMEL_REAL(name) static const auto real = Real<decltype(&::name)>(#name)

extern "C" {

int pcap_findalldevs(pcap_if_t** list, char* errbuf) {
    MURMEL_REAL(pcap_findalldevs);
    return real(list, errbuf);
}
void pcap_freealldevs(pcap_if_t* list) {
    MURMEL_REAL(pcap_freealldevs);
    real(list);
}
pcap_t* pcap_open_offline(const char* path, char* errbuf) {
    MURMEL_REAL(pcap_open_offline);
    return real(path, errbuf);
}
void pcap_close(pcap_t* handle) {
    MURMEL_REAL(pcap_close);
    real(handle);
}
int pcap_next_ex(pcap_t* handle, pcap_pkthdr** header, const u_char** data) {
    MURMEL_REAL(pcap_next_ex);
    return real(handle, header, data);
}
int pcap_datalink(pcap_t* handle) {
    MURMEL_REAL(pcap_datalink);
    return real(handle);
}
char* pcap_geterr(pcap_t* handle) {
    MURMEL_REAL(pcap_geterr);
    return real(handle);
}
const char* pcap_lib_version(void) {
    MURMEL_REAL(pcap_lib_version);
    return real();
}

} // extern "C"
