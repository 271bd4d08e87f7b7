#include "cli/gen/MixGenerator.h"

#include "core/ChatMarker.h"
#include "platform/CodePage.h"
#include "scan/MarkerPretest.h"

#include <algorithm>
#include <cstring>

namespace murmel::gen {
namespace {

constexpr std::uint16_t kServerPorts[] = {80, 443, 443, 443, 8080, 993, 5222};
constexpr TIpv4Address kPeers[] = {{198, 51, 100, 20},  {198, 51, 100, 33}, {93, 184, 216, 34},
                                   {142, 250, 196, 99}, {151, 101, 1, 69},  {10, 8, 0, 4}};
constexpr TMac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The places the lock-on's pretest takes for a marker: exactly the marker's bytes, its letters in
// either case.
constexpr TMarkerPretest kMarkerForm{kChatMarker};

} // namespace

bool ContainsMarker(std::string_view bytes) {
    return kMarkerForm.MayHold(bytes);
}

void BreakMarkers(std::uint8_t* data, std::size_t length) {
    // '-' is none of the marker's bytes, so the change cannot complete another marker.
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    const std::size_t lastAt = kMarkerForm.Marker().size() - 1;
    for (std::size_t i = kMarkerForm.Find(text); i != TMarkerPretest::kNone;
         i = kMarkerForm.Find(text, i + 1))
        data[i + lastAt] = '-';
}

void TFastRandom::Fill(std::uint8_t* data, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint64_t word = Next();
        std::memcpy(data + i, &word, 8);
    }
    if (i < length) {
        const std::uint64_t word = Next();
        std::memcpy(data + i, &word, length - i);
    }
}

TMixGenerator::TMixGenerator(const TMixOptions& options)
    : FOptions(options), FRandom(options.Seed * 0x2545F4914F6CDD1Dull + 1), FLines(options.Seed) {
    const double share = std::clamp(options.ChatShare, 0.0, 1.0);
    FChatFrames = static_cast<std::uint64_t>(static_cast<double>(options.Frames) * share + 0.5);
    FChatFrames = std::min(FChatFrames, options.Frames);
    FSummary.FirstChatFrame = options.Frames;
    for (TFlow& flow : FFlows)
        flow = NewFlow();
}

// The chat frames are spread evenly: frame i is one when the running count of chat frames
// steps up at it.
bool TMixGenerator::IsChatFrame(std::uint64_t index) const {
    if (FChatFrames == 0)
        return false;
    const auto total = static_cast<unsigned __int128>(FOptions.Frames);
    const auto before = static_cast<unsigned __int128>(index) * FChatFrames / total;
    const auto after = static_cast<unsigned __int128>(index + 1) * FChatFrames / total;
    return after > before;
}

std::uint16_t TMixGenerator::PortBesidesChat(std::uint16_t port) const {
    if (FChatFrames > 0 && (port == FOptions.ChatPort || port == kChatClientPort))
        return static_cast<std::uint16_t>(port == 65535 ? 1024 : port + 1);
    return port;
}

std::uint16_t TMixGenerator::EphemeralPort() {
    return PortBesidesChat(static_cast<std::uint16_t>(FRandom.Between(32768, 60999)));
}

TMixGenerator::TFlow TMixGenerator::NewFlow() {
    TFlow flow;
    flow.PeerIp = kPeers[FRandom.Below(std::size(kPeers))];
    flow.PeerPort = PortBesidesChat(kServerPorts[FRandom.Below(std::size(kServerPorts))]);
    flow.HostPort = EphemeralPort();
    flow.SeqIn = static_cast<std::uint32_t>(FRandom.Next());
    flow.SeqOut = static_cast<std::uint32_t>(FRandom.Next());
    return flow;
}

TMixKind TMixGenerator::PickKind() {
    const std::uint32_t roll = FRandom.Below(100);
    if (roll < 38)
        return TMixKind::TcpIn;
    if (roll < 52)
        return TMixKind::TcpOut;
    if (roll < 60)
        return FChatFrames > 0 ? TMixKind::ChatAck : TMixKind::TcpIn;
    if (roll < 82)
        return TMixKind::Udp;
    if (roll < 92)
        return TMixKind::Icmp;
    return TMixKind::Arp;
}

void TMixGenerator::AdvanceTime() {
    FTime.tv_usec += static_cast<suseconds_t>(FRandom.Between(1, 400));
    if (FTime.tv_usec >= 1000000) {
        FTime.tv_usec -= 1000000;
        ++FTime.tv_sec;
    }
}

void TMixGenerator::Reset(TFrameSpec& shape, bool incoming) {
    shape.Link = TLink::Ethernet;
    shape.Network = TNetwork::Ipv4;
    shape.SourceMac = incoming ? kGatewayMac : kHostMac;
    shape.DestMac = incoming ? kHostMac : kGatewayMac;
    shape.Ttl = incoming ? 52 : 64;
    shape.IpId = static_cast<std::uint16_t>(FRandom.Next());
    shape.TcpFlags = 0x18;
    shape.Window = 64240;
    shape.PadTo = 60; // Ethernet's shortest frame
    shape.Payload.clear();
    shape.Time = FTime;
}

void TMixGenerator::RandomPayload(std::size_t length) {
    FSpec.Payload.resize(length);
    FRandom.Fill(FSpec.Payload.data(), length);
    BreakMarkers(FSpec.Payload.data(), length);
}

void TMixGenerator::MakeChat() {
    Reset(FSpec, true);
    FSpec.SourceIp = kChatServerIp;
    FSpec.DestIp = kHostIp;
    FSpec.Transport = TTransport::Tcp;
    FSpec.SourcePort = FOptions.ChatPort;
    FSpec.DestPort = kChatClientPort;
    FSpec.Seq = FChatSeq;
    FSpec.Ack = FChatAckSeq;
    std::string text;
    std::uint64_t lines = 0;
    if (!FChatStarted) {
        static const std::string login =
            std::string(kLoginLine) + TCodePage(949).FromUtf8("무르멜") + "\r\n";
        text = login;
        ++lines;
        FChatStarted = true;
    }
    const std::uint32_t count = FRandom.Between(1, 3);
    for (std::uint32_t i = 0; i < count; ++i, ++lines)
        text += FLines.Next();
    FSpec.Payload.assign(text.begin(), text.end());
    FChatSeq += static_cast<std::uint32_t>(text.size());
    FSummary.ChatLines += lines;
}

void TMixGenerator::MakeTcp(bool incoming) {
    Reset(FSpec, incoming);
    TFlow& flow = FFlows[FRandom.Below(std::size(FFlows))];
    if (FRandom.Below(200) == 0)
        flow = NewFlow();
    FSpec.Transport = TTransport::Tcp;
    FSpec.SourceIp = incoming ? flow.PeerIp : kHostIp;
    FSpec.DestIp = incoming ? kHostIp : flow.PeerIp;
    FSpec.SourcePort = incoming ? flow.PeerPort : flow.HostPort;
    FSpec.DestPort = incoming ? flow.HostPort : flow.PeerPort;
    std::uint32_t& seq = incoming ? flow.SeqIn : flow.SeqOut;
    FSpec.Seq = seq;
    FSpec.Ack = incoming ? flow.SeqOut : flow.SeqIn;
    // Incoming: mostly data, large and small; outgoing: mostly acknowledgements.
    const std::uint32_t roll = FRandom.Below(100);
    std::size_t length = 0;
    if (roll < (incoming ? 25u : 70u))
        length = 0;
    else if (roll < (incoming ? 70u : 95u))
        length = FRandom.Between(1, 200);
    else
        length = FRandom.Between(200, 1460);
    FSpec.TcpFlags = length == 0 ? 0x10 : 0x18;
    RandomPayload(length);
    seq += static_cast<std::uint32_t>(length);
}

void TMixGenerator::MakeChatAck() {
    Reset(FSpec, false);
    FSpec.Transport = TTransport::Tcp;
    FSpec.SourceIp = kHostIp;
    FSpec.DestIp = kChatServerIp;
    FSpec.SourcePort = kChatClientPort;
    FSpec.DestPort = FOptions.ChatPort;
    FSpec.Seq = FChatAckSeq;
    FSpec.Ack = FChatSeq;
    FSpec.TcpFlags = 0x10;
}

void TMixGenerator::MakeUdp() {
    const std::uint32_t roll = FRandom.Below(100);
    const bool query = roll < 40;
    const bool answer = roll >= 40 && roll < 75;
    Reset(FSpec, !query);
    FSpec.Transport = TTransport::Udp;
    if (query || answer) {
        const std::uint16_t hostPort = EphemeralPort();
        FSpec.SourceIp = query ? kHostIp : kGatewayIp;
        FSpec.DestIp = query ? kGatewayIp : kHostIp;
        FSpec.SourcePort = query ? hostPort : PortBesidesChat(53);
        FSpec.DestPort = query ? PortBesidesChat(53) : hostPort;
        RandomPayload(query ? FRandom.Between(20, 60) : FRandom.Between(40, 300));
        return;
    }
    FSpec.SourceIp = kPeers[FRandom.Below(std::size(kPeers))];
    FSpec.DestIp = kHostIp;
    FSpec.SourcePort = EphemeralPort();
    FSpec.DestPort = EphemeralPort();
    RandomPayload(FRandom.Between(16, 1200));
}

void TMixGenerator::MakeIcmp() {
    const bool request = FRandom.Below(2) == 0;
    Reset(FSpec, !request);
    FSpec.Transport = TTransport::Icmp;
    const TIpv4Address peer = kPeers[FRandom.Below(std::size(kPeers))];
    FSpec.SourceIp = request ? kHostIp : peer;
    FSpec.DestIp = request ? peer : kHostIp;
    FSpec.IcmpType = request ? 8 : 0;
    FSpec.SourcePort = FSpec.DestPort = 0;
    RandomPayload(56);
}

void TMixGenerator::MakeArp() {
    const bool request = FRandom.Below(2) == 0;
    Reset(FSpec, !request);
    FSpec.Network = TNetwork::Arp;
    FSpec.ArpOp = request ? 1 : 2;
    FSpec.SourceMac = request ? kHostMac : kGatewayMac;
    FSpec.DestMac = request ? kBroadcast : kHostMac;
    FSpec.SourceIp = request ? kHostIp : kGatewayIp;
    FSpec.DestIp = request ? kGatewayIp : kHostIp;
}

bool TMixGenerator::Next(TCraftedFrame& out) {
    if (FIndex >= FOptions.Frames)
        return false;
    AdvanceTime();
    if (IsChatFrame(FIndex)) {
        FLastKind = TMixKind::Chat;
        if (FSummary.ChatFrames == 0)
            FSummary.FirstChatFrame = FIndex;
        ++FSummary.ChatFrames;
        MakeChat();
    } else {
        FLastKind = PickKind();
        switch (FLastKind) {
        case TMixKind::TcpIn:
            MakeTcp(true);
            break;
        case TMixKind::TcpOut:
            MakeTcp(false);
            break;
        case TMixKind::ChatAck:
            MakeChatAck();
            break;
        case TMixKind::Udp:
            MakeUdp();
            break;
        case TMixKind::Icmp:
            MakeIcmp();
            break;
        case TMixKind::Arp:
            MakeArp();
            break;
        case TMixKind::Chat:
            break;
        }
    }
    BuildFrameInto(FSpec, out);
    ++FIndex;
    ++FSummary.Frames;
    FSummary.Bytes += out.Bytes.size();
    return true;
}

bool WriteMix(const TMixOptions& options, const std::string& path, TFileFormat format,
              TMixSummary& summary, std::string& error) {
    TCaptureFileWriter writer;
    if (!writer.Open(path, LinkTypeNumber(TLink::Ethernet), format)) {
        error = writer.Error();
        return false;
    }
    TMixGenerator generator(options);
    TCraftedFrame frame;
    while (generator.Next(frame))
        if (!writer.Write(frame))
            break;
    summary = generator.Summary();
    if (!writer.Close()) {
        error = writer.Error();
        return false;
    }
    return true;
}

} // namespace murmel::gen
