// The packet path over frames held in memory (record builder -> lock-on, stream reassembler,
// chat decoder -> a sink that discards), timed with the steady clock alone: no Google Benchmark
// and no linked libpcap, so the same source builds for Linux and for Windows, and the two builds
// can be set side by side on the same file (bench/windows-packetpath.sh).
//
//   bench-path-memory FILE [PASSES]
//
// The file is read once through the capture library the programs load (libpcap on Linux, the
// driver's wpcap.dll on Windows); reading is not timed. Then PASSES passes (default 5), each with
// a fresh path that searches for the marker again. Prints one line:
//   path_in_memory frames N bytes B lines L locked 0|1 median_s S fastest_s S frames_per_s F
// Exit status 1 when the file cannot be read.
#include "capture/PacketBuilder.h"
#include "capture/PacketDriver.h"
#include "chat/ChatPipeline.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;

class TDiscardSink : public TLineSink {
public:
    int AddLine(std::span<const TColor>, std::span<const std::string_view> Texts) override {
        for (std::string_view text : Texts)
            FBytes += text.size();
        return static_cast<int>(FLines++);
    }
    std::uint64_t Lines() const { return FLines; }

private:
    std::uint64_t FLines = 0;
    std::uint64_t FBytes = 0;
};

struct TFrame {
    std::size_t Offset;
    std::uint32_t CapLen;
    std::uint32_t WireLen;
    timeval Ts;
};

struct TFrames {
    int LinkType = 0;
    std::vector<std::uint8_t> Bytes;
    std::vector<TFrame> Frames;
};

bool ReadFrames(const char* path, TFrames& frames, std::string& error) {
    if (!LoadPacketDriver()) {
        error = "cannot load the capture library";
        return false;
    }
    const TPcapEntryPoints& pcap = *PacketDriver();
    if (!pcap.pcap_open_offline || !pcap.pcap_next_ex || !pcap.pcap_datalink || !pcap.pcap_close) {
        error = "the capture library cannot read files";
        return false;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap.pcap_open_offline(path, errbuf);
    if (!handle) {
        error = errbuf;
        return false;
    }
    frames.LinkType = pcap.pcap_datalink(handle);
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int result = 0;
    while ((result = pcap.pcap_next_ex(handle, &header, &data)) == 1) {
        frames.Frames.push_back({frames.Bytes.size(), header->caplen, header->len, header->ts});
        frames.Bytes.insert(frames.Bytes.end(), data, data + header->caplen);
    }
    if (result != PCAP_ERROR_BREAK)
        error = std::string(path) + ": read error";
    pcap.pcap_close(handle);
    return result == PCAP_ERROR_BREAK;
}

// One pass: a fresh path, as the viewer and murmel-dump build it for a capture.
bool Pass(const TFrames& frames, TDiscardSink& sink) {
    TChatPipeline pipeline(TCodePage::System(), sink);
    const std::array<std::uint8_t, 6> ownMac{};
    TPacketInfo record;
    const std::uint8_t* base = frames.Bytes.data();
    for (const TFrame& frame : frames.Frames)
        if (BuildPacketInfo(frames.LinkType, base + frame.Offset, frame.CapLen, frame.WireLen,
                            frame.Ts, 0.0, ownMac, record))
            pipeline.MonitorPacketEvent(record);
    pipeline.Finish();
    return pipeline.LockOn().PortLocked.load();
}

} // namespace

int main(int argc, char** argv) {
    int passes = 5;
    if (argc == 3) {
        const std::string_view text = argv[2];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), passes);
        if (ec != std::errc() || end != text.data() + text.size() || passes < 1)
            argc = 0;
    }
    if (argc != 2 && argc != 3) {
        std::fputs("Usage: bench-path-memory FILE [PASSES]\n", stderr);
        return 2;
    }
    TFrames frames;
    std::string error;
    if (!ReadFrames(argv[1], frames, error)) {
        std::fprintf(stderr, "bench-path-memory: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> seconds;
    bool locked = false;
    std::uint64_t lines = 0;
    for (int i = 0; i < passes; ++i) {
        TDiscardSink sink;
        const auto start = std::chrono::steady_clock::now();
        locked = Pass(frames, sink);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        lines = sink.Lines();
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("path_in_memory frames %zu bytes %zu lines %llu locked %d median_s %.6f "
                "fastest_s %.6f frames_per_s %.0f\n",
                frames.Frames.size(), frames.Bytes.size(), static_cast<unsigned long long>(lines),
                locked ? 1 : 0, median, seconds.front(),
                median > 0 ? static_cast<double>(frames.Frames.size()) / median : 0.0);
    return 0;
}
