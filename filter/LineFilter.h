#pragma once
// The filter of the kept log, of murmel-dump --filter and of the archive's search: one rule for
// all of them, read as display filters are read.
//
// An expression is terms; adjacent terms must all match (an implicit "and"):
//   speaker:NAME    the chat entry's speaker is NAME
//   channel:NAME    the chat entry's channel is NAME
//   kind:chat       a chat entry; kind:system: any other entry
//   TEXT            TEXT occurs anywhere in the line as shown
// joined and grouped as display filters do:
//   a or b          either matches ("speaker:bob or speaker:eve")
//   a and b         both match (the same as "a b"); "and" binds tighter than "or"
//   not a, -a       a does not match
//   ( ... )         a group
// With TFilterOptions::Time (the archive's search) four more terms read the capture time, in the
// local time of the process:
//   after:2027-01-01 [18:00]    at or after that moment (a date alone: its midnight)
//   before:2027-01-04 [18:00]   before that moment
//   today, yesterday            within that calendar day
// Every comparison ignores case as the log's find does (Unicode simple case folding). A term may be
// quoted to hold blanks, parentheses or a keyword ("two words", speaker:"a b", "or"); inside
// quotes \" and \\ stand for " and \. A word with any other key ("12:30", "http://x") is text, and
// so is a word whose key is quoted ("speaker":bob). Keys and keywords are read in any case.
//
// The texts compared are UTF-8 and folded once, when the line is kept (FoldCase), so matching a
// line costs a few substring searches and no conversion.
//
// Threads: a TLineFilter is immutable once parsed; share it freely.
#include "core/LineSink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Marks the filter's messages for Qt's translation tools without linking Qt here; the window
// translates them in the context "LineFilter".
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

namespace murmel {

// A line as the filter reads it: every text already passed through FoldCase.
struct TFilterSubject {
    TLineInfo::TKind Kind = TLineInfo::TKind::System;
    std::string_view Speaker; // empty for a system entry
    std::string_view Channel;
    std::string_view Text;   // the whole line as shown
    std::int64_t TimeUs = 0; // capture time, read by the time terms only
};

// Appends utf8 case-folded to out. Bytes that are not UTF-8 become U+FFFD, as they are drawn.
void AppendFolded(std::string_view utf8, std::string& out);
std::string FoldCase(std::string_view utf8);

// Why an expression was refused. Message is one of the fixed English texts below, each with at
// most one "%1" that Argument fills (the window translates Message and then fills it).
struct TFilterError {
    const char* Message = nullptr;
    std::string Argument;
    std::size_t Position = 0; // byte offset in the expression where the fault was seen
    // The English reason with Argument in place, for standard error.
    std::string Text() const;
};

namespace filter_message {
inline constexpr const char* kOpenQuote = QT_TRANSLATE_NOOP("LineFilter", "a quote is not closed");
inline constexpr const char* kOpenParenthesis =
    QT_TRANSLATE_NOOP("LineFilter", "a parenthesis is not closed");
inline constexpr const char* kStrayParenthesis =
    QT_TRANSLATE_NOOP("LineFilter", "a parenthesis is closed that was not opened");
// Argument: the word that stands alone ("or", "not", "-", "(").
inline constexpr const char* kTermAfter =
    QT_TRANSLATE_NOOP("LineFilter", "%1 needs a term after it");
inline constexpr const char* kTermBefore =
    QT_TRANSLATE_NOOP("LineFilter", "%1 needs a term before it");
inline constexpr const char* kKindValue =
    QT_TRANSLATE_NOOP("LineFilter", "kind: takes chat or system");
// Argument: the key as typed ("speaker", "Channel").
inline constexpr const char* kNeedsName = QT_TRANSLATE_NOOP("LineFilter", "%1: needs a name");
// Argument: the key as typed ("after", "before").
inline constexpr const char* kNeedsDate =
    QT_TRANSLATE_NOOP("LineFilter", "%1: takes a date as 2027-01-04 or 2027-01-04 18:00");
} // namespace filter_message

struct TFilterOptions {
    bool Time = false;      // read after:, before:, today and yesterday
    std::int64_t NowUs = 0; // what today and yesterday count from (0: the clock's now)
};

class TLineFilter {
public:
    enum class TField { Text, Speaker, Channel, Kind, Time };
    struct TTerm {
        TField Field = TField::Text;
        std::string Value; // folded; for Kind and Time unused
        TLineInfo::TKind Kind = TLineInfo::TKind::System;
        // For Time: FromUs <= time < ToUs.
        std::int64_t FromUs = INT64_MIN;
        std::int64_t ToUs = INT64_MAX;
    };
    struct TNode {
        enum class TOp { Term, Not, And, Or };
        TOp Op = TOp::Term;
        TTerm Term;                  // for Term
        std::vector<TNode> Children; // one for Not, two or more for And and Or
    };

    // The filter of an expression, or no value and the reason in error. An expression of blanks
    // only is the empty filter, which matches every line.
    static std::optional<TLineFilter> Parse(std::string_view expression, TFilterError& error,
                                            const TFilterOptions& options = {});
    // The same with the reason in English (murmel-dump's standard error).
    static std::optional<TLineFilter> Parse(std::string_view expression, std::string& error,
                                            const TFilterOptions& options = {});

    bool Empty() const { return !FRoot; }
    bool Matches(const TFilterSubject& line) const;
    // The parsed expression, for a reader that matches elsewhere (the archive's SQL); null when
    // Empty.
    const TNode* Root() const { return FRoot ? &*FRoot : nullptr; }

private:
    std::optional<TNode> FRoot;
};

} // namespace murmel
