#include "platform/CodePage.h"

#include "platform/Exception.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <utility>

namespace murmel {

namespace {

struct TCodePageInfo {
    int Number;
    const char* IconvName;
    // Lead-byte ranges, inclusive; empty for a single-byte code page.
    std::initializer_list<std::pair<unsigned char, unsigned char>> LeadRanges;
};

const TCodePageInfo* FindInfo(int codePage) {
    static const TCodePageInfo infos[] = {
        {932, "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {936, "CP936", {{0x81, 0xFE}}},
        {949, "CP949", {{0x81, 0xFE}}},
        {950, "CP950", {{0x81, 0xFE}}},
        {1252, "CP1252", {}},
    };
    for (const auto& info : infos)
        if (info.Number == codePage)
            return &info;
    return nullptr;
}

// iconv descriptors are not thread-safe and costly to open, so each thread keeps its own.
class TIconvCache {
public:
    ~TIconvCache() {
        for (auto& [key, cd] : FOpen)
            iconv_close(cd);
    }
    iconv_t Get(const char* to, const char* from) {
        auto key = std::string(to) + '<' + from;
        auto it = FOpen.find(key);
        if (it != FOpen.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr); // reset the shift state
            return it->second;
        }
        iconv_t cd = iconv_open(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1))
            FOpen.emplace(std::move(key), cd);
        return cd;
    }

private:
    std::map<std::string, iconv_t> FOpen;
};

iconv_t OpenConverter(const char* to, const char* from) {
    thread_local TIconvCache cache;
    return cache.Get(to, from);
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

// Converts with iconv; each byte sequence that iconv rejects becomes `replacement` and the
// conversion goes on after it, so it never fails.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, const TCodePage* codePage,
                    TRejectedLength rejectedLength) {
    std::string out;
    iconv_t cd = OpenConverter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (size_t i = 0; i < in.size(); ++i)
            out.append(replacement);
        return out;
    }
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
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
    return out;
}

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
    return Convert("UTF-8", FindInfo(FNumber)->IconvName, bytes, "\xEF\xBF\xBD", this,
                   RejectedFromCodePage);
}

std::string TCodePage::FromUtf8(std::string_view utf8) const {
    std::string to = std::string(FindInfo(FNumber)->IconvName);
    return Convert(to.c_str(), "UTF-8", utf8, "?", this, RejectedFromUtf8);
}

} // namespace murmel
