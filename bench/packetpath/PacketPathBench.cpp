// The whole packet path over a capture file: record builder -> chat pipeline (lock-on, stream
// reassembler, chat decoder) -> a sink,
// beside libpcap's own reading of the same file (pcap_loop with a callback that only counts).
//
//   bench-packetpath [--noise=FILE] [--chat=FILE] [--frames=N] [benchmark options]
//
// Without the files it generates them with murmel-gen (found beside this program, or in
// MURMEL_GEN): N frames (default 1,000,000) of mixed traffic, one without the marker and one with
// a chat stream of 20 % of the frames. MURMEL_BENCH_NOISE and MURMEL_BENCH_CHAT may name the files
// instead of the options.
//
// Benchmarks, each in frames per second (counter "frames_per_s"):
//   Floor          pcap_loop, counting only: what every reader of the file pays
//   RecordFromFile pcap_loop with the record builder only
//   PathFromFile   pcap_loop with the packet path in the callback: the floor plus ours
//   RecordInMemory the record builder alone over frames read into memory before
//   PathInMemory   the packet path over frames read into memory before: ours alone
//   PathDumpWriter as PathInMemory, into murmel-dump's writer (--bytes) on /dev/null
//   PathArchive    as PathInMemory, through the archive's sink with its writer thread storing
//                  beside it (what the archive costs the capture thread)
//   MonitorPcap    the capture component reading the file on its thread, as murmel-dump does
//   Search         the noise file only: the pipeline over its payloads alone (it never locks
//                  there): the marker search
//   Decoder        the chat file only: the decoder over the chat stream's lines alone, as the
//                  pipeline's reassembler hands them on (counter "lines_per_s");
//                  DecoderDumpWriter the same into murmel-dump's writer (--bytes),
//                  DecoderDumpWriterText into its default text output
//   Reassembler    the chat file only: the stream reassembler over the chat stream's TCP
//                  segments alone, in order (counters "segments_per_s", "lines", and
//                  "copied_share": the share of the lines' bytes that went through the partial
//                  line buffer rather than being handed on in place; each such byte is copied
//                  once)
//   ReassemblerCut the same over a chat stream cut into 1448-byte segments wherever the cut
//                  falls, so that most segments end in a partial line
#include "archive/ArchiveWriter.h"
#include "capture/MonitorPcap.h"
#include "capture/PacketBuilder.h"
#include "capture/PacketDriver.h"
#include "chat/ChatPipeline.h"
#include "chat/StreamReassembler.h"
#include "cli/dump/DumpWriter.h"
#include "core/ProtocolNumbers.h"

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;
namespace fs = std::filesystem;

// ---- the sink that discards ------------------------------------------------------------------

class TDiscardSink : public TLineSink {
public:
    int AddLine(std::span<const TColor>, std::span<const std::string_view> Texts) override {
        for (std::string_view text : Texts)
            FBytes += text.size();
        return static_cast<int>(FLines++);
    }
    std::uint64_t Lines() const { return FLines; }
    std::uint64_t Bytes() const { return FBytes; }

private:
    std::uint64_t FLines = 0;
    std::uint64_t FBytes = 0;
};

// ---- one pass of the packet path -------------------------------------------------------------

// The path as the viewer and murmel-dump build it, fresh for every pass so that each pass
// searches for the marker again.
class TPath {
public:
    TPath(const TCodePage& codePage, TLineSink& sink, int linkType)
        : FPipeline(codePage, sink), FLinkType(linkType) {}

    void Frame(const std::uint8_t* data, std::uint32_t caplen, std::uint32_t wirelen, timeval ts) {
        if (BuildPacketInfo(FLinkType, data, caplen, wirelen, ts, 0.0, FOwnMac, FRecord))
            FPipeline.MonitorPacketEvent(FRecord);
    }
    // The end of the file: what the pipeline still holds comes out.
    void Finish() { FPipeline.Finish(); }

    bool Locked() const { return FPipeline.LockOn().PortLocked.load(); }

private:
    TChatPipeline FPipeline;
    int FLinkType;
    std::array<std::uint8_t, 6> FOwnMac{};
    TPacketInfo FRecord;
};

// ---- the capture file, read by the linked libpcap --------------------------------------------

struct TPcapFile {
    struct Closer {
        void operator()(pcap_t* handle) const { pcap_close(handle); }
    };
    std::unique_ptr<pcap_t, Closer> Handle;

    explicit TPcapFile(const std::string& path) {
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        Handle.reset(pcap_open_offline(path.c_str(), errbuf));
        if (!Handle)
            throw std::runtime_error(errbuf); // names the file already
    }
    int LinkType() const { return pcap_datalink(Handle.get()); }
    // Runs pcap_loop to the end of the file; false on a read error.
    template <class F> bool Loop(F& perFrame) {
        auto callback = [](u_char* user, const pcap_pkthdr* header, const u_char* data) {
            (*reinterpret_cast<F*>(user))(*header, data);
        };
        return pcap_loop(Handle.get(), -1, callback, reinterpret_cast<u_char*>(&perFrame)) !=
               PCAP_ERROR;
    }
};

// Every frame of a file in one block, so that a pass over them costs no reading.
struct TFramesInMemory {
    struct TFrame {
        std::size_t Offset;
        std::uint32_t CapLen;
        std::uint32_t WireLen;
        timeval Ts;
    };
    int LinkType = 0;
    std::vector<std::uint8_t> Bytes;
    std::vector<TFrame> Frames;

    explicit TFramesInMemory(const std::string& path) {
        TPcapFile file(path);
        LinkType = file.LinkType();
        auto keep = [this](const pcap_pkthdr& header, const u_char* data) {
            Frames.push_back({Bytes.size(), header.caplen, header.len, header.ts});
            Bytes.insert(Bytes.end(), data, data + header.caplen);
        };
        if (!file.Loop(keep))
            throw std::runtime_error(path + ": read error");
    }
};

// ---- inputs ----------------------------------------------------------------------------------

struct TChatPayloads;
struct TAllPayloads;

struct TInput {
    std::string Name; // "noise" or "chat"
    std::string Path;
    std::shared_ptr<TFramesInMemory> Memory;   // loaded on first use
    std::shared_ptr<TChatPayloads> Payloads;   // the chat stream alone, made on first use
    std::shared_ptr<TAllPayloads> AllPayloads; // made on first use
};

fs::path ProgramDir(const char* argv0) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(argv0).parent_path() : self.parent_path();
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes the two files with murmel-gen into a fresh directory; throws when that fails.
std::pair<std::string, std::string> GenerateInputs(const fs::path& generator, long frames,
                                                   fs::path& scratch) {
    char pattern[] = "/tmp/murmel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make a scratch directory");
    scratch = pattern;
    const std::string noise = (scratch / "noise.pcap").string();
    const std::string chat = (scratch / "chat.pcap").string();
    const std::string count = std::to_string(frames);
    for (const auto& [file, share] : {std::pair{noise, "0"}, std::pair{chat, "0.2"}}) {
        if (!Run({generator.string(), "mix", "--frames", count, "--chat-share", share,
                  "--chat-port", "6112", "--seed", "9", "-o", file}))
            throw std::runtime_error("murmel-gen failed for " + file);
    }
    return {noise, chat};
}

std::optional<std::string> OptionValue(std::string_view arg, std::string_view name) {
    if (arg.substr(0, name.size()) != name)
        return std::nullopt;
    return std::string(arg.substr(name.size()));
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// ---- the benchmarks --------------------------------------------------------------------------

std::atomic<bool> gFailed{false}; // makes the exit status 1

void Fail(benchmark::State& state, const char* message) {
    gFailed.store(true);
    state.SkipWithError(message);
}

void ReportFrames(benchmark::State& state, std::uint64_t frames, std::uint64_t bytes) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["frames"] =
        static_cast<double>(frames / std::max<std::uint64_t>(1, state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void ReportPath(benchmark::State& state, bool locked, const TDiscardSink& sink) {
    state.counters["locked"] = locked ? 1 : 0;
    state.counters["lines"] =
        static_cast<double>(sink.Lines() / std::max<std::uint64_t>(1, state.iterations()));
}

void Floor(benchmark::State& state, TInput* input) {
    std::uint64_t frames = 0, bytes = 0;
    for (auto _ : state) {
        TPcapFile file(input->Path);
        auto count = [&](const pcap_pkthdr& header, const u_char*) {
            ++frames;
            bytes += header.caplen;
        };
        if (!file.Loop(count))
            Fail(state, "read error");
    }
    ReportFrames(state, frames, bytes);
}

void RecordFromFile(benchmark::State& state, TInput* input) {
    std::uint64_t frames = 0, bytes = 0, payload = 0;
    const std::array<std::uint8_t, 6> ownMac{};
    TPacketInfo record;
    for (auto _ : state) {
        TPcapFile file(input->Path);
        const int linkType = file.LinkType();
        auto build = [&](const pcap_pkthdr& header, const u_char* data) {
            ++frames;
            bytes += header.caplen;
            if (BuildPacketInfo(linkType, data, header.caplen, header.len, header.ts, 0.0, ownMac,
                                record))
                payload += record.Payload.size();
        };
        if (!file.Loop(build))
            Fail(state, "read error");
    }
    ReportFrames(state, frames, bytes);
    state.counters["payload_bytes"] =
        static_cast<double>(payload / std::max<std::uint64_t>(1, state.iterations()));
}

void PathFromFile(benchmark::State& state, TInput* input) {
    std::uint64_t frames = 0, bytes = 0;
    TDiscardSink sink;
    bool locked = false;
    for (auto _ : state) {
        TPcapFile file(input->Path);
        TPath path(TCodePage::System(), sink, file.LinkType());
        auto deliver = [&](const pcap_pkthdr& header, const u_char* data) {
            ++frames;
            bytes += header.caplen;
            path.Frame(data, header.caplen, header.len, header.ts);
        };
        if (!file.Loop(deliver))
            Fail(state, "read error");
        path.Finish();
        locked = path.Locked();
    }
    ReportFrames(state, frames, bytes);
    ReportPath(state, locked, sink);
}

TFramesInMemory& Memory(TInput* input) {
    if (!input->Memory)
        input->Memory = std::make_shared<TFramesInMemory>(input->Path);
    return *input->Memory;
}

void RecordInMemory(benchmark::State& state, TInput* input) {
    const TFramesInMemory& memory = Memory(input);
    const std::array<std::uint8_t, 6> ownMac{};
    TPacketInfo record;
    std::uint64_t payload = 0;
    for (auto _ : state) {
        const std::uint8_t* base = memory.Bytes.data();
        for (const TFramesInMemory::TFrame& frame : memory.Frames)
            if (BuildPacketInfo(memory.LinkType, base + frame.Offset, frame.CapLen, frame.WireLen,
                                frame.Ts, 0.0, ownMac, record))
                payload += record.Payload.size();
        benchmark::DoNotOptimize(payload);
    }
    const auto passes = static_cast<std::uint64_t>(state.iterations());
    ReportFrames(state, memory.Frames.size() * passes, memory.Bytes.size() * passes);
}

template <class Sink> bool PassInMemory(const TFramesInMemory& memory, Sink& sink) {
    TPath path(TCodePage::System(), sink, memory.LinkType);
    const std::uint8_t* base = memory.Bytes.data();
    for (const TFramesInMemory::TFrame& frame : memory.Frames)
        path.Frame(base + frame.Offset, frame.CapLen, frame.WireLen, frame.Ts);
    path.Finish();
    return path.Locked();
}

void PathInMemory(benchmark::State& state, TInput* input) {
    const TFramesInMemory& memory = Memory(input);
    TDiscardSink sink;
    bool locked = false;
    for (auto _ : state)
        locked = PassInMemory(memory, sink);
    const auto passes = static_cast<std::uint64_t>(state.iterations());
    ReportFrames(state, memory.Frames.size() * passes, memory.Bytes.size() * passes);
    ReportPath(state, locked, sink);
}

void PathDumpWriter(benchmark::State& state, TInput* input) {
    const TFramesInMemory& memory = Memory(input);
    std::FILE* devNull = std::fopen("/dev/null", "w");
    if (devNull == nullptr) {
        Fail(state, "cannot open /dev/null");
        return;
    }
    {
        dump::TDumpWriter writer(devNull, TCodePage::System(),
                                 {.Format = dump::TOutputFormat::Bytes, .FlushEachEntry = false});
        bool locked = false;
        for (auto _ : state)
            locked = PassInMemory(memory, writer);
        writer.Flush();
        const auto passes = static_cast<std::uint64_t>(state.iterations());
        ReportFrames(state, memory.Frames.size() * passes, memory.Bytes.size() * passes);
        state.counters["locked"] = locked ? 1 : 0;
        state.counters["lines"] =
            static_cast<double>(writer.Entries()) / static_cast<double>(passes);
    }
    std::fclose(devNull);
}

// The path with the archive on, as the viewer runs it: every line handed to the archive's sink,
// which passes it on and queues a copy for the writer thread. Timed is the capture thread's work;
// the writer commits beside it, and between passes (untimed) the queue is emptied.
void PathArchive(benchmark::State& state, TInput* input) {
    const TFramesInMemory& memory = Memory(input);
    const fs::path folder =
        fs::temp_directory_path() / ("murmel-bench-archive-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TDiscardSink sink;
    bool locked = false;
    {
        TArchiveWriter writer((folder / "archive.sqlite").string());
        TArchiveSink archive(sink);
        archive.SetSession(&writer, writer.BeginSession("bench", false, 949));
        for (auto _ : state) {
            locked = PassInMemory(memory, archive);
            state.PauseTiming();
            writer.Flush(std::chrono::minutes(5));
            state.ResumeTiming();
        }
        const auto passes = static_cast<double>(state.iterations());
        state.counters["stored"] = static_cast<double>(writer.Stored()) / passes;
        state.counters["lost"] = static_cast<double>(writer.Lost());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const auto passes = static_cast<std::uint64_t>(state.iterations());
    ReportFrames(state, memory.Frames.size() * passes, memory.Bytes.size() * passes);
    ReportPath(state, locked, sink);
}

// Keeps the lines as the pipeline hands them to its decoder: with Raw on, every line comes out
// as one entry of its own text.
class TLineKeeper : public TLineSink {
public:
    struct TLine {
        std::size_t Offset, Length;
        std::int64_t TimeUs;
        std::uint16_t Port;
    };
    std::string Bytes;
    std::vector<TLine> Lines;

    int AddLine(std::span<const TColor>, std::span<const std::string_view>) override { return -1; }
    int AddEntry(const TLineInfo& info, std::span<const TColor>,
                 std::span<const std::string_view> texts) override {
        Lines.push_back({Bytes.size(), texts[0].size(), info.TimeUs, info.Port});
        Bytes.append(texts[0]);
        return static_cast<int>(Lines.size()) - 1;
    }
};

// The chat stream of a file as the pipeline finds it: its lines, as its decoder gets them, and
// its TCP segments from the locking one on, as its reassembler gets them.
struct TChatPayloads {
    TLineKeeper Keeper;
    std::uint64_t Lines = 0;           // entries the decoder makes of them with the usual switches
    std::string Bytes;                 // the segments' payloads one after the other
    std::vector<TTcpSegment> Segments; // their payloads point into Bytes

    explicit TChatPayloads(const TFramesInMemory& memory) {
        TChatPipeline pipeline(TCodePage::System(), Keeper);
        pipeline.Decoder().SetSwitches({.Raw = true});
        const std::array<std::uint8_t, 6> ownMac{};
        TPacketInfo record;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        for (const TFramesInMemory::TFrame& frame : memory.Frames) {
            if (!BuildPacketInfo(memory.LinkType, memory.Bytes.data() + frame.Offset, frame.CapLen,
                                 frame.WireLen, frame.Ts, 0.0, ownMac, record))
                continue;
            pipeline.MonitorPacketEvent(record);
            const TChatLockOn& lockOn = pipeline.LockOn();
            if (lockOn.PortLocked.load() && record.SourcePort == lockOn.LockedPort.load() &&
                record.IpProtocol == kIpProtoTcp) {
                Segments.push_back(SegmentOf(record));
                spans.emplace_back(Bytes.size(), record.Payload.size());
                Bytes.append(record.Payload);
            }
        }
        pipeline.Finish();
        for (std::size_t i = 0; i < Segments.size(); ++i)
            Segments[i].Payload = std::string_view(Bytes).substr(spans[i].first, spans[i].second);
        TDiscardSink sink;
        TChatDecoder decoder(sink);
        for (const TLineKeeper::TLine& line : Keeper.Lines)
            decoder.DecodeLine(std::string_view(Keeper.Bytes).substr(line.Offset, line.Length),
                               line.TimeUs, line.Port);
        Lines = sink.Lines();
    }
};

// Every payload of a file, one after the other.
struct TAllPayloads {
    std::string Bytes;
    std::vector<std::pair<std::size_t, std::size_t>> Spans; // offset, length

    explicit TAllPayloads(const TFramesInMemory& memory) {
        const std::array<std::uint8_t, 6> ownMac{};
        TPacketInfo record;
        for (const TFramesInMemory::TFrame& frame : memory.Frames) {
            if (BuildPacketInfo(memory.LinkType, memory.Bytes.data() + frame.Offset, frame.CapLen,
                                frame.WireLen, frame.Ts, 0.0, ownMac, record)) {
                Spans.emplace_back(Bytes.size(), record.Payload.size());
                Bytes.append(record.Payload);
            }
        }
    }
};

TChatPayloads& ChatPayloads(TInput* input);

template <class Sink> void DecodeChatPayloads(benchmark::State& state, TInput* input, Sink& sink) {
    const TChatPayloads& payloads = ChatPayloads(input);
    if (payloads.Keeper.Lines.empty()) {
        Fail(state, "no chat stream in the file");
        return;
    }
    TChatDecoder decoder(sink);
    const std::string_view text(payloads.Keeper.Bytes);
    for (auto _ : state) {
        for (const TLineKeeper::TLine& line : payloads.Keeper.Lines)
            decoder.DecodeLine(text.substr(line.Offset, line.Length), line.TimeUs, line.Port);
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(payloads.Lines * static_cast<std::uint64_t>(state.iterations())),
        benchmark::Counter::kIsRate);
    state.counters["lines"] = static_cast<double>(payloads.Lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

TChatPayloads& ChatPayloads(TInput* input) {
    if (!input->Payloads)
        input->Payloads = std::make_shared<TChatPayloads>(Memory(input));
    return *input->Payloads;
}

// Counts the reassembler's lines and the bytes of those that are not views into the segment
// being taken: those went through the partial line buffer.
class TCopyCounter : public TStreamLineTarget {
public:
    std::string_view Segment;
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    std::uint64_t CopiedBytes = 0;

    void StreamLine(std::string_view line, std::int64_t, std::uint16_t) override {
        ++Lines;
        Bytes += line.size();
        const auto at = reinterpret_cast<std::uintptr_t>(line.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(Segment.data());
        if (!line.empty() && !(at >= begin && at + line.size() <= begin + Segment.size()))
            CopiedBytes += line.size();
    }
};

void RunReassembler(benchmark::State& state, const std::vector<TTcpSegment>& segments,
                    std::uint64_t payloadBytes) {
    if (segments.empty()) {
        Fail(state, "no chat stream segments");
        return;
    }
    TCopyCounter counter;
    for (auto _ : state) {
        TStreamReassembler reassembler(counter);
        for (const TTcpSegment& segment : segments) {
            counter.Segment = segment.Payload;
            reassembler.Take(segment);
        }
        counter.Segment = {};
        reassembler.Finish();
        if (reassembler.BytesMissing() != 0)
            Fail(state, "an in-order stream lost bytes");
    }
    const auto passes =
        static_cast<std::uint64_t>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["segments_per_s"] = benchmark::Counter(
        static_cast<double>(segments.size() * passes), benchmark::Counter::kIsRate);
    state.counters["lines"] = static_cast<double>(counter.Lines / passes);
    state.counters["copied_share"] = counter.Bytes == 0 ? 0.0
                                                        : static_cast<double>(counter.CopiedBytes) /
                                                              static_cast<double>(counter.Bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(payloadBytes * passes));
}

void Reassembler(benchmark::State& state, TInput* input) {
    const TChatPayloads& payloads = ChatPayloads(input);
    RunReassembler(state, payloads.Segments, payloads.Bytes.size());
}

// The chat stream's bytes again, cut into segments of 1448 bytes wherever the cut falls.
void ReassemblerCut(benchmark::State& state, TInput* input) {
    const TChatPayloads& payloads = ChatPayloads(input);
    if (payloads.Segments.empty()) {
        Fail(state, "no chat stream segments");
        return;
    }
    constexpr std::size_t kMss = 1448;
    const TTcpSegment& first = payloads.Segments.front();
    const std::string_view bytes(payloads.Bytes);
    std::vector<TTcpSegment> cut;
    for (std::size_t at = 0; at < bytes.size(); at += kMss) {
        TTcpSegment segment = first;
        segment.Flags = 0x10;
        segment.Seq = first.Seq + static_cast<std::uint32_t>(at);
        segment.Payload = bytes.substr(at, kMss);
        segment.TimeUs = first.TimeUs + static_cast<std::int64_t>(cut.size());
        cut.push_back(segment);
    }
    RunReassembler(state, cut, bytes.size());
}

// The pipeline over every payload of the noise file, where it never locks: the marker search
// alone.
void Search(benchmark::State& state, TInput* input) {
    if (!input->AllPayloads)
        input->AllPayloads = std::make_shared<TAllPayloads>(Memory(input));
    const TAllPayloads& payloads = *input->AllPayloads;
    TDiscardSink sink;
    TPacketInfo record;
    bool locked = false;
    for (auto _ : state) {
        TChatPipeline pipeline(TCodePage::System(), sink);
        for (const auto& [offset, length] : payloads.Spans) {
            record.Payload = std::string_view(payloads.Bytes).substr(offset, length);
            record.PayloadLen = static_cast<std::int32_t>(length);
            pipeline.MonitorPacketEvent(record);
        }
        locked = pipeline.LockOn().PortLocked.load();
    }
    state.counters["locked"] = locked ? 1 : 0;
    state.counters["payloads_per_s"] = benchmark::Counter(
        static_cast<double>(payloads.Spans.size() * static_cast<std::uint64_t>(state.iterations())),
        benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(payloads.Bytes.size()) * state.iterations());
}

void Decoder(benchmark::State& state, TInput* input) {
    TDiscardSink sink;
    DecodeChatPayloads(state, input, sink);
}

// bytes: as with --bytes; otherwise murmel-dump's default text output (converted to UTF-8,
// controls escaped).
void DecoderIntoDumpWriter(benchmark::State& state, TInput* input, bool bytes) {
    std::FILE* devNull = std::fopen("/dev/null", "w");
    if (devNull == nullptr) {
        Fail(state, "cannot open /dev/null");
        return;
    }
    {
        dump::TDumpWriter writer(
            devNull, TCodePage::System(),
            {.Format = bytes ? dump::TOutputFormat::Bytes : dump::TOutputFormat::Text,
             .EscapeControls = !bytes,
             .FlushEachEntry = false});
        DecodeChatPayloads(state, input, writer);
    }
    std::fclose(devNull);
}

void DecoderDumpWriter(benchmark::State& state, TInput* input) {
    DecoderIntoDumpWriter(state, input, true);
}

void DecoderDumpWriterText(benchmark::State& state, TInput* input) {
    DecoderIntoDumpWriter(state, input, false);
}

void MonitorPcapFile(benchmark::State& state, TInput* input) {
    if (!LoadPacketDriver()) {
        Fail(state, "libpcap cannot be loaded");
        return;
    }
    TDiscardSink sink;
    std::uint64_t frames = 0;
    bool locked = false;
    for (auto _ : state) {
        TChatPipeline pipeline(TCodePage::System(), sink);
        TMonitorPcap monitor;
        monitor.SetCaptureFile(input->Path);
        monitor.OnPacketEvent = [&pipeline](TMonitorPcap*, const TPacketInfo& info) {
            pipeline.MonitorPacketEvent(info);
        };
        if (!monitor.StartCapture()) {
            Fail(state, monitor.LastError().c_str());
            return;
        }
        while (!monitor.WaitForEnd(1000)) {
        }
        pipeline.Finish();
        frames += monitor.Stats().FramesRead;
        locked = pipeline.LockOn().PortLocked.load();
    }
    ReportFrames(state, frames, 0);
    ReportPath(state, locked, sink);
}

// On a shared machine the fastest of several repetitions is the least disturbed one.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void Register(TInput* input) {
    using Fn = void (*)(benchmark::State&, TInput*);
    const std::pair<const char*, Fn> benches[] = {
        {"Floor", Floor},
        {"RecordFromFile", RecordFromFile},
        {"PathFromFile", PathFromFile},
        {"RecordInMemory", RecordInMemory},
        {"PathInMemory", PathInMemory},
        {"PathDumpWriter", PathDumpWriter},
        {"PathArchive", PathArchive},
        {"MonitorPcap", MonitorPcapFile},
    };
    for (const auto& [name, fn] : benches)
        benchmark::RegisterBenchmark((std::string(name) + "/" + input->Name).c_str(), fn, input)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
    const std::vector<std::pair<const char*, Fn>> parts =
        input->Name == "chat"
            ? std::vector<std::pair<const char*, Fn>>{{"Decoder", Decoder},
                                                      {"DecoderDumpWriter", DecoderDumpWriter},
                                                      {"DecoderDumpWriterText",
                                                       DecoderDumpWriterText},
                                                      {"Reassembler", Reassembler},
                                                      {"ReassemblerCut", ReassemblerCut}}
            : std::vector<std::pair<const char*, Fn>>{{"Search", Search}};
    for (const auto& [name, fn] : parts)
        benchmark::RegisterBenchmark((std::string(name) + "/" + input->Name).c_str(), fn, input)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
}

} // namespace

int main(int argc, char** argv) {
    std::string noise = Env("MURMEL_BENCH_NOISE");
    std::string chat = Env("MURMEL_BENCH_CHAT");
    long frames = 1'000'000;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (auto v = OptionValue(argv[i], "--noise="))
            noise = *v;
        else if (auto v = OptionValue(argv[i], "--chat="))
            chat = *v;
        else if (auto v = OptionValue(argv[i], "--frames="))
            frames = std::atol(v->c_str());
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;

    fs::path scratch;
    try {
        if (noise.empty() || chat.empty()) {
            fs::path generator = Env("MURMEL_GEN");
            if (generator.empty())
                generator = ProgramDir(argv[0]) / "murmel-gen";
            if (frames <= 0)
                throw std::runtime_error("--frames must be positive");
            auto files = GenerateInputs(generator, frames, scratch);
            if (noise.empty())
                noise = files.first;
            if (chat.empty())
                chat = files.second;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-packetpath: %s\n", failure.what());
        return 1;
    }

    TInput inputs[] = {{"noise", noise, {}, {}, {}}, {"chat", chat, {}, {}, {}}};
    int status = 0;
    try {
        // Timings of a path that does not do its work would mean nothing.
        for (TInput& input : inputs) {
            TDiscardSink sink;
            const bool locked = PassInMemory(Memory(&input), sink);
            if (locked != (input.Name == "chat"))
                throw std::runtime_error(
                    input.Path + (locked ? ": the marker is found in the file without a chat stream"
                                         : ": no chat stream is found"));
            Register(&input);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-packetpath: %s\n", failure.what());
        status = 1;
    }
    if (gFailed.load())
        status = 1;
    benchmark::Shutdown();
    if (!scratch.empty()) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    return status;
}
