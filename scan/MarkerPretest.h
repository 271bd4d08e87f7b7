#pragma once
// TMarkerPretest: a cheap necessary condition for a case-insensitive scan (TDWKMPScan with
// IgnoreCase) to find one marker in a text: somewhere the marker's last byte, which compares
// equal only to itself, behind bytes that upper-case to the marker's. The scanner compares a byte
// either upper-cased ('a'..'z' only) or unchanged (a trailing byte), so every match it can report
// has this form; whether a place of this form is one (a trailing byte is not folded) is left to
// the scanner. Vectors test the first and the last byte of 16 or 32 places at once: in payloads
// without the marker hardly any place passes both, so this runs at memory speed.
//
// Stateless and read-only: any number of threads may use one pretest.
#include "platform/AsciiCase.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace murmel {

class TMarkerPretest {
public:
    static constexpr std::size_t kNone = std::string_view::npos;
    static constexpr std::size_t kMaxMarker = 32;

    // The marker as the scanner compares it under IgnoreCase: 2 to kMaxMarker bytes, the first an
    // upper-case ASCII letter, the last none of the ASCII letters, no lower-case letter anywhere.
    // Anything else raises std::invalid_argument (a compile error when constructed constexpr).
    // The pretest keeps a view: the marker's bytes must outlive it.
    constexpr explicit TMarkerPretest(std::string_view marker) : FMarker(marker) {
        if (marker.size() < 2 || marker.size() > kMaxMarker ||
            !IsAsciiUpper(static_cast<std::uint8_t>(marker.front())) ||
            IsAsciiLetter(static_cast<std::uint8_t>(marker.back())))
            throw std::invalid_argument("marker pretest: the marker has no letter first or a "
                                        "letter last, or its length is out of range");
        for (const char c : marker)
            if (IsAsciiLower(static_cast<std::uint8_t>(c)))
                throw std::invalid_argument("marker pretest: a lower-case letter in the marker");
    }

    // The first start at or after `from` where text holds the marker's form, or kNone.
    std::size_t Find(std::string_view text, std::size_t from = 0) const;
    bool MayHold(std::string_view text) const { return Find(text) != kNone; }

    std::string_view Marker() const { return FMarker; }

private:
    std::string_view FMarker;
};

} // namespace murmel
