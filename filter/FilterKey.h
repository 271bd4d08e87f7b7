#pragma once
// What the filter reads of a line, made once when the line is kept or written, and the sink that
// passes on only the entries a filter matches. The log view's store keeps a key with each line;
// murmel-dump --filter builds the same key for each entry, so both apply one rule to one text.
//
// Threads: the functions keep no state; a TFilteredSink is called by one adding thread at a time
// (it keeps its scratch text), as its target is.
#include "core/LineSink.h"
#include "filter/LineFilter.h"
#include "platform/CodePage.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

// A line's kind, and its speaker, channel and whole text as UTF-8 passed through FoldCase.
struct TFilterKey {
    TLineInfo::TKind Kind = TLineInfo::TKind::System;
    std::string Folded; // speaker, channel and text, one after the other
    std::uint32_t SpeakerBytes = 0;
    std::uint32_t ChannelBytes = 0;

    TFilterSubject Subject() const;
};

// The key of a line whose fields are UTF-8.
TFilterKey MakeFilterKey(TLineInfo::TKind Kind, std::string_view Speaker, std::string_view Channel,
                         std::string_view Text);

// The key of a decoded entry: its segments joined are the text, a chat entry (Info's kind) gives
// its speaker and channel, and every byte is read in CodePage. Without Info the line is a system
// line. Scratch holds the converted text between calls, so that an add allocates only the key.
TFilterKey MakeEntryFilterKey(const TCodePage& CodePage, const TLineInfo* Info,
                              std::span<const std::string_view> Texts, std::string& Scratch);

// Passes to Target the entries Filter matches (every entry, for the empty filter); an entry it
// leaves out counts as stored (index 0), since leaving it out is what was asked for.
class TFilteredSink : public TLineSink {
public:
    TFilteredSink(const TCodePage& CodePage, const TLineFilter& Filter, TLineSink& Target)
        : FCodePage(CodePage), FFilter(Filter), FTarget(Target) {}

    int AddLine(std::span<const TColor> TextColors,
                std::span<const std::string_view> Texts) override;
    int AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                 std::span<const std::string_view> Texts) override;

private:
    bool Passes(const TLineInfo* Info, std::span<const std::string_view> Texts);

    const TCodePage& FCodePage;
    const TLineFilter& FFilter;
    TLineSink& FTarget;
    std::string FScratch;
};

} // namespace murmel
