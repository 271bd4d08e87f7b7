// What the code pages are, as opposed to how their text converts: which ones this program knows,
// their lead bytes, and the process-wide choice. The same on every platform; the conversion is
// CodePage.cpp (iconv) or CodePageWin.cpp (the system's tables).
#include "platform/CodePage.h"

#include "platform/Exception.h"

#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace murmel {

namespace {

struct TKnownCodePage {
    int Number;
    // Lead-byte ranges, inclusive; empty for a single-byte code page.
    std::initializer_list<std::pair<unsigned char, unsigned char>> LeadRanges;
};

const TKnownCodePage* FindKnown(int codePage) {
    static const TKnownCodePage known[] = {
        {932, {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {936, {{0x81, 0xFE}}},
        {949, {{0x81, 0xFE}}},
        {950, {{0x81, 0xFE}}},
        {1252, {}},
    };
    for (const TKnownCodePage& entry : known)
        if (entry.Number == codePage)
            return &entry;
    return nullptr;
}

} // namespace

TCodePage::TCodePage(int codePage) : FNumber(codePage), FDbcsEnabled(false) {
    const TKnownCodePage* known = FindKnown(codePage);
    if (!known)
        throw Exception("CodePage00");
    for (auto [lo, hi] : known->LeadRanges) {
        FDbcsEnabled = true;
        for (int b = lo; b <= hi; ++b)
            FLead[b] = true;
    }
}

std::optional<int> TCodePage::Parse(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !FindKnown(value))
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

} // namespace murmel
