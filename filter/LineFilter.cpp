#include "filter/LineFilter.h"

#include "platform/AsciiCase.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace murmel {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(static_cast<std::uint8_t>(a[i])) !=
            AsciiLower(static_cast<std::uint8_t>(b[i])))
            return false;
    return true;
}

// One blank-separated word with its quotes resolved. Sets error on an open quote.
struct TWord {
    std::string Whole; // the word as text, its quotes resolved
    std::string Key;   // before the first unquoted ':' ahead of any quote, when there is one
    std::string Text;  // behind it
    bool HasKey = false;
};

std::optional<TWord> ReadWord(std::string_view expression, std::size_t& at, std::string& error) {
    TWord word;
    std::string* into = &word.Text; // at the colon Key takes it over and it holds the value
    bool quoted = false;
    bool anyQuote = false;
    while (at < expression.size()) {
        const char c = expression[at];
        if (!quoted && IsBlank(c))
            break;
        ++at;
        if (c == '"') {
            quoted = !quoted;
            anyQuote = true;
        } else if (quoted && c == '\\' && at < expression.size() &&
                   (expression[at] == '"' || expression[at] == '\\')) {
            into->push_back(expression[at]);
            word.Whole.push_back(expression[at++]);
        } else if (!quoted && c == ':' && !word.HasKey && !anyQuote) {
            // The key is what stood in front; the value follows, maybe quoted.
            word.HasKey = true;
            word.Key = std::move(word.Text);
            word.Text.clear();
            word.Whole.push_back(c);
        } else {
            into->push_back(c);
            word.Whole.push_back(c);
        }
    }
    if (quoted) {
        error = "a quote is not closed";
        return std::nullopt;
    }
    return word;
}

} // namespace

void AppendFolded(std::string_view utf8, std::string& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    out.reserve(out.size() + utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(AsciiLower(b)));
            ++i;
            continue;
        }
        // The CJK blocks and the Hangul syllables (U+3000 to U+9FFF, U+AC00 to U+D7FF) have no
        // case, and they are most of a Korean chat line: their three bytes are copied as they
        // are. (U+A000 to U+ABFF goes to ICU: Cyrillic and Latin letters with case live there.)
        if (b >= 0xE3 && b <= 0xED && length - i >= 3) {
            const std::uint8_t b1 = bytes[i + 1], b2 = bytes[i + 2];
            const bool caseless = b <= 0xE9 || (b == 0xEA && b1 >= 0xB0) || b == 0xEB ||
                                  b == 0xEC || (b == 0xED && b1 < 0xA0);
            if (caseless && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
                out.append(reinterpret_cast<const char*>(bytes + i), 3);
                i += 3;
                continue;
            }
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            c = 0xFFFD;
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, c);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
    }
}

std::string FoldCase(std::string_view utf8) {
    std::string out;
    AppendFolded(utf8, out);
    return out;
}

std::optional<TLineFilter> TLineFilter::Parse(std::string_view expression, std::string& error) {
    TLineFilter filter;
    std::size_t at = 0;
    while (true) {
        while (at < expression.size() && IsBlank(expression[at]))
            ++at;
        if (at == expression.size())
            return filter;
        std::optional<TWord> word = ReadWord(expression, at, error);
        if (!word)
            return std::nullopt;
        TTerm term;
        const std::string_view key = word->Key;
        if (word->HasKey && EqualsAsciiNoCase(key, "kind")) {
            term.Field = TField::Kind;
            if (EqualsAsciiNoCase(word->Text, "chat")) {
                term.Kind = TLineInfo::TKind::Chat;
            } else if (EqualsAsciiNoCase(word->Text, "system")) {
                term.Kind = TLineInfo::TKind::System;
            } else {
                error = "kind: takes chat or system";
                return std::nullopt;
            }
        } else if (word->HasKey &&
                   (EqualsAsciiNoCase(key, "speaker") || EqualsAsciiNoCase(key, "channel"))) {
            term.Field = EqualsAsciiNoCase(key, "speaker") ? TField::Speaker : TField::Channel;
            if (word->Text.empty()) {
                error = std::string(key) + ": needs a name";
                return std::nullopt;
            }
            term.Value = FoldCase(word->Text);
        } else {
            // Any other word is text, its colon included.
            if (word->Whole.empty())
                continue; // "" alone
            term.Value = FoldCase(word->Whole);
        }
        filter.FTerms.push_back(std::move(term));
    }
}

bool TLineFilter::Matches(const TFilterSubject& line) const {
    for (const TTerm& term : FTerms) {
        switch (term.Field) {
        case TField::Text:
            if (line.Text.find(term.Value) == std::string_view::npos)
                return false;
            break;
        case TField::Speaker:
            if (line.Kind != TLineInfo::TKind::Chat || line.Speaker != term.Value)
                return false;
            break;
        case TField::Channel:
            if (line.Kind != TLineInfo::TKind::Chat || line.Channel != term.Value)
                return false;
            break;
        case TField::Kind:
            if (line.Kind != term.Kind)
                return false;
            break;
        }
    }
    return true;
}

} // namespace murmel
