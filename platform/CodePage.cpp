#include "platform/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <utility>
#include <vector>

namespace murmel {

namespace {

struct TCodePageInfo {
    int Number;
    const char* IconvName;
};

constexpr std::size_t kInfoCount = 5;

const TCodePageInfo* Infos() {
    static const TCodePageInfo infos[kInfoCount] = {
        {932, "CP932"}, {936, "CP936"}, {949, "CP949"}, {950, "CP950"}, {1252, "CP1252"},
    };
    return infos;
}

const TCodePageInfo* FindInfo(int codePage) {
    for (std::size_t k = 0; k < kInfoCount; ++k)
        if (Infos()[k].Number == codePage)
            return &Infos()[k];
    return nullptr;
}

// iconv descriptors are not thread-safe and costly to open, so each thread keeps its own. A
// thread uses a few pairs at most, and a lookup runs for every text converted: a short list
// compared by name, no key built. Whoever converts resets the shift state first (ResetState).
class TIconvCache {
public:
    ~TIconvCache() {
        for (const TEntry& entry : FOpen)
            iconv_close(entry.Cd);
    }
    iconv_t Get(const char* to, const char* from) {
        for (const TEntry& entry : FOpen) {
            if (entry.To == to && entry.From == from)
                return entry.Cd;
        }
        iconv_t cd = iconv_open(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1))
            FOpen.push_back({to, from, cd});
        return cd;
    }

private:
    struct TEntry {
        std::string To;
        std::string From;
        iconv_t Cd;
    };
    std::vector<TEntry> FOpen;
};

iconv_t OpenConverter(const char* to, const char* from) {
    thread_local TIconvCache cache;
    return cache.Get(to, from);
}

// ToUtf8's converter of the code page, found by the code page's entry in the table instead of by
// name, since ToUtf8 runs for every text segment murmel-dump writes. A failed open is asked again
// next time, as OpenConverter does.
iconv_t OpenToUtf8(const TCodePageInfo* info) {
    struct TKnown {
        const TCodePageInfo* Info = nullptr;
        iconv_t Cd = nullptr;
    };
    thread_local std::array<TKnown, 8> known; // more than the table has
    for (TKnown& entry : known) {
        if (entry.Info == info)
            return entry.Cd;
        if (entry.Info == nullptr) {
            iconv_t cd = OpenConverter("UTF-8", info->IconvName);
            if (cd != reinterpret_cast<iconv_t>(-1))
                entry = {info, cd};
            return cd;
        }
    }
    return OpenConverter("UTF-8", info->IconvName);
}

void ResetState(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD"; // U+FFFD

bool IsAscii(unsigned char b) {
    return b < 0x80;
}

// How many bytes the character at p takes (left > 0 bytes remain, p[0] >= 0x80): a lead byte and
// the byte after it are one character, valid or not, as in the scanner's lead-byte rule, which
// keeps the characters after a bad pair aligned. A byte below 0x40 is no trailing byte in any of
// these code pages (control characters, blank, digits), so it is kept as a character of its own.
// The length is ours, never the converter's: glibc's CP949 takes some rejected pairs (A2 E8) and
// reports them as not taken, and counting from its word once lost the characters after them and
// ran past the end of the text.
std::size_t CharacterLength(const TCodePage& codePage, const unsigned char* p, std::size_t left) {
    if (left >= 2 && codePage.IsLeadByte(p[0]) && p[1] >= 0x40)
        return 2;
    return 1;
}

// The UTF-8 of exactly the bytes [in, in + length) as one character, appended to out; U+FFFD when
// the converter rejects them, finds them cut, or leaves any of them unread.
void ConvertOneCharacter(iconv_t cd, const unsigned char* in, std::size_t length,
                         std::string& out) {
    char buffer[32];
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
    std::size_t srcLeft = length;
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    ResetState(cd);
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const auto produced = static_cast<std::size_t>(dst - buffer);
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0 || produced == 0)
        out.append(kUtf8Replacement);
    else
        out.append(buffer, produced);
}

// The UTF-8 of each character of a code page, made once per code page by iconv itself, one
// character at a time: every byte from 0x80 on alone (a lead byte alone is a cut character), and
// every lead byte with each byte from 0x40 on after it. A character iconv rejects is stored as
// U+FFFD. None of these code pages has shift states, so a character converts the same alone as
// within a text; AppendUtf8 looks every character up here, several times faster than a call of
// iconv, and asks iconv only of the few whose UTF-8 does not fit an entry.
class TUtf8Table {
public:
    // Null when the code page has no converter.
    static const TUtf8Table* Of(const TCodePageInfo* info, const TCodePage& codePage) {
        static std::once_flag once[kInfoCount];
        static TUtf8Table tables[kInfoCount];
        const std::size_t k = static_cast<std::size_t>(info - Infos());
        std::call_once(once[k], [&] { tables[k].Build(info, codePage); });
        return tables[k].FUsable ? &tables[k] : nullptr;
    }

    // The UTF-8 of the character of `length` bytes at p (p[0] >= 0x80), or an empty view when
    // iconv is to convert it.
    std::string_view Find(const unsigned char* p, std::size_t length) const {
        const std::size_t index = length == 2 ? (std::size_t{p[0]} << 8 | p[1]) : p[0];
        const TEntry& entry = FEntries[index];
        return std::string_view(entry.Bytes, entry.Length);
    }

private:
    struct TEntry {
        char Bytes[3];
        unsigned char Length = 0; // 0: not in the table
    };

    void Build(const TCodePageInfo* info, const TCodePage& codePage) {
        iconv_t cd = iconv_open("UTF-8", info->IconvName);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        FEntries.resize(codePage.DbcsEnabled() ? 0x10000 : 0x100);
        std::string utf8;
        auto add = [&](std::size_t index, const unsigned char* in, std::size_t length) {
            utf8.clear();
            ConvertOneCharacter(cd, in, length, utf8);
            // One character of at most three UTF-8 bytes fits; anything longer (a character
            // beyond the first plane, or a mapping to several characters) stays with iconv.
            const std::size_t produced = utf8.size();
            if (produced > 3 || (produced > 1 && (utf8[1] & 0xC0) != 0x80) ||
                (produced > 2 && (utf8[2] & 0xC0) != 0x80))
                return;
            TEntry& entry = FEntries[index];
            std::memcpy(entry.Bytes, utf8.data(), produced);
            entry.Length = static_cast<unsigned char>(produced);
        };
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const auto lead = static_cast<unsigned char>(b);
            add(b, &lead, 1);
            if (!codePage.IsLeadByte(lead))
                continue;
            for (unsigned t = 0x40; t <= 0xFF; ++t) {
                const unsigned char pair[2] = {lead, static_cast<unsigned char>(t)};
                add(b << 8 | t, pair, 2);
            }
        }
        iconv_close(cd);
        FUsable = true;
    }

    std::vector<TEntry> FEntries;
    bool FUsable = false;
};

// The end of the stretch of bytes below 0x80 that starts at i.
size_t AsciiEnd(std::string_view bytes, size_t i) {
    const size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Eight bytes at a time while none has its top bit set.
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n && IsAscii(p[i]))
        ++i;
    return i;
}

// How many bytes the UTF-8 character at p takes (left > 0, p[0] >= 0x80): its lead byte and the
// continuation bytes after it, as many as the lead byte announces and are there. A continuation
// byte without a lead, or a byte that is no lead, is a character of its own.
std::size_t Utf8CharacterLength(const unsigned char* p, std::size_t left) {
    std::size_t expected = 1;
    if (p[0] >= 0xC0 && p[0] < 0xE0)
        expected = 2;
    else if (p[0] >= 0xE0 && p[0] < 0xF0)
        expected = 3;
    else if (p[0] >= 0xF0 && p[0] < 0xF8)
        expected = 4;
    std::size_t n = 1;
    while (n < expected && n < left && (p[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

// The code page's bytes of exactly [in, in + length) as one character, appended to out; '?' when
// it has no mapping or the converter leaves any of it unread.
void FromOneUtf8Character(iconv_t cd, const unsigned char* in, std::size_t length,
                          std::string& out) {
    char buffer[16];
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
    std::size_t srcLeft = length;
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    ResetState(cd);
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const auto produced = static_cast<std::size_t>(dst - buffer);
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0 || produced == 0)
        out += '?';
    else
        out.append(buffer, produced);
}

// UTF-16 of UTF-8 that this file wrote (valid, no surrogates); anything else is U+FFFD per byte.
void AppendUtf16OfUtf8(std::string_view utf8, std::u16string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t length = IsAscii(p[i]) ? 1 : Utf8CharacterLength(p + i, n - i);
        char32_t c = u'\uFFFD';
        if (length == 1 && IsAscii(p[i]))
            c = p[i];
        else if (length == 2 && p[i] >= 0xC2 && p[i] < 0xE0)
            c = char32_t(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F);
        else if (length == 3 && p[i] >= 0xE0 && p[i] < 0xF0)
            c = char32_t(p[i] & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
        else if (length == 4 && p[i] >= 0xF0 && p[i] < 0xF5)
            c = char32_t(p[i] & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 |
                char32_t(p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += u'\uFFFD';
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
}

} // namespace

std::u16string TCodePage::ToUtf16(std::string_view bytes) const {
    std::string utf8;
    AppendUtf8(bytes, utf8);
    std::u16string out;
    out.reserve(utf8.size());
    AppendUtf16OfUtf8(utf8, out);
    return out;
}

std::string TCodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    AppendUtf8(bytes, out);
    return out;
}

// Bytes below 0x80 are ASCII in every supported code page, each a character of its own (a
// double-byte character begins with a byte of 0x80 or more, though its second byte may be below
// 0x80), so a stretch of ASCII is copied as it is; every other character, its length counted
// here, is looked up in the code page's table.
void TCodePage::AppendUtf8(std::string_view bytes, std::string& out) const {
    const TCodePageInfo* info = FindInfo(FNumber);
    const TUtf8Table* table = TUtf8Table::Of(info, *this);
    const std::size_t n = bytes.size();
    // Without a converter every byte is a replacement, ASCII too, as ever.
    if (table == nullptr) {
        for (std::size_t i = 0; i < n; ++i)
            out.append(kUtf8Replacement);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < n) {
        if (IsAscii(p[i])) {
            const std::size_t end = AsciiEnd(bytes, i);
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        const std::size_t length = CharacterLength(*this, p + i, n - i);
        const std::string_view utf8 = table->Find(p + i, length);
        if (!utf8.empty()) {
            out.append(utf8);
        } else {
            iconv_t cd = OpenToUtf8(info);
            if (cd == reinterpret_cast<iconv_t>(-1))
                out.append(kUtf8Replacement);
            else
                ConvertOneCharacter(cd, p + i, length, out);
        }
        i += length;
    }
}

// One character at a time, each taken whole by its own count, as AppendUtf8 does.
std::string TCodePage::FromUtf8(std::string_view utf8) const {
    std::string out;
    const std::size_t n = utf8.size();
    iconv_t cd = OpenConverter(FindInfo(FNumber)->IconvName, "UTF-8");
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < n;) {
        if (IsAscii(p[i])) {
            const std::size_t end = AsciiEnd(utf8, i);
            if (cd == reinterpret_cast<iconv_t>(-1))
                out.append(end - i, '?');
            else
                out.append(utf8.substr(i, end - i));
            i = end;
            continue;
        }
        const std::size_t length = Utf8CharacterLength(p + i, n - i);
        if (cd == reinterpret_cast<iconv_t>(-1))
            out += '?';
        else
            FromOneUtf8Character(cd, p + i, length, out);
        i += length;
    }
    return out;
}

} // namespace murmel
