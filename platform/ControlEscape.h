#pragma once
// Control characters written visibly: the one rule by which murmel-dump and the log view (on
// screen, in a copy and in a saved file) show a payload's control characters, so that captured
// bytes can neither drive the terminal a text ends up in nor hide on the screen.
#include "platform/CodePage.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace murmel {

// Appends \<prefix> and value as that many upper-case hex digits ("\x1B", "\u0085").
void AppendHexEscape(unsigned value, int digits, char prefix, std::string& out);

// Writes the text with its control characters escaped: C0 except tab, DEL, and C1, so captured
// bytes cannot drive the terminal. utf8: the text is UTF-8; C1 are the code points U+0080 to
// U+009F (written \u0080) and bytes that are not UTF-8 are written \xNN. Otherwise the text is
// unconverted bytes and the bytes 0x80 to 0x9F are C1.
void EscapeControls(std::string_view text, bool utf8, std::string& out);

// What becomes of the CR that closes a line (the last byte of its last segment): the protocol's
// own line end, not part of the message.
enum class TClosingCr {
    Keep, // appended as it is
    Drop, // left out (the screen, Copy, Save and murmel-dump's text: the line's end, not text)
};

// One stored segment (bytes in codePage) as text: converted to UTF-8, control characters
// escaped; endsLine: the line's last segment, whose closing CR is not escaped but kept or
// dropped. scratch holds the conversion, so that a caller keeps its capacity between calls.
void AppendShownSegment(const TCodePage& codePage, std::string_view bytes, bool endsLine,
                        TClosingCr closingCr, std::string& scratch, std::string& out);

namespace detail {
inline bool IsContinuation(std::string_view text, std::size_t at, unsigned char lo = 0x80,
                           unsigned char hi = 0xBF) {
    if (at >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= lo && c <= hi;
}
} // namespace detail

// The length of the well-formed UTF-8 sequence at i (its code point in cp), or 0 when the byte
// there does not begin one. i < text.size(). Inline: the writers call it once per character.
[[gnu::always_inline]] inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t i,
                                                         unsigned& cp) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!detail::IsContinuation(text, i + 1, lo, hi))
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (k > 1 && !detail::IsContinuation(text, i + k))
            return 0;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return length;
}

} // namespace murmel
