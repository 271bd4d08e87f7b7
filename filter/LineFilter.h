#pragma once
// The filter of the kept log and of murmel-dump --filter: one rule for both.
//
// An expression is terms separated by blanks, and a line is shown when every term matches:
//   speaker:NAME    the chat entry's speaker is NAME
//   channel:NAME    the chat entry's channel is NAME
//   kind:chat       a chat entry; kind:system: any other entry
//   TEXT            TEXT occurs anywhere in the line as shown
// Every comparison ignores case as the log's find does (Unicode simple case folding). A term may be
// quoted to hold blanks ("two words", speaker:"a b"); inside quotes \" and \\ stand for " and \.
// A word with any other key ("12:30", "http://x") is text. Keys are read in any case.
//
// The texts compared are UTF-8 and folded once, when the line is kept (FoldCase), so matching a
// line costs a few substring searches and no conversion.
//
// Threads: a TLineFilter is immutable once parsed; share it freely.
#include "core/LineSink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

// A line as the filter reads it: every text already passed through FoldCase.
struct TFilterSubject {
    TLineInfo::TKind Kind = TLineInfo::TKind::System;
    std::string_view Speaker; // empty for a system entry
    std::string_view Channel;
    std::string_view Text; // the whole line as shown
};

// Appends utf8 case-folded to out. Bytes that are not UTF-8 become U+FFFD, as they are drawn.
void AppendFolded(std::string_view utf8, std::string& out);
std::string FoldCase(std::string_view utf8);

class TLineFilter {
public:
    // The filter of an expression, or no value and the reason in error (for the status line or
    // standard error). An expression of blanks only is the empty filter, which matches every line.
    static std::optional<TLineFilter> Parse(std::string_view expression, std::string& error);

    bool Empty() const { return FTerms.empty(); }
    bool Matches(const TFilterSubject& line) const;

private:
    enum class TField { Text, Speaker, Channel, Kind };
    struct TTerm {
        TField Field = TField::Text;
        std::string Value; // folded; for Kind unused
        TLineInfo::TKind Kind = TLineInfo::TKind::System;
    };

    std::vector<TTerm> FTerms;
};

} // namespace murmel
