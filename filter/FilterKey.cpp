#include "filter/FilterKey.h"

namespace murmel {

TFilterSubject TFilterKey::Subject() const {
    const std::string_view folded = Folded;
    return {Kind, folded.substr(0, SpeakerBytes), folded.substr(SpeakerBytes, ChannelBytes),
            folded.substr(std::size_t{SpeakerBytes} + ChannelBytes)};
}

TFilterKey MakeFilterKey(TLineInfo::TKind Kind, std::string_view Speaker, std::string_view Channel,
                         std::string_view Text) {
    TFilterKey key;
    key.Kind = Kind;
    key.Folded.reserve(Speaker.size() + Channel.size() + Text.size());
    AppendFolded(Speaker, key.Folded);
    key.SpeakerBytes = static_cast<std::uint32_t>(key.Folded.size());
    AppendFolded(Channel, key.Folded);
    key.ChannelBytes = static_cast<std::uint32_t>(key.Folded.size() - key.SpeakerBytes);
    AppendFolded(Text, key.Folded);
    return key;
}

TFilterKey MakeEntryFilterKey(const TCodePage& CodePage, const TLineInfo* Info,
                              std::span<const std::string_view> Texts, std::string& Scratch) {
    // Speaker and channel first, then the text, each converted into the one scratch text.
    Scratch.clear();
    const bool chat = Info != nullptr && Info->Kind == TLineInfo::TKind::Chat;
    if (chat) {
        CodePage.AppendUtf8(Info->Speaker, Scratch);
    }
    const std::size_t speakerEnd = Scratch.size();
    if (chat)
        CodePage.AppendUtf8(Info->Channel, Scratch);
    const std::size_t channelEnd = Scratch.size();
    for (std::string_view part : Texts)
        CodePage.AppendUtf8(part, Scratch);
    const std::string_view all = Scratch;
    return MakeFilterKey(chat ? TLineInfo::TKind::Chat : TLineInfo::TKind::System,
                         all.substr(0, speakerEnd), all.substr(speakerEnd, channelEnd - speakerEnd),
                         all.substr(channelEnd));
}

bool TFilteredSink::Passes(const TLineInfo* Info, std::span<const std::string_view> Texts) {
    if (FFilter.Empty())
        return true;
    const TFilterKey key = MakeEntryFilterKey(FCodePage, Info, Texts, FScratch);
    return FFilter.Matches(key.Subject());
}

int TFilteredSink::AddLine(std::span<const TColor> TextColors,
                           std::span<const std::string_view> Texts) {
    return Passes(nullptr, Texts) ? FTarget.AddLine(TextColors, Texts) : 0;
}

int TFilteredSink::AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                            std::span<const std::string_view> Texts) {
    return Passes(&Info, Texts) ? FTarget.AddEntry(Info, TextColors, Texts) : 0;
}

} // namespace murmel
