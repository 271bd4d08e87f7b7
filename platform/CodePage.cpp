#include "platform/CodePage.h"

#include "platform/Exception.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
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
    // Lead-byte ranges, inclusive; empty for a single-byte code page.
    std::initializer_list<std::pair<unsigned char, unsigned char>> LeadRanges;
};

constexpr std::size_t kInfoCount = 5;

const TCodePageInfo* Infos() {
    static const TCodePageInfo infos[kInfoCount] = {
        {932, "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {936, "CP936", {{0x81, 0xFE}}},
        {949, "CP949", {{0x81, 0xFE}}},
        {950, "CP950", {{0x81, 0xFE}}},
        {1252, "CP1252", {}},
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

// How many input bytes one rejected sequence stands for: they all become one replacement.
using TRejectedLength = size_t (*)(const TCodePage* codePage, const unsigned char* at, size_t left);

// A lead byte and the byte after it are one character, valid or not, as in the scanner's
// lead-byte rule; counting them as one keeps the characters after a bad pair aligned. A byte
// below 0x40 is no trailing byte in any of these code pages (control characters, blank, digits),
// so it is kept as a character of its own.
size_t RejectedFromCodePage(const TCodePage* codePage, const unsigned char* at, size_t left) {
    if (left >= 2 && codePage->IsLeadByte(at[0]) && at[1] >= 0x40)
        return 2;
    return 1;
}

// A character that UTF-8 spells with several bytes and that has no mapping is one character:
// its lead byte and the continuation bytes after it (at most three) go together.
size_t RejectedFromUtf8(const TCodePage*, const unsigned char* at, size_t left) {
    size_t n = 1;
    while (n < left && n < 4 && (at[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

// Appends the conversion of in with the open descriptor cd; each byte sequence that iconv rejects
// becomes `replacement` and the conversion goes on after it, so it never fails.
void ConvertAppend(iconv_t cd, std::string_view in, std::string_view replacement,
                   const TCodePage* codePage, TRejectedLength rejectedLength, std::string& out) {
    const size_t start = out.size();
    out.resize(start + in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data() + start;
    size_t dstLeft = out.size() - start;
    while (srcLeft > 0) {
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ: an invalid sequence; EINVAL: a sequence cut by the end of the input.
        if (dstLeft < replacement.size()) {
            size_t used = dst - out.data();
            out.resize(out.size() * 2 + replacement.size());
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        for (char c : replacement)
            *dst++ = c;
        dstLeft -= replacement.size();
        const size_t skip =
            rejectedLength(codePage, reinterpret_cast<const unsigned char*>(src), srcLeft);
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
}

void AppendReplacements(size_t count, std::string_view replacement, std::string& out) {
    for (size_t i = 0; i < count; ++i)
        out.append(replacement);
}

// Converts with iconv as ConvertAppend does; without a converter every byte is a replacement.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, const TCodePage* codePage,
                    TRejectedLength rejectedLength) {
    std::string out;
    iconv_t cd = OpenConverter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        AppendReplacements(in.size(), replacement, out);
    } else {
        ResetState(cd);
        ConvertAppend(cd, in, replacement, codePage, rejectedLength, out);
    }
    return out;
}

bool IsAscii(unsigned char b) {
    return b < 0x80;
}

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

// Shorter stretches of ASCII between non-ASCII bytes stay with iconv: a call of its own costs
// more than converting them.
constexpr size_t kMinAsciiCopy = 16;

// The UTF-8 of each character of a code page that iconv converts alone: every byte from 0x80 on
// that is no lead byte, and every lead byte with each byte that may follow it, made once per code
// page by iconv itself. None of these code pages has shift states, so a character taken at a
// character boundary converts the same alone as within a text; AppendUtf8 looks its characters
// up here, several times faster than a call of iconv, and leaves the rest to iconv.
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

    // The character at p (left bytes, p[0] >= 0x80): its UTF-8 and how many bytes it took, or 0
    // when iconv is to decide.
    std::size_t Find(const TCodePage& codePage, const unsigned char* p, std::size_t left,
                     std::string_view& utf8) const {
        std::size_t index = p[0];
        std::size_t taken = 1;
        if (codePage.IsLeadByte(p[0])) {
            if (left < 2)
                return 0;
            index = std::size_t{p[0]} << 8 | p[1];
            taken = 2;
        }
        const TEntry& entry = FEntries[index];
        if (entry.Length == 0)
            return 0;
        utf8 = std::string_view(entry.Bytes, entry.Length);
        return taken;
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
        auto add = [&](std::size_t index, const unsigned char* in, std::size_t length) {
            char out[8];
            char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
            std::size_t srcLeft = length;
            char* dst = out;
            std::size_t dstLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            const auto produced = static_cast<std::size_t>(dst - out);
            // One character of at most three UTF-8 bytes, from all the input; anything else
            // (rejected, cut, or a mapping to more than one character) stays with iconv.
            if (rc == static_cast<std::size_t>(-1) || srcLeft != 0 || produced == 0 ||
                produced > 3 || (produced > 1 && (out[1] & 0xC0) != 0x80) ||
                (produced > 2 && (out[2] & 0xC0) != 0x80))
                return;
            TEntry& entry = FEntries[index];
            std::memcpy(entry.Bytes, out, produced);
            entry.Length = static_cast<unsigned char>(produced);
        };
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const auto lead = static_cast<unsigned char>(b);
            if (!codePage.IsLeadByte(lead)) {
                add(b, &lead, 1);
                continue;
            }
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

} // namespace

TCodePage::TCodePage(int codePage) : FNumber(codePage), FDbcsEnabled(false) {
    const TCodePageInfo* info = FindInfo(codePage);
    if (!info)
        throw Exception("CodePage00");
    for (auto [lo, hi] : info->LeadRanges) {
        FDbcsEnabled = true;
        for (int b = lo; b <= hi; ++b)
            FLead[b] = true;
    }
}

std::optional<int> TCodePage::Parse(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !FindInfo(value))
        return std::nullopt;
    return value;
}

const TCodePage& TCodePage::System() {
    static const TCodePage system([] {
        const char* env = std::getenv("MURMEL_CODEPAGE");
        if (env) {
            if (auto cp = Parse(env))
                return *cp;
        }
        return 949;
    }());
    return system;
}

std::u16string TCodePage::ToUtf16(std::string_view bytes) const {
    static constexpr char replacement[] = {char(0xFD), char(0xFF)}; // U+FFFD, little-endian
    std::string raw = Convert("UTF-16LE", FindInfo(FNumber)->IconvName, bytes,
                              std::string_view(replacement, 2), this, RejectedFromCodePage);
    std::u16string out(raw.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(raw[2 * i]) |
                          (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return out;
}

std::string TCodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    AppendUtf8(bytes, out);
    return out;
}

// Bytes below 0x80 are ASCII in every supported code page, each a character of its own (a
// double-byte character begins with a byte of 0x80 or more, though its second byte may be below
// 0x80), and none of these code pages has shift states. So a stretch of ASCII is copied as it is,
// and iconv sees only the stretches between, cut where the whole text's conversion has a
// character boundary too: behind an ASCII byte that follows another byte below 0x80 or that ends
// the character, valid or rejected, of the non-ASCII byte before it. The result is that of one
// iconv call over the whole text, byte for byte.
void TCodePage::AppendUtf8(std::string_view bytes, std::string& out) const {
    // The table takes the characters it knows; from the first it does not know, iconv goes on.
    if (const TUtf8Table* table = TUtf8Table::Of(FindInfo(FNumber), *this)) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            if (IsAscii(p[i])) {
                const std::size_t end = AsciiEnd(bytes, i);
                out.append(bytes.substr(i, end - i));
                i = end;
                continue;
            }
            std::string_view utf8;
            const std::size_t taken = table->Find(*this, p + i, n - i, utf8);
            if (taken == 0)
                break;
            out.append(utf8);
            i += taken;
        }
        if (i == n)
            return;
        bytes.remove_prefix(i);
    }
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const size_t n = bytes.size();
    // Without a converter every byte is a replacement, ASCII too, as ever.
    iconv_t cd = OpenToUtf8(FindInfo(FNumber));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        AppendReplacements(n, replacement, out);
        return;
    }
    size_t i = AsciiEnd(bytes, 0);
    out.append(bytes.substr(0, i)); // all of it in the common case of the chat protocol
    if (i < n)
        ResetState(cd);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    while (i < n) {
        // [i, end) goes to iconv: up to an ASCII stretch long enough to be copied, taken from its
        // second byte on, since its first may be the trailing byte of a double-byte character.
        size_t end = i;
        size_t copyEnd = n;
        while (end < n) {
            while (end < n && !IsAscii(p[end]))
                ++end;
            if (end == n)
                break;
            const size_t asciiEnd = AsciiEnd(bytes, end + 1);
            if (asciiEnd - (end + 1) >= kMinAsciiCopy || asciiEnd == n) {
                ++end;
                copyEnd = asciiEnd;
                break;
            }
            end = asciiEnd;
        }
        ConvertAppend(cd, bytes.substr(i, end - i), replacement, this, RejectedFromCodePage, out);
        if (end == n)
            break;
        out.append(bytes.substr(end, copyEnd - end));
        i = copyEnd;
    }
}

std::string TCodePage::FromUtf8(std::string_view utf8) const {
    std::string to = std::string(FindInfo(FNumber)->IconvName);
    return Convert(to.c_str(), "UTF-8", utf8, "?", this, RejectedFromUtf8);
}

} // namespace murmel
