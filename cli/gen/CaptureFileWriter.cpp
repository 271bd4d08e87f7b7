#include "cli/gen/CaptureFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace murmel::gen {
namespace {

constexpr std::uint32_t kPcapMagicMicroseconds = 0xA1B2C3D4;
constexpr std::uint32_t kPcapngSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kPcapngByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kPcapngInterfaceDescription = 1;
constexpr std::uint32_t kPcapngEnhancedPacket = 6;
constexpr std::size_t kStdioBuffer = 1 << 20;

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::uint32_t PaddedTo4(std::uint32_t length) {
    return (length + 3) & ~std::uint32_t{3};
}

} // namespace

bool ParseFileFormat(std::string_view text, TFileFormat& format) {
    if (text == "pcap") {
        format = TFileFormat::Pcap;
        return true;
    }
    if (text == "pcapng") {
        format = TFileFormat::PcapNg;
        return true;
    }
    return false;
}

TFileFormat FileFormatForName(std::string_view path) {
    return EndsWith(path, ".pcapng") || EndsWith(path, ".ntar") ? TFileFormat::PcapNg
                                                                : TFileFormat::Pcap;
}

TCaptureFileWriter::~TCaptureFileWriter() {
    Close();
}

bool TCaptureFileWriter::Fail(const std::string& what) {
    if (!FFailed)
        FError = FPath + ": " + what;
    FFailed = true;
    return false;
}

bool TCaptureFileWriter::Put(const void* data, std::size_t size) {
    if (FFailed)
        return false;
    if (std::fwrite(data, 1, size, FFile) != size)
        return Fail(std::string("cannot write: ") + std::strerror(errno));
    return true;
}

bool TCaptureFileWriter::Open(const std::string& path, int linkType, TFileFormat format,
                              std::uint32_t snapLength) {
    Close();
    FPath = path;
    FError.clear();
    FFailed = false;
    FFormat = format;
    FLinkType = linkType;
    FSnapLength = std::clamp<std::uint32_t>(snapLength, 1, kMaxSnapLength);
    FFile = std::fopen(path.c_str(), "wb");
    if (FFile == nullptr)
        return Fail(std::string("cannot create: ") + std::strerror(errno));
    std::setvbuf(FFile, nullptr, _IOFBF, kStdioBuffer);

    if (format == TFileFormat::Pcap) {
        Put32(kPcapMagicMicroseconds);
        Put16(2); // version 2.4
        Put16(4);
        Put32(0); // time zone: UTC
        Put32(0); // accuracy of time stamps
        Put32(FSnapLength);
        Put32(static_cast<std::uint32_t>(linkType));
    } else {
        Put32(kPcapngSectionHeader);
        Put32(28);
        Put32(kPcapngByteOrderMagic);
        Put16(1); // version 1.0
        Put16(0);
        const std::uint64_t unknownSectionLength = ~std::uint64_t{0};
        Put(&unknownSectionLength, sizeof unknownSectionLength);
        Put32(28);

        // No options: the time stamp resolution is the default, microseconds.
        Put32(kPcapngInterfaceDescription);
        Put32(20);
        Put16(static_cast<std::uint16_t>(linkType));
        Put16(0);
        Put32(FSnapLength);
        Put32(20);
    }
    return !FFailed;
}

bool TCaptureFileWriter::Write(const TCraftedFrame& frame) {
    if (frame.LinkType != FLinkType)
        return Fail("a frame of link type " + std::to_string(frame.LinkType) +
                    " does not fit a file of link type " + std::to_string(FLinkType));
    return Write(frame.Bytes.data(), static_cast<std::uint32_t>(frame.Bytes.size()), frame.WireLen,
                 frame.Time);
}

bool TCaptureFileWriter::Write(const std::uint8_t* data, std::uint32_t caplen,
                               std::uint32_t wirelen, timeval time) {
    if (FFile == nullptr)
        return Fail("not open");
    if (FFailed)
        return false;
    caplen = std::min(caplen, FSnapLength);
    const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
    const auto micros = static_cast<std::uint64_t>(time.tv_usec);
    if (FFormat == TFileFormat::Pcap) {
        if (seconds > 0xFFFFFFFFu)
            return Fail("the time stamp " + std::to_string(seconds) + " does not fit a pcap file");
        Put32(static_cast<std::uint32_t>(seconds));
        Put32(static_cast<std::uint32_t>(micros));
        Put32(caplen);
        Put32(wirelen);
        Put(data, caplen);
    } else {
        if (seconds > (UINT64_MAX - micros) / 1000000)
            return Fail("the time stamp " + std::to_string(seconds) + "." + std::to_string(micros) +
                        " does not fit a pcapng file");
        const std::uint64_t stamp = seconds * 1000000 + micros;
        const std::uint32_t padded = PaddedTo4(caplen);
        const std::uint32_t blockLength = 32 + padded;
        Put32(kPcapngEnhancedPacket);
        Put32(blockLength);
        Put32(0); // interface
        Put32(static_cast<std::uint32_t>(stamp >> 32));
        Put32(static_cast<std::uint32_t>(stamp));
        Put32(caplen);
        Put32(wirelen);
        Put(data, caplen);
        static constexpr std::uint8_t kZeros[4] = {};
        Put(kZeros, padded - caplen);
        Put32(blockLength);
    }
    return !FFailed;
}

bool TCaptureFileWriter::Close() {
    if (FFile == nullptr)
        return !FFailed;
    if (std::fflush(FFile) != 0)
        Fail(std::string("cannot write: ") + std::strerror(errno));
    if (std::fclose(FFile) != 0)
        Fail(std::string("cannot close: ") + std::strerror(errno));
    FFile = nullptr;
    return !FFailed;
}

} // namespace murmel::gen
