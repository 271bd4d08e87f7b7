// The code pages on Windows: the system's own tables (MultiByteToWideChar, WideCharToMultiByte),
// with the result of the Linux build (glibc's iconv) for every byte sequence. Where the two differ,
// the Linux result is the rule (CONTRIBUTING.md, "Code pages on both platforms"): bytes that the
// code page leaves undefined and the user-defined areas are not characters, even where Windows
// gives them a C1 control or a private-use code point.
//
// Each character is looked up in a table made once per code page from the system's conversion of
// that character alone (none of these code pages has shift states), so a text converts in one
// pass, and no per-thread state exists: nothing here is a thread_local with a destructor.
#include "platform/CodePage.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace murmel {

namespace {

struct TCodePageInfo {
    int Number;
    // Whether a byte the code page leaves undefined that Windows maps to a C1 control is one:
    // only 950's 0x80, which glibc maps the same way.
    bool C1;
    // The private-use code points that are characters here (inclusive), where glibc maps the
    // user-defined area as Windows does: all of them in 932, 950's ETEN rows (0xC6A1 to 0xC8FE).
    char32_t PrivateUseFirst;
    char32_t PrivateUseLast;
    // Code points that glibc writes as other bytes than Windows does (or at all, where Windows
    // has no mapping of its own): its choice wins.
    std::initializer_list<std::pair<char32_t, const char*>> Written;
};

constexpr std::size_t kInfoCount = 5;

const TCodePageInfo* Infos() {
    static const TCodePageInfo infos[kInfoCount] = {
        {932,
         false,
         0xE000,
         0xF8FF,
         {{0xA2, "\x81\x91"},
          {0xA3, "\x81\x92"},
          {0xA5, "\x5C"},
          {0xAC, "\x81\xCA"},
          {0x2014, "\x81\x5C"},
          {0x2016, "\x81\x61"},
          {0x203E, "\x7E"},
          {0x2212, "\x81\x7C"},
          {0x301C, "\x81\x60"}}},
        {936, false, 1, 0, {}},
        {949, false, 1, 0, {}},
        {950,
         true,
         0xF6B1,
         0xF848,
         {{0x2550, "\xA2\xA4"}, {0x255E, "\xA2\xA5"}, {0x2561, "\xA2\xA7"}, {0x256A, "\xA2\xA6"}}},
        {1252, false, 1, 0, {}},
    };
    return infos;
}

const TCodePageInfo* FindInfo(int codePage) {
    for (std::size_t k = 0; k < kInfoCount; ++k)
        if (Infos()[k].Number == codePage)
            return &Infos()[k];
    return nullptr;
}

// Bytes the code page leaves undefined, which Windows gives C1 controls, and the user-defined
// areas where they are no characters.
bool IsNotCharacter(const TCodePageInfo& info, char32_t c) {
    if (c >= 0x80 && c <= 0x9F)
        return !info.C1;
    if (c >= 0xE000 && c <= 0xF8FF)
        return c < info.PrivateUseFirst || c > info.PrivateUseLast;
    return false;
}

// The code points of each character of a code page: every byte from 0x80 on that is no lead
// byte, and every lead byte with each byte from 0x40 on.
class TCharTable {
public:
    static const TCharTable& Of(const TCodePageInfo* info, const TCodePage& codePage) {
        static std::once_flag once[kInfoCount];
        static TCharTable tables[kInfoCount];
        const std::size_t k = static_cast<std::size_t>(info - Infos());
        std::call_once(once[k], [&] { tables[k].Build(*info, codePage); });
        return tables[k];
    }

    // The code point of the character at p (p[0] >= 0x80, left bytes), and how many bytes it
    // took; 0 when the bytes are no character.
    std::size_t Find(const TCodePage& codePage, const unsigned char* p, std::size_t left,
                     char32_t& codePoint) const {
        std::size_t index = p[0];
        std::size_t taken = 1;
        if (codePage.IsLeadByte(p[0])) {
            if (left < 2 || p[1] < 0x40)
                return 0;
            index = std::size_t{p[0]} << 8 | p[1];
            taken = 2;
        }
        codePoint = FCodePoints[index];
        return codePoint == 0 ? 0 : taken;
    }

private:
    void Build(const TCodePageInfo& info, const TCodePage& codePage) {
        FCodePoints.assign(codePage.DbcsEnabled() ? 0x10000 : 0x100, 0);
        auto add = [&](std::size_t index, const unsigned char* in, int length) {
            wchar_t out[4];
            const int n = MultiByteToWideChar(static_cast<UINT>(info.Number), MB_ERR_INVALID_CHARS,
                                              reinterpret_cast<const char*>(in), length, out, 4);
            char32_t c = 0;
            if (n == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF))
                c = out[0];
            else if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 &&
                     out[1] <= 0xDFFF)
                c = 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
            // The system's stand-in for what it cannot map is no character either.
            if (c == 0xFFFD || (c == u'?' && !(length == 1 && in[0] == '?')))
                c = 0;
            if (c != 0 && IsNotCharacter(info, c))
                c = 0;
            FCodePoints[index] = c;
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
    }

    std::vector<char32_t> FCodePoints; // 0: no character
};

// Invalid or cut sequences: a lead byte and the byte after it are one character, valid or not,
// as in the scanner's lead-byte rule; a byte below 0x40 is no trailing byte, so it is kept.
std::size_t RejectedLength(const TCodePage& codePage, const unsigned char* at, std::size_t left) {
    if (left >= 2 && codePage.IsLeadByte(at[0]) && at[1] >= 0x40)
        return 2;
    return 1;
}

// Calls emit(codePoint) for each character of bytes, U+FFFD for each rejected sequence.
template <typename TEmit>
void Decode(const TCodePage& codePage, std::string_view bytes, TEmit&& emit) {
    const TCharTable& table = TCharTable::Of(FindInfo(codePage.Number()), codePage);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            emit(char32_t{p[i]});
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t taken = table.Find(codePage, p + i, n - i, c);
        if (taken == 0) {
            c = 0xFFFD;
            taken = RejectedLength(codePage, p + i, n - i);
        }
        emit(c);
        i += taken;
    }
}

void AppendUtf8Of(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One character of UTF-8 at p: its code point and length, or length 0 when the bytes there are
// no well-formed character (then how many bytes one '?' stands for is in rejected).
std::size_t NextUtf8(const unsigned char* p, std::size_t left, char32_t& c, std::size_t& rejected) {
    const unsigned char b = p[0];
    std::size_t length = 0;
    char32_t min = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        min = 0x10000;
    }
    bool valid = length != 0 && left >= length;
    for (std::size_t k = 1; valid && k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            valid = false;
        else
            c = c << 6 | (p[k] & 0x3F);
    }
    if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        valid = false;
    if (valid)
        return length;
    // A lead byte and the continuation bytes after it (at most three) go together.
    rejected = 1;
    while (rejected < left && rejected < 4 && (p[rejected] & 0xC0) == 0x80)
        ++rejected;
    return 0;
}

} // namespace

std::u16string TCodePage::ToUtf16(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    Decode(*this, bytes, [&out](char32_t c) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    });
    return out;
}

std::string TCodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    AppendUtf8(bytes, out);
    return out;
}

void TCodePage::AppendUtf8(std::string_view bytes, std::string& out) const {
    out.reserve(out.size() + bytes.size());
    Decode(*this, bytes, [&out](char32_t c) { AppendUtf8Of(c, out); });
}

std::string TCodePage::FromUtf8(std::string_view utf8) const {
    const TCodePageInfo* info = FindInfo(FNumber);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        char32_t c = 0;
        std::size_t rejected = 0;
        const std::size_t length = NextUtf8(p + i, n - i, c, rejected);
        if (length == 0) {
            out.push_back('?');
            i += rejected;
            continue;
        }
        i += length;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        bool written = false;
        for (const auto& [codePoint, bytes] : info->Written) {
            if (codePoint == c) {
                out.append(bytes);
                written = true;
            }
        }
        if (written)
            continue;
        wchar_t wide[2];
        int wideLength = 1;
        if (c < 0x10000) {
            wide[0] = static_cast<wchar_t>(c);
        } else {
            wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            wideLength = 2;
        }
        // No best fit: a character without a mapping of its own is '?', never a look-alike.
        char bytes[8];
        BOOL usedDefault = FALSE;
        const int got = WideCharToMultiByte(static_cast<UINT>(FNumber), WC_NO_BEST_FIT_CHARS, wide,
                                            wideLength, bytes, sizeof bytes, nullptr, &usedDefault);
        // Kept only when the bytes read back as this very character: a sequence that is no
        // character here is never written either.
        char32_t back = 0;
        const bool mapped =
            got > 0 && !usedDefault &&
            TCharTable::Of(info, *this)
                    .Find(*this, reinterpret_cast<const unsigned char*>(bytes),
                          static_cast<std::size_t>(got), back) == static_cast<std::size_t>(got) &&
            back == c;
        if (mapped)
            out.append(bytes, static_cast<std::size_t>(got));
        else
            out.push_back('?');
    }
    return out;
}

} // namespace murmel
