// pcap-floor FILE...: reads each capture file with pcap_loop and a callback that only counts, then
// prints "FILE: N frames, B captured bytes". What any reader of the file pays at least.
#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>

namespace {

struct TCount {
    std::uint64_t Frames = 0;
    std::uint64_t Bytes = 0;
};

void CountFrame(u_char* user, const pcap_pkthdr* header, const u_char*) {
    auto* count = reinterpret_cast<TCount*>(user);
    ++count->Frames;
    count->Bytes += header->caplen;
}

bool ReadFile(const char* path) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(path, errbuf);
    if (handle == nullptr) {
        std::fprintf(stderr, "pcap-floor: %s: %s\n", path, errbuf);
        return false;
    }
    TCount count;
    const int result = pcap_loop(handle, -1, CountFrame, reinterpret_cast<u_char*>(&count));
    if (result == PCAP_ERROR)
        std::fprintf(stderr, "pcap-floor: %s: %s\n", path, pcap_geterr(handle));
    pcap_close(handle);
    std::printf("%s: %llu frames, %llu captured bytes\n", path,
                static_cast<unsigned long long>(count.Frames),
                static_cast<unsigned long long>(count.Bytes));
    return result != PCAP_ERROR;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pcap-floor FILE...\n", stderr);
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = ReadFile(argv[i]) && ok;
    return ok ? 0 : 1;
}
