// The lock-on over a run of packets, against a plain scan of every payload: the lock is set by
// exactly the first payload in which a scanner of its own finds the marker, and from then on
// exactly the packets from that port reach the decoder. The lock-on's shortcut for payloads that
// cannot hold the marker (vector loads over the payload) must neither change that nor read a byte
// outside a payload: each payload sits in a heap block of exactly its size.
//
// Input: byte 0 chooses the code page (low bits) and whether the scanner holds one more pattern,
// which turns the shortcut off; then packets, each a port byte, a length byte pair and the payload.
#include "FuzzCheck.h"
#include "chat/ChatDecoder.h"
#include "chat/ChatLockOn.h"
#include "core/LineSink.h"
#include "platform/CodePage.h"
#include "scan/TextKMP.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;

using fuzz::Check;

class TLineRecorder : public TLineSink {
public:
    std::vector<std::string> Lines;
    int AddLine(std::span<const TColor>, std::span<const std::string_view> texts) override {
        Check(texts.size() == 1, "a raw line of more than one segment");
        Lines.emplace_back(texts[0]);
        return static_cast<int>(Lines.size()) - 1;
    }
};

// The lines the decoder shows for a payload with Raw and ShowSystem on.
void AppendLines(std::string_view payload, std::vector<std::string>& out) {
    std::size_t pos = 0;
    do {
        const std::size_t lf = payload.find('\n', pos);
        if (lf == std::string_view::npos) {
            out.emplace_back(payload.substr(pos));
            pos = payload.size();
        } else {
            out.emplace_back(payload.substr(pos, lf - pos));
            pos = lf + 1;
        }
    } while (pos < payload.size());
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const TCodePage& cp = CodePageOf(data[0] & 7);
    const bool extraPattern = (data[0] & 8) != 0;

    TDWKMPScan scanner(cp);
    AddScannerPatterns(scanner, extraPattern);
    TLineRecorder sink;
    TChatDecoder decoder(sink);
    decoder.Raw = true;
    decoder.ShowSystem = true;
    TChatLockOn lockOn(scanner, decoder);
    int lockedCalls = 0;
    lockOn.OnLocked = [&](std::uint16_t) { ++lockedCalls; };

    bool locked = false;
    std::uint16_t lockedPort = 0;
    std::vector<std::string> expected;
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint16_t port = static_cast<std::uint16_t>(7000 + data[at] % 4);
        const std::size_t room = size - at - 3;
        const std::size_t len = (data[at + 1] | (std::size_t{data[at + 2]} << 8)) % (room + 1);
        at += 3;
        std::unique_ptr<char[]> bytes(new char[len]);
        if (len)
            std::memcpy(bytes.get(), data + at, len);
        at += len;

        TPacketInfo packet;
        packet.SourcePort = port;
        packet.PayloadLen = static_cast<std::int32_t>(len);
        packet.Payload = std::string_view(bytes.get(), len);

        if (!locked) {
            TDWKMPScan reference(cp);
            AddScannerPatterns(reference, extraPattern);
            if (reference.ScanBuf(bytes.get(), static_cast<std::int32_t>(len))) {
                locked = true;
                lockedPort = port;
            }
        }
        if (locked && port == lockedPort)
            AppendLines(packet.Payload, expected);

        lockOn.MonitorPacketEvent(packet);
        Check(lockOn.PortLocked.load() == locked, "the lock differs from a scan of the payloads");
        if (locked)
            Check(lockOn.LockedPort.load() == lockedPort, "locked onto another port");
        Check(lockedCalls == (locked ? 1 : 0), "OnLocked not called exactly once");
        Check(sink.Lines == expected, "other packets reached the decoder");
    }
    return 0;
}
