// The chat pipeline (lock-on, stream reassembler, decoder) over a run of packet records, against
// plain restatements: the lock is set by exactly the first payload in which a scanner of its own
// finds the marker, and from then on exactly the packets from that port reach the decoder; TCP
// over IPv4 or IPv6 through the plain model of the stream rules (StreamModel.h), everything else
// one payload at a time, an empty payload giving nothing, a suspect UDP datagram dropped; a
// suspect never locks; 32 suspects in a row among the frames checked (a marker payload before the
// lock, the locked port's after) take checksums as not filled in; TCP before the lock kept as
// the plain memory below says and handed to the model at the lock; every frame checked whose
// checksum is wrong counted. With Raw and
// ShowSystem on, every line is one entry of its own text, so the entries (text, capture time, port)
// must be the expected lines. The lock-on's shortcut for payloads that cannot hold the marker
// (vector loads over the payload) must neither change that nor read a byte outside a payload: each
// payload sits in a heap block of exactly its size, freed after the call.
//
// Input: byte 0 chooses the code page (low three bits) and whether the scanner holds one more
// pattern (bit 3), which turns the shortcut off; then records until the input ends, each led by
// a byte: bits 6-7 are 3 for a control step (bit 0: Reset (Start) when set, else Finish (Stop)),
// else the record is a packet: bits 0-1 the source port (7000 + n), bits 2-3 the kind (0 TCP over
// IPv4, 1 TCP over IPv6, 2 UDP, 3 a non-IP frame whose protocol field says TCP), bits 4-5 the
// client (its address and port). Then the TCP flags byte (bit 7: the frame's checksum is wrong,
// for TCP and UDP over IP: a suspect), the sequence step (2 bytes, LE, signed:
// from the end of the flow's last segment), the time step (units of 20 ms; bit 7: in seconds),
// the payload length (2 bytes, LE) and the payload.
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "StreamModel.h"
#include "chat/ChatLockOn.h"
#include "chat/ChatPipeline.h"
#include "core/LineSink.h"
#include "core/PacketChecksum.h"
#include "core/ProtocolNumbers.h"
#include "platform/CodePage.h"
#include "scan/DWKMPScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;
using fuzz::Check;
using fuzz::TModelLine;

class TLineRecorder : public TLineSink {
public:
    std::vector<TModelLine> Lines;
    int AddLine(std::span<const TColor>, std::span<const std::string_view>) override {
        Check(false, "a line without its info");
        return -1;
    }
    int AddEntry(const TLineInfo& info, std::span<const TColor>,
                 std::span<const std::string_view> texts) override {
        Check(texts.size() == 1, "a raw line of more than one segment");
        Check(info.Kind == TLineInfo::TKind::System, "a raw line decoded as chat");
        Lines.push_back({std::string(texts[0]), info.TimeUs, info.Port});
        return static_cast<int>(Lines.size()) - 1;
    }
};

// The lines the decoder shows for one payload with Raw and ShowSystem on: none for an empty one,
// else one per LF and one for text after the last LF.
void AppendLines(std::string_view payload, std::int64_t timeUs, std::uint16_t port,
                 std::vector<TModelLine>& out) {
    std::string line;
    for (const char c : payload) {
        if (c == '\n') {
            out.push_back({line, timeUs, port});
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        out.push_back({line, timeUs, port});
}

const TCodePage& CodePageOf(std::uint8_t choice) {
    static const TCodePage pages[] = {TCodePage(949), TCodePage(932), TCodePage(936),
                                      TCodePage(950), TCodePage(1252)};
    return pages[choice % 5];
}

void AddScannerPatterns(TDWKMPScan& scanner, bool extra) {
    AddChatMarker(scanner);
    if (extra)
        scanner.AddScanStr("\x81\x40", 2, true, false, true);
}

enum TKind : unsigned { kTcp4, kTcp6, kUdp, kNonIp };

// The record of a packet: addresses as the record builder fills them for each family.
void Address(TPacketInfo& packet, TKind kind, unsigned client) {
    const std::uint8_t server[4] = {10, 0, 0, 1};
    const std::uint8_t peer[4] = {10, 0, 0, static_cast<std::uint8_t>(2 + client)};
    if (kind == kTcp6) {
        packet.EtherType = kEtherTypeIpv6;
        packet.SourceIp6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        packet.DestIp6 = packet.SourceIp6;
        packet.DestIp6[15] = static_cast<std::uint8_t>(2 + client);
    } else {
        packet.EtherType = kind == kNonIp ? kEtherTypeArp : kEtherTypeIpv4;
        std::memcpy(&packet.SourceIp, server, 4);
        std::memcpy(&packet.DestIp, peer, 4);
    }
    packet.IpProtocol = kind == kUdp ? kIpProtoUdp : kIpProtoTcp;
}

// The model's name for the flow of a TCP record, made here from the addresses as given.
TFlowKey ModelFlow(const TPacketInfo& packet) {
    TFlowKey key;
    key.Ipv6 = packet.EtherType == kEtherTypeIpv6;
    if (key.Ipv6) {
        key.Source = packet.SourceIp6;
        key.Dest = packet.DestIp6;
    } else {
        std::memcpy(key.Source.data(), &packet.SourceIp, 4);
        std::memcpy(key.Dest.data(), &packet.DestIp, 4);
    }
    key.SourcePort = static_cast<std::uint16_t>(packet.SourcePort);
    key.DestPort = static_cast<std::uint16_t>(packet.DestPort);
    return key;
}

// What the record builder leaves in a record whose checksum is wrong: over IPv4 a header whose
// sum is off, over IPv6 a TCP header whose checksum field is neither right nor the offload value.
void MakeSuspect(TPacketInfo& packet) {
    static const std::uint8_t kIpv4[20] = {0x45, 0,    0,  20, 0, 0, 0x40, 0, 64, 6,
                                           0x12, 0x34, 10, 0,  0, 1, 10,   0, 0,  2};
    static const std::uint8_t kIpv6[60] = {
        0x60, 0, 0, 0, 0, 20, 6, 64,   0x20, 1,    0x0d, 0xb8, 0,    0,    0,
        0,    0, 0, 0, 0, 0,  0, 0,    1,    0x20, 1,    0x0d, 0xb8, 0,    0,
        0,    0, 0, 0, 0, 0,  0, 0,    0,    2,    0x1B, 0x58, 0xC3, 0x50, 0,
        0,    0, 1, 0, 0, 0,  0, 0x50, 0x18, 0xFF, 0xFF, 0xAB, 0xCD, 0,    0};
    const bool ipv6 = packet.EtherType == kEtherTypeIpv6;
    const std::uint8_t* header = ipv6 ? kIpv6 : kIpv4;
    const std::size_t length = ipv6 ? sizeof kIpv6 : sizeof kIpv4;
    packet.Datagram = std::string_view(reinterpret_cast<const char*>(header), length);
    packet.DatagramLength = static_cast<std::uint32_t>(length);
    packet.TransportOffset = ipv6 ? 40 : 0;
}

// What the capture keeps of TCP flows before the lock, restated per flow: a good SYN opens the
// flow's memory at its handshake (a copy of the same SYN changes nothing); a good FIN or RST
// forgets it; a payload is kept in arrival order while every payload since the handshake is
// (64 KiB and 3 s from the first kept one a flow, 16 MiB in all), and a good payload tells
// whether the flow stands in mid-line; a flow met in the middle is remembered only when a good
// payload of it ends in mid-line.
class TPlainMemory {
public:
    void Observe(const TFlowKey& key, std::uint32_t seq, std::uint16_t flags,
                 std::string_view payload, std::int64_t timeUs, bool suspect) {
        const bool syn = (flags & kTcpSyn) != 0, end = (flags & (kTcpFin | kTcpRst)) != 0;
        if (!syn && !end && payload.empty())
            return;
        const std::string name = Name(key);
        auto found = FFlows.find(name);
        if (syn) {
            if (suspect ||
                (found != FFlows.end() && found->second.Handshake && found->second.Isn == seq))
                return;
            Forget(name);
            TFlow& flow = FFlows[name];
            flow.Key = key;
            flow.Handshake = flow.Whole = true;
            flow.Isn = seq;
            flow.HandshakeOrder = ++FOrder;
            flow.HandshakeUs = flow.LastUs = timeUs;
            return;
        }
        if (found == FFlows.end()) {
            if (!end && payload.back() != '\n' && !suspect) {
                TFlow& flow = FFlows[name];
                flow.Key = key;
                flow.MidLine = true;
                flow.LastUs = timeUs;
            }
            return;
        }
        TFlow& flow = found->second;
        if (end) {
            if (!suspect)
                Forget(name);
            return;
        }
        flow.LastUs = timeUs;
        if (flow.Whole && !flow.Kept.empty() && timeUs - flow.Kept.front().TimeUs > 3'000'000)
            Drop(flow);
        if (flow.Whole &&
            (flow.Bytes + payload.size() > 64 * 1024 || FBytes + payload.size() > 16 * 1024 * 1024))
            Drop(flow);
        if (flow.Whole) {
            flow.Kept.push_back({++FOrder, seq, flags, std::string(payload), timeUs, suspect});
            flow.Bytes += payload.size();
            FBytes += payload.size();
        }
        if (!suspect)
            flow.MidLine = payload.back() != '\n';
    }
    // The lock on port at nowUs: the port's flows into the model, in the order they came.
    void Replay(std::uint16_t port, std::int64_t nowUs, fuzz::TStreamModel& model) {
        struct TStep {
            std::uint64_t Order;
            const TFlow* Flow;
            const TKept* Kept;
        };
        std::vector<TStep> steps;
        for (auto& [name, flow] : FFlows) {
            if (flow.Key.SourcePort != port)
                continue;
            if (flow.Whole && !flow.Kept.empty() && nowUs - flow.Kept.front().TimeUs > 3'000'000)
                Drop(flow);
            if (flow.Handshake && flow.Whole && nowUs - flow.HandshakeUs <= 120'000'000) {
                steps.push_back({flow.HandshakeOrder, &flow, nullptr});
                for (const TKept& kept : flow.Kept)
                    steps.push_back({kept.Order, &flow, &kept});
            } else if (flow.MidLine && nowUs - flow.LastUs <= 120'000'000) {
                model.MarkMidLine(flow.Key);
            }
        }
        std::sort(steps.begin(), steps.end(),
                  [](const TStep& a, const TStep& b) { return a.Order < b.Order; });
        for (const TStep& step : steps) {
            if (step.Kept == nullptr)
                model.Take(step.Flow->Key, step.Flow->Isn, kTcpSyn, {}, step.Flow->HandshakeUs);
            else
                model.Take(step.Flow->Key, step.Kept->Seq, step.Kept->Flags, step.Kept->Payload,
                           step.Kept->TimeUs, step.Kept->Suspect);
        }
        Clear();
    }
    void Clear() {
        FFlows.clear();
        FBytes = 0;
    }

private:
    struct TKept {
        std::uint64_t Order;
        std::uint32_t Seq;
        std::uint16_t Flags;
        std::string Payload;
        std::int64_t TimeUs;
        bool Suspect;
    };
    struct TFlow {
        TFlowKey Key;
        bool Handshake = false, Whole = false, MidLine = false;
        std::uint32_t Isn = 0;
        std::uint64_t HandshakeOrder = 0;
        std::int64_t HandshakeUs = 0, LastUs = 0;
        std::size_t Bytes = 0;
        std::vector<TKept> Kept;
    };
    static std::string Name(const TFlowKey& key) {
        return std::string(reinterpret_cast<const char*>(&key), sizeof key);
    }
    void Drop(TFlow& flow) {
        FBytes -= flow.Bytes;
        flow.Bytes = 0;
        flow.Kept.clear();
        flow.Whole = false;
    }
    void Forget(const std::string& name) {
        if (const auto found = FFlows.find(name); found != FFlows.end()) {
            Drop(found->second);
            FFlows.erase(found);
        }
    }
    std::map<std::string, TFlow> FFlows;
    std::size_t FBytes = 0;
    std::uint64_t FOrder = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const TCodePage& cp = CodePageOf(data[0] & 7);
    const bool extraPattern = (data[0] & 8) != 0;

    TLineRecorder sink;
    std::vector<std::string> markers = {std::string(kChatMarker)};
    if (extraPattern)
        markers.emplace_back("\x81\x40");
    TChatPipeline pipeline(cp, sink, markers);
    pipeline.Decoder().SetSwitches({.Raw = true, .ShowSystem = true});
    int lockedCalls = 0;
    pipeline.OnLocked = [&](std::uint16_t) { ++lockedCalls; };

    bool locked = false;
    int locks = 0;
    std::uint64_t wrongChecksums = 0;
    unsigned suspectsInRow = 0;
    bool notFilled = false;
    TPlainMemory memory;
    std::uint16_t lockedPort = 0;
    fuzz::TStreamModel model; // the TCP flows of the locked port
    std::vector<TModelLine>& expected = model.Lines;
    std::map<unsigned, std::uint32_t> cursor; // per port and client: the end of its last segment
    std::int64_t timeUs = 1'700'000'000'000'000;
    std::string description =
        "page=" + std::to_string(data[0] & 7) + " extra=" + std::to_string(extraPattern ? 1 : 0);
    const bool describing = fuzz::Describing();

    auto compare = [&] {
        Check(pipeline.LockOn().PortLocked.load() == locked,
              "the lock differs from a scan of the payloads");
        if (locked)
            Check(pipeline.LockOn().LockedPort.load() == lockedPort, "locked onto another port");
        Check(lockedCalls == locks, "OnLocked not called once for each lock");
        Check(sink.Lines == expected, "other lines than the plain rules give");
        Check(pipeline.BytesMissing() == model.Missing, "other bytes skipped at gaps");
        Check(pipeline.Reassembler().FlowCount() == model.FlowCount(), "another number of flows");
        Check(pipeline.WrongChecksums() == wrongChecksums, "other frames with a wrong checksum");
    };

    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t lead = data[at];
        if ((lead >> 6) == 3) {
            ++at;
            if (lead & 1) {
                if (describing)
                    description += " reset";
                pipeline.Reset();
                model.Reset();
                locked = false;
                wrongChecksums = 0;
                suspectsInRow = 0;
                notFilled = false;
                memory.Clear();
            } else {
                if (describing)
                    description += " finish";
                pipeline.Finish();
                model.Finish();
            }
            compare();
            continue;
        }
        if (at + 7 > size)
            break;
        const unsigned portIndex = lead & 3;
        const auto kind = static_cast<TKind>((lead >> 2) & 3);
        const unsigned client = (lead >> 4) & 3;
        const std::uint8_t flags = data[at + 1];
        const auto seqStep = static_cast<std::int16_t>(data[at + 2] | (data[at + 3] << 8));
        const std::uint8_t timeStep = data[at + 4];
        const std::size_t room = size - at - 7;
        const std::size_t len = (data[at + 5] | (std::size_t{data[at + 6]} << 8)) % (room + 1);
        at += 7;
        if (describing)
            description += " packet port=" + std::to_string(portIndex) +
                           " kind=" + std::to_string(kind) + " client=" + std::to_string(client) +
                           " flags=" + std::to_string(flags) + " seq=" + std::to_string(seqStep) +
                           " time=" + std::to_string(timeStep) + " len=" + std::to_string(len);
        std::unique_ptr<char[]> bytes(new char[len]);
        if (len)
            std::memcpy(bytes.get(), data + at, len);
        at += len;

        timeUs += (timeStep & 0x7F) * ((timeStep & 0x80) ? 1'000'000 : 20'000);
        const unsigned flowIndex = portIndex * 4 + client;
        const std::uint32_t seq = cursor[flowIndex] + static_cast<std::uint32_t>(seqStep);
        cursor[flowIndex] = seq + static_cast<std::uint32_t>(len) + ((flags & kTcpSyn) ? 1 : 0);

        TPacketInfo packet;
        Address(packet, kind, client);
        packet.SourcePort = 7000 + portIndex;
        packet.DestPort = 50000 + client;
        packet.TcpSeq = seq;
        packet.TcpOffsetFlags = static_cast<std::uint16_t>(0x5000 | flags);
        packet.PayloadLen = static_cast<std::int32_t>(len);
        packet.Payload = std::string_view(bytes.get(), len);
        packet.TimeUs = timeUs;
        const bool suspect = (flags & 0x80) != 0 && kind != kNonIp;
        if (suspect)
            MakeSuspect(packet);
        Check(ChecksumWrong(packet) == suspect, "a record made suspect that is not");

        // A frame checked: whether it counts as a suspect, counting the run of suspects.
        const bool ip = kind != kNonIp;
        auto check = [&] {
            if (!ip || notFilled)
                return false;
            if (!suspect) {
                suspectsInRow = 0;
                return false;
            }
            if (++suspectsInRow < 32)
                return true;
            notFilled = true;
            model.TrustSuspects();
            return false;
        };
        bool justLocked = false;
        if (!locked) {
            TDWKMPScan reference(cp);
            AddScannerPatterns(reference, extraPattern);
            if (reference.ScanBuf(bytes.get(), static_cast<std::int32_t>(len))) {
                if (check()) {
                    ++wrongChecksums; // a suspect sets no lock
                } else {
                    locked = justLocked = true;
                    ++locks;
                    lockedPort = static_cast<std::uint16_t>(packet.SourcePort);
                    memory.Replay(lockedPort, timeUs, model);
                }
            }
            if (!locked && kind != kUdp && ip)
                memory.Observe(ModelFlow(packet), seq, flags, packet.Payload, timeUs,
                               suspect && !notFilled);
        }
        if (locked && packet.SourcePort == lockedPort) {
            wrongChecksums += suspect ? 1 : 0;
            const bool counted = check();
            if (kind == kTcp4 || kind == kTcp6)
                model.Take(ModelFlow(packet), seq, flags, packet.Payload, timeUs, counted);
            else if (!(kind == kUdp && counted))
                AppendLines(packet.Payload, timeUs, lockedPort, expected);
        }
        (void)justLocked;

        pipeline.MonitorPacketEvent(packet);
        bytes.reset();
        compare();
    }
    pipeline.Finish();
    model.Finish();
    compare();
    fuzz::Describe(description);
    return 0;
}
