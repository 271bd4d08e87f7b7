#include "platform/ControlEscape.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace murmel {

void AppendHexEscape(unsigned value, int digits, char prefix, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

namespace {

// Bytes that pass as they are: those a run of plain text is made of, appended whole.
struct TPlainBytes {
    std::array<bool, 256> Ascii{};  // tab and the printable ASCII characters
    std::array<bool, 256> Octets{}; // the same and 0xA0 to 0xFF: plain bytes unconverted
};

constexpr TPlainBytes kPlain = [] {
    TPlainBytes plain;
    for (unsigned c = 0; c < 256; ++c) {
        plain.Ascii[c] = c == '\t' || (c >= 0x20 && c < 0x7F);
        plain.Octets[c] = plain.Ascii[c] || c >= 0xA0;
    }
    return plain;
}();

// Whether all eight bytes of the word are printable ASCII (0x20 to 0x7E): no byte below 0x20 and
// none above 0x7E, each tested on all bytes at once.
bool AllPrintable(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t above = ((word + ones * (0x7F - 0x7E)) | word) & highs;
    return (below | above) == 0;
}

} // namespace

void EscapeControls(std::string_view text, bool utf8, std::string& out) {
    const std::array<bool, 256>& plain = utf8 ? kPlain.Ascii : kPlain.Octets;
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n;) {
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (!AllPrintable(word))
                break;
        }
        if (i == n)
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (plain[c]) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        unsigned cp = c;
        if (utf8 && c >= 0x80) {
            length = Utf8SequenceAt(text, i, cp);
            if (length > 0 && cp > 0x9F) { // a character beyond C1: part of the run
                i += length;
                continue;
            }
        }
        out.append(text.substr(runStart, i - runStart));
        if (length == 0) { // no UTF-8
            AppendHexEscape(c, 2, 'x', out);
            length = 1;
        } else if (length == 1) { // C0, DEL, or a C1 byte unconverted
            AppendHexEscape(c, 2, 'x', out);
        } else { // C1 spelled in UTF-8
            AppendHexEscape(cp, 4, 'u', out);
        }
        i += length;
        runStart = i;
    }
    out.append(text.substr(runStart));
}

void AppendShownSegment(const TCodePage& codePage, std::string_view bytes, bool endsLine,
                        TClosingCr closingCr, std::string& scratch, std::string& out) {
    const bool closing = endsLine && bytes.ends_with('\r');
    if (closing)
        bytes.remove_suffix(1);
    scratch.clear();
    codePage.AppendUtf8(bytes, scratch);
    EscapeControls(scratch, true, out);
    if (closing && closingCr == TClosingCr::Keep)
        out += '\r';
}

} // namespace murmel
