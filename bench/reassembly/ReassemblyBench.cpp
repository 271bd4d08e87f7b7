// The stream reassembler alone, in the cases where what a segment costs depends on what is held:
// many flows, each holding thousands of one-byte segments behind a gap that is filled at last,
// against one such flow and against in-order delivery. Prints the seconds of each case for a
// given number of frames (the median of the runs) and the cost per frame.
//
//   bench-reassembly [FRAMES [RUNS]]     default 1000000 frames, 5 runs
#include "chat/StreamReassembler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace murmel;

class TCountingTarget : public TStreamLineTarget {
public:
    void StreamLine(std::string_view line, std::int64_t, std::uint16_t) override {
        Bytes += line.size() + 1;
    }
    std::uint64_t Bytes = 0;
};

TFlowKey FlowKey(unsigned k) {
    TFlowKey key;
    key.Source = {10, 0, 0, 1};
    key.Dest = {10, 1, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
    key.SourcePort = 6112;
    key.DestPort = static_cast<std::uint16_t>(40000 + k);
    return key;
}

// Rounds over flows: in each round every flow gets one byte in order, then `held` one-byte
// segments behind a one-byte gap (interleaved over the flows, so that all of them hold at once),
// then the byte of the gap, which delivers what was held. One frame per microsecond.
double RunHeld(unsigned flows, unsigned held, std::uint64_t frames, std::uint64_t& delivered) {
    TCountingTarget target;
    TStreamReassembler reassembler(target);
    std::vector<std::uint32_t> next(flows, 1000);
    std::int64_t timeUs = 1'700'000'000'000'000;
    std::uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    auto take = [&](unsigned flow, std::uint32_t seq, std::string_view payload) {
        TTcpSegment segment;
        segment.Flow = FlowKey(flow);
        segment.Seq = seq;
        segment.Flags = 0x18;
        segment.Payload = payload;
        segment.TimeUs = ++timeUs;
        reassembler.Take(segment);
        ++sent;
    };
    static constexpr char kBytes[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUV\n";
    auto byteAt = [](std::uint32_t seq) { return std::string_view(kBytes + seq % 60, 1); };
    while (sent < frames) {
        for (unsigned f = 0; f < flows && sent < frames; ++f)
            take(f, next[f], byteAt(next[f]));
        for (unsigned i = 0; i < held && sent < frames; ++i)
            for (unsigned f = 0; f < flows && sent < frames; ++f) {
                const std::uint32_t seq = next[f] + 2 + i;
                take(f, seq, byteAt(seq));
            }
        for (unsigned f = 0; f < flows && sent < frames; ++f) {
            take(f, next[f] + 1, byteAt(next[f] + 1));
            next[f] += 2 + held;
        }
    }
    reassembler.Finish();
    const auto end = std::chrono::steady_clock::now();
    delivered = target.Bytes;
    return std::chrono::duration<double>(end - start).count();
}

// Chat lines of 60 bytes, one segment each, over 16 flows in order.
double RunInOrder(std::uint64_t frames, std::uint64_t& delivered) {
    TCountingTarget target;
    TStreamReassembler reassembler(target);
    const std::string line = "CHAT_PRINT_MSG 0 alice trade 3 swords for a shield, anyone?\n";
    std::vector<std::uint32_t> next(16, 5000);
    std::int64_t timeUs = 1'700'000'000'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < frames; ++i) {
        const unsigned f = static_cast<unsigned>(i % 16);
        TTcpSegment segment;
        segment.Flow = FlowKey(f);
        segment.Seq = next[f];
        segment.Flags = 0x18;
        segment.Payload = line;
        segment.TimeUs = ++timeUs;
        reassembler.Take(segment);
        next[f] += static_cast<std::uint32_t>(line.size());
    }
    reassembler.Finish();
    const auto end = std::chrono::steady_clock::now();
    delivered = target.Bytes;
    return std::chrono::duration<double>(end - start).count();
}

template <typename TRun> void Report(const char* name, std::uint64_t frames, int runs, TRun run) {
    std::vector<double> seconds;
    std::uint64_t delivered = 0;
    for (int r = 0; r < runs; ++r)
        seconds.push_back(run(delivered));
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-28s %9.3f s  %8.1f ns/frame  (%llu bytes in lines)\n", name, median,
                median * 1e9 / static_cast<double>(frames),
                static_cast<unsigned long long>(delivered));
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (frames == 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench-reassembly [FRAMES [RUNS]]\n");
        return 2;
    }
    std::printf("frames per case: %llu; runs: %d (median)\n",
                static_cast<unsigned long long>(frames), runs);
    Report("240 flows x 4000 held", frames, runs,
           [&](std::uint64_t& d) { return RunHeld(240, 4000, frames, d); });
    Report("1 flow x 4000 held", frames, runs,
           [&](std::uint64_t& d) { return RunHeld(1, 4000, frames, d); });
    Report("16 flows in order", frames, runs,
           [&](std::uint64_t& d) { return RunInOrder(frames, d); });
    return 0;
}
