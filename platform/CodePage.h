#pragma once
// The "ANSI code page" of this program: whether double-byte characters exist, which bytes are
// lead bytes, and the conversion of its text to Unicode for drawing and printing.
//
// The chat service speaks Korean, so the default is code page 949 whatever the Linux locale is.
// MURMEL_CODEPAGE may select 932, 936, 949, 950 (double-byte) or 1252 (single-byte).
// Thread-safe: a TCodePage is immutable after construction.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmel {

class TCodePage {
public:
    // Throws murmel::Exception for a code page other than 932, 936, 949, 950, 1252.
    explicit TCodePage(int codePage);

    // The process-wide code page: MURMEL_CODEPAGE when set and valid, otherwise 949.
    static const TCodePage& System();
    // Parses a code page number as given on a command line or in the environment.
    static std::optional<int> Parse(std::string_view text);

    int Number() const { return FNumber; }
    bool DbcsEnabled() const { return FDbcsEnabled; }
    // Whether the byte is in the lead-byte set (0 never is). This is set membership only;
    // whether a byte at a position *acts* as a lead byte depends on the bytes before it.
    bool IsLeadByte(unsigned char b) const { return FLead[b]; }

    // Conversion for display. Invalid or cut sequences become U+FFFD; never fails.
    std::u16string ToUtf16(std::string_view bytes) const;
    std::string ToUtf8(std::string_view bytes) const;
    // ToUtf8 appended to out, which keeps its capacity from one text to the next.
    void AppendUtf8(std::string_view bytes, std::string& out) const;
    // The reverse, for the demo feed and tests. Characters without a mapping become '?'.
    std::string FromUtf8(std::string_view utf8) const;

private:
    int FNumber;
    bool FDbcsEnabled;
    std::array<bool, 256> FLead{};
};

} // namespace murmel
