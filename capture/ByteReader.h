#pragma once
// A bounds-checked view of one captured frame. Every field of a frame is read through it, so no
// read can pass the captured length: a field that is not (wholly) captured reads as 0, and Has()
// tells the caller when that matters. Offsets are 64-bit so that offset arithmetic on hostile
// header values cannot wrap around.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace murmel {

class TByteReader {
public:
    TByteReader(const std::uint8_t* data, std::uint32_t length)
        : FData(data), FLength(data ? length : 0) {}

    std::uint32_t Length() const { return FLength; }

    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= FLength && count <= FLength - offset;
    }

    std::uint8_t U8(std::uint64_t offset) const { return Has(offset, 1) ? FData[offset] : 0; }

    std::uint16_t Be16(std::uint64_t offset) const {
        if (!Has(offset, 2))
            return 0;
        return static_cast<std::uint16_t>((FData[offset] << 8) | FData[offset + 1]);
    }

    std::uint32_t Be32(std::uint64_t offset) const {
        if (!Has(offset, 4))
            return 0;
        return (std::uint32_t{FData[offset]} << 24) | (std::uint32_t{FData[offset + 1]} << 16) |
               (std::uint32_t{FData[offset + 2]} << 8) | std::uint32_t{FData[offset + 3]};
    }

    std::uint32_t Le32(std::uint64_t offset) const {
        if (!Has(offset, 4))
            return 0;
        return (std::uint32_t{FData[offset + 3]} << 24) | (std::uint32_t{FData[offset + 2]} << 16) |
               (std::uint32_t{FData[offset + 1]} << 8) | std::uint32_t{FData[offset]};
    }

    // Copies count bytes at offset into out; leaves out untouched and returns false unless all of
    // them are captured.
    bool Copy(std::uint64_t offset, void* out, std::uint64_t count) const {
        if (!Has(offset, count))
            return false;
        std::memcpy(out, FData + offset, count);
        return true;
    }

    // The count bytes at offset, or an empty view unless all of them are captured.
    std::string_view View(std::uint64_t offset, std::uint64_t count) const {
        if (count == 0 || !Has(offset, count))
            return {};
        return {reinterpret_cast<const char*>(FData + offset), static_cast<std::size_t>(count)};
    }

private:
    const std::uint8_t* FData;
    std::uint32_t FLength;
};

} // namespace murmel
