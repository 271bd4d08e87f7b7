#include "filter/LineFilter.h"

#include "platform/AsciiCase.h"
#include "platform/TimeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <ctime>
#include <utility>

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

bool IsDigits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int Number(std::string_view text, std::size_t at, std::size_t count) {
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

// "18:00" or "18:00:30": the time that may follow a date as a word of its own.
bool IsTimeOfDay(std::string_view text) {
    return (text.size() == 5 || text.size() == 8) && IsDigits(text, 0, 2) && text[2] == ':' &&
           IsDigits(text, 3, 2) && (text.size() == 5 || (text[5] == ':' && IsDigits(text, 6, 2)));
}

// Local midnight (plus hours, minutes, seconds) of a calendar day as microseconds since 1970, or
// no value when the fields name no such moment (2027-02-30).
std::optional<std::int64_t> LocalMoment(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const std::time_t t = std::mktime(&fields);
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31))
        return std::nullopt;
    // mktime carries an overflowing day into the next month; a date that moved was not a date.
    if (fields.tm_year != year - 1900 || fields.tm_mon != month - 1 || fields.tm_mday != day)
        return std::nullopt;
    return static_cast<std::int64_t>(t) * 1'000'000;
}

// "2027-01-04", "2027-01-04 18:00", "2027-01-04T18:00:30".
std::optional<std::int64_t> ParseMoment(std::string_view text) {
    if (text.size() < 10 || !IsDigits(text, 0, 4) || text[4] != '-' || !IsDigits(text, 5, 2) ||
        text[7] != '-' || !IsDigits(text, 8, 2))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (text.size() > 10) {
        const std::string_view time = text.substr(11);
        if ((text[10] != ' ' && text[10] != 'T') || !IsTimeOfDay(time))
            return std::nullopt;
        hour = Number(time, 0, 2);
        minute = Number(time, 3, 2);
        second = time.size() == 8 ? Number(time, 6, 2) : 0;
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    return LocalMoment(Number(text, 0, 4), Number(text, 5, 2), Number(text, 8, 2), hour, minute,
                       second);
}

// The calendar day daysBack before the one that holds nowUs, as [from, to).
std::optional<std::pair<std::int64_t, std::int64_t>> LocalDay(std::int64_t nowUs, int daysBack) {
    const std::time_t now = static_cast<std::time_t>(nowUs / 1'000'000);
    std::tm fields{};
#ifdef _WIN32
    if (localtime_s(&fields, &now) != 0)
        return std::nullopt;
#else
    if (!localtime_r(&now, &fields))
        return std::nullopt;
#endif
    const int year = fields.tm_year + 1900, month = fields.tm_mon + 1;
    std::tm start{};
    start.tm_year = year - 1900;
    start.tm_mon = month - 1;
    start.tm_mday = fields.tm_mday - daysBack;
    start.tm_isdst = -1;
    std::tm end = start;
    end.tm_mday += 1;
    const std::time_t from = std::mktime(&start), to = std::mktime(&end);
    if (from == static_cast<std::time_t>(-1) || to == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::pair{static_cast<std::int64_t>(from) * 1'000'000,
                     static_cast<std::int64_t>(to) * 1'000'000};
}

// One word with its quotes resolved.
struct TWord {
    std::string Whole; // the word as text, its quotes resolved
    std::string Key;   // before the first unquoted ':' ahead of any quote, when there is one
    std::string Text;  // behind it
    bool HasKey = false;
    bool AnyQuote = false;
};

struct TToken {
    enum class TType { End, Word, Open, Close, Minus, Or, And, Not };
    TType Type = TType::End;
    TWord Word;
    std::size_t Position = 0;
    std::string Spelling; // as typed, for messages
};

bool EndsWord(char c) {
    return IsBlank(c) || c == '(' || c == ')';
}

bool ReadWord(std::string_view expression, std::size_t& at, TWord& word, TFilterError& error) {
    const std::size_t start = at;
    std::string* into = &word.Text; // at the colon Key takes it over and it holds the value
    bool quoted = false;
    while (at < expression.size()) {
        const char c = expression[at];
        if (!quoted && EndsWord(c))
            break;
        ++at;
        if (c == '"') {
            quoted = !quoted;
            word.AnyQuote = true;
        } else if (quoted && c == '\\' && at < expression.size() &&
                   (expression[at] == '"' || expression[at] == '\\')) {
            into->push_back(expression[at]);
            word.Whole.push_back(expression[at++]);
        } else if (!quoted && c == ':' && !word.HasKey && !word.AnyQuote) {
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
        error = {filter_message::kOpenQuote, {}, start};
        return false;
    }
    return true;
}

class TTokenizer {
public:
    TTokenizer(std::string_view expression, const TFilterOptions& options)
        : FExpression(expression), FOptions(options) {}

    bool Next(TToken& token, TFilterError& error) {
        token = TToken();
        while (FAt < FExpression.size() && IsBlank(FExpression[FAt]))
            ++FAt;
        token.Position = FAt;
        if (FAt == FExpression.size())
            return true;
        const char c = FExpression[FAt];
        // An unquoted '-' in front of a word negates it; alone it still needs its term.
        if (c == '(' || c == ')' || c == '-') {
            token.Type = c == '('   ? TToken::TType::Open
                         : c == ')' ? TToken::TType::Close
                                    : TToken::TType::Minus;
            token.Spelling = std::string(1, c);
            ++FAt;
            return true;
        }
        token.Type = TToken::TType::Word;
        if (!ReadWord(FExpression, FAt, token.Word, error))
            return false;
        token.Spelling = std::string(FExpression.substr(token.Position, FAt - token.Position));
        const TWord& word = token.Word;
        if (!word.AnyQuote && !word.HasKey) {
            if (EqualsAsciiNoCase(word.Whole, "or"))
                token.Type = TToken::TType::Or;
            else if (EqualsAsciiNoCase(word.Whole, "and"))
                token.Type = TToken::TType::And;
            else if (EqualsAsciiNoCase(word.Whole, "not"))
                token.Type = TToken::TType::Not;
        }
        // A date's time of day may follow as a word of its own: before:2027-01-04 18:00.
        if (FOptions.Time && word.HasKey && !word.Text.empty() &&
            (EqualsAsciiNoCase(word.Key, "after") || EqualsAsciiNoCase(word.Key, "before"))) {
            std::size_t at = FAt;
            while (at < FExpression.size() && IsBlank(FExpression[at]))
                ++at;
            std::size_t end = at;
            while (end < FExpression.size() && !EndsWord(FExpression[end]))
                ++end;
            if (at > FAt && IsTimeOfDay(FExpression.substr(at, end - at))) {
                token.Word.Text += ' ';
                token.Word.Text += FExpression.substr(at, end - at);
                FAt = end;
            }
        }
        return true;
    }

private:
    std::string_view FExpression;
    const TFilterOptions& FOptions;
    std::size_t FAt = 0;
};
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

namespace {

using TNode = TLineFilter::TNode;
using TType = TToken::TType;

// Recursive descent over the tokens: or over and over unary over a term or a group.
class TParser {
public:
    TParser(std::string_view expression, const TFilterOptions& options, TFilterError& error)
        : FTokens(expression, options), FOptions(options), FError(error) {}

    std::optional<std::optional<TNode>> Run() {
        if (!Advance())
            return std::nullopt;
        if (FToken.Type == TType::End)
            return std::optional<TNode>();
        std::optional<TNode> root = ParseOr();
        if (!root)
            return std::nullopt;
        if (FToken.Type == TType::Close)
            return Fail(filter_message::kStrayParenthesis, {});
        return std::optional<TNode>(std::move(root));
    }

private:
    bool Advance() { return FTokens.Next(FToken, FError); }

    std::nullopt_t Fail(const char* message, std::string argument) {
        FError = {message, std::move(argument), FToken.Position};
        return std::nullopt;
    }

    bool StartsUnary() const {
        return FToken.Type == TType::Word || FToken.Type == TType::Open ||
               FToken.Type == TType::Minus || FToken.Type == TType::Not;
    }

    // The operator just read needs a term after it: the fault names the operator.
    bool NeedTermAfter(const std::string& spelling, std::size_t position) {
        if (StartsUnary())
            return true;
        FError = {filter_message::kTermAfter, spelling, position};
        return false;
    }

    static TNode Join(TNode::TOp op, TNode left, TNode right) {
        if (left.Op == op) {
            left.Children.push_back(std::move(right));
            return left;
        }
        TNode node;
        node.Op = op;
        node.Children.push_back(std::move(left));
        node.Children.push_back(std::move(right));
        return node;
    }

    std::optional<TNode> ParseOr() {
        std::optional<TNode> left = ParseAnd();
        while (left && FToken.Type == TType::Or) {
            const std::string spelling = FToken.Spelling;
            const std::size_t position = FToken.Position;
            if (!Advance() || !NeedTermAfter(spelling, position))
                return std::nullopt;
            std::optional<TNode> right = ParseAnd();
            if (!right)
                return std::nullopt;
            left = Join(TNode::TOp::Or, std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<TNode> ParseAnd() {
        std::optional<TNode> left = ParseUnary();
        while (left) {
            if (FToken.Type == TType::And) {
                const std::string spelling = FToken.Spelling;
                const std::size_t position = FToken.Position;
                if (!Advance() || !NeedTermAfter(spelling, position))
                    return std::nullopt;
            } else if (!StartsUnary()) {
                break;
            }
            std::optional<TNode> right = ParseUnary();
            if (!right)
                return std::nullopt;
            left = Join(TNode::TOp::And, std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<TNode> ParseUnary() {
        if (FToken.Type == TType::Not || FToken.Type == TType::Minus) {
            const std::string spelling = FToken.Spelling;
            const std::size_t position = FToken.Position;
            if (!Advance() || !NeedTermAfter(spelling, position))
                return std::nullopt;
            std::optional<TNode> child = ParseUnary();
            if (!child)
                return std::nullopt;
            TNode node;
            node.Op = TNode::TOp::Not;
            node.Children.push_back(std::move(*child));
            return node;
        }
        switch (FToken.Type) {
        case TType::Open: {
            const std::size_t open = FToken.Position;
            if (!Advance() || !NeedTermAfter("(", open))
                return std::nullopt;
            std::optional<TNode> inner = ParseOr();
            if (!inner)
                return std::nullopt;
            if (FToken.Type != TType::Close) {
                FError = {filter_message::kOpenParenthesis, {}, open};
                return std::nullopt;
            }
            if (!Advance())
                return std::nullopt;
            return inner;
        }
        case TType::Word: {
            std::optional<TNode> term = Term(FToken.Word);
            if (!term || !Advance())
                return std::nullopt;
            return term;
        }
        case TType::Close:
            return Fail(filter_message::kStrayParenthesis, {});
        case TType::Or:
        case TType::And:
            return Fail(filter_message::kTermBefore, FToken.Spelling);
        default:
            return std::nullopt; // the end: every caller checked StartsUnary first
        }
    }

    std::optional<TNode> Term(const TWord& word) {
        TNode node;
        TLineFilter::TTerm& term = node.Term;
        const std::string_view key = word.Key;
        const auto isKey = [&](std::string_view name) {
            return word.HasKey && EqualsAsciiNoCase(key, name);
        };
        if (isKey("kind")) {
            term.Field = TLineFilter::TField::Kind;
            if (EqualsAsciiNoCase(word.Text, "chat"))
                term.Kind = TLineInfo::TKind::Chat;
            else if (EqualsAsciiNoCase(word.Text, "system"))
                term.Kind = TLineInfo::TKind::System;
            else
                return Fail(filter_message::kKindValue, {});
        } else if (isKey("speaker") || isKey("channel")) {
            term.Field =
                isKey("speaker") ? TLineFilter::TField::Speaker : TLineFilter::TField::Channel;
            if (word.Text.empty())
                return Fail(filter_message::kNeedsName, word.Key);
            term.Value = FoldCase(word.Text);
        } else if (FOptions.Time && (isKey("after") || isKey("before"))) {
            const std::optional<std::int64_t> moment = ParseMoment(word.Text);
            if (!moment)
                return Fail(filter_message::kNeedsDate, word.Key);
            term.Field = TLineFilter::TField::Time;
            (isKey("after") ? term.FromUs : term.ToUs) = *moment;
        } else if (FOptions.Time && !word.AnyQuote && !word.HasKey &&
                   (EqualsAsciiNoCase(word.Whole, "today") ||
                    EqualsAsciiNoCase(word.Whole, "yesterday"))) {
            const auto day = LocalDay(FOptions.NowUs != 0 ? FOptions.NowUs : NowUs(),
                                      EqualsAsciiNoCase(word.Whole, "today") ? 0 : 1);
            term.Field = TLineFilter::TField::Time;
            if (day) {
                term.FromUs = day->first;
                term.ToUs = day->second;
            } else {
                term.FromUs = term.ToUs = 0; // a clock beyond the calendar: no line is that day
            }
        } else {
            // Any other word is text, its colon included; "" is a text every line holds.
            term.Value = FoldCase(word.Whole);
        }
        return node;
    }

    TTokenizer FTokens;
    const TFilterOptions& FOptions;
    TFilterError& FError;
    TToken FToken;
};

bool Evaluate(const TNode& node, const TFilterSubject& line) {
    switch (node.Op) {
    case TNode::TOp::Not:
        return !Evaluate(node.Children.front(), line);
    case TNode::TOp::And:
        for (const TNode& child : node.Children)
            if (!Evaluate(child, line))
                return false;
        return true;
    case TNode::TOp::Or:
        for (const TNode& child : node.Children)
            if (Evaluate(child, line))
                return true;
        return false;
    case TNode::TOp::Term:
        break;
    }
    const TLineFilter::TTerm& term = node.Term;
    switch (term.Field) {
    case TLineFilter::TField::Text:
        return line.Text.find(term.Value) != std::string_view::npos;
    case TLineFilter::TField::Speaker:
        return line.Kind == TLineInfo::TKind::Chat && line.Speaker == term.Value;
    case TLineFilter::TField::Channel:
        return line.Kind == TLineInfo::TKind::Chat && line.Channel == term.Value;
    case TLineFilter::TField::Kind:
        return line.Kind == term.Kind;
    case TLineFilter::TField::Time:
        return line.TimeUs >= term.FromUs && line.TimeUs < term.ToUs;
    }
    return false;
}

} // namespace

std::string TFilterError::Text() const {
    std::string text = Message ? Message : "";
    const std::size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, Argument);
    return text;
}

std::optional<TLineFilter> TLineFilter::Parse(std::string_view expression, TFilterError& error,
                                              const TFilterOptions& options) {
    std::optional<std::optional<TNode>> root = TParser(expression, options, error).Run();
    if (!root)
        return std::nullopt;
    TLineFilter filter;
    filter.FRoot = std::move(*root);
    return filter;
}

std::optional<TLineFilter> TLineFilter::Parse(std::string_view expression, std::string& error,
                                              const TFilterOptions& options) {
    TFilterError reason;
    std::optional<TLineFilter> filter = Parse(expression, reason, options);
    if (!filter)
        error = reason.Text();
    return filter;
}

bool TLineFilter::Matches(const TFilterSubject& line) const {
    return !FRoot || Evaluate(*FRoot, line);
}

} // namespace murmel
