#pragma once
// Writing capture files: the classic pcap format (microsecond time stamps) and pcapng (one
// section, one interface, enhanced packet blocks). Both are written in the host's byte order,
// which every reader accepts, through a large stdio buffer. Owner thread only.
#include "cli/gen/FrameCraft.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace murmel::gen {

enum class TFileFormat { Pcap, PcapNg };

// "pcap" or "pcapng"; false for anything else.
bool ParseFileFormat(std::string_view text, TFileFormat& format);
// pcapng for a name ending in ".pcapng" or ".ntar", pcap otherwise.
TFileFormat FileFormatForName(std::string_view path);

class TCaptureFileWriter {
public:
    // The largest frame libpcap reads back from a file; longer frames are cut to it.
    static constexpr std::uint32_t kMaxSnapLength = 262144;

    TCaptureFileWriter() = default;
    ~TCaptureFileWriter();
    TCaptureFileWriter(const TCaptureFileWriter&) = delete;
    TCaptureFileWriter& operator=(const TCaptureFileWriter&) = delete;

    // Creates (or replaces) the file and writes its header. False, with Error(), on failure.
    bool Open(const std::string& path, int linkType, TFileFormat format,
              std::uint32_t snapLength = kMaxSnapLength);
    // Appends one frame; its captured bytes beyond the snap length are cut. A frame of another
    // link type than the file's is refused.
    bool Write(const TCraftedFrame& frame);
    bool Write(const std::uint8_t* data, std::uint32_t caplen, std::uint32_t wirelen, timeval time);
    // Flushes and closes; false when any write failed. Called by the destructor too.
    bool Close();

    const std::string& Error() const { return FError; }

private:
    bool Put(const void* data, std::size_t size);
    bool Put32(std::uint32_t value) { return Put(&value, sizeof value); }
    bool Put16(std::uint16_t value) { return Put(&value, sizeof value); }
    bool Fail(const std::string& what);

    std::FILE* FFile = nullptr;
    std::string FPath;
    std::string FError;
    TFileFormat FFormat = TFileFormat::Pcap;
    int FLinkType = 1;
    std::uint32_t FSnapLength = kMaxSnapLength;
    bool FFailed = false;
};

} // namespace murmel::gen
