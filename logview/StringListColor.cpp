#include "logview/StringListColor.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace murmel {

namespace {

constexpr std::size_t kMaxBlockBytes = std::numeric_limits<std::size_t>::max() / 2;

[[noreturn]] void RaiseIndexError(int Index) {
    throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

void TStringListColor::TFreeLine::operator()(TColorSegment* line) const noexcept {
    // Records and texts share the block, so one free releases the whole line.
    std::free(line);
}

TStringListColor::TStringListColor() = default;

TStringListColor::~TStringListColor() {
    Clear();
}

TStringListColor::TLinePtr TStringListColor::BuildLine(std::span<const std::string_view> Texts,
                                                       std::span<const TColor> TextColors,
                                                       std::span<const TColor> BackColors,
                                                       std::string_view Extra,
                                                       std::uint32_t& ExtraOffset) noexcept {
    const std::size_t n = Texts.size();
    if (TextColors.size() < n || BackColors.size() < n)
        return nullptr;
    if (n > kMaxBlockBytes / sizeof(TColorSegment) - 1)
        return nullptr;

    const std::size_t recordBytes = (n + 1) * sizeof(TColorSegment);
    std::size_t bytes = recordBytes;
    for (std::string_view text : Texts) {
        // Size is 32-bit and counts the terminator.
        if (text.size() >= std::numeric_limits<std::uint32_t>::max())
            return nullptr;
        if (text.size() + 1 > kMaxBlockBytes - bytes)
            return nullptr;
        bytes += text.size() + 1;
    }
    if (bytes > std::numeric_limits<std::uint32_t>::max() || Extra.size() > kMaxBlockBytes - bytes)
        return nullptr;
    ExtraOffset = static_cast<std::uint32_t>(bytes);
    bytes += Extra.size();

    // Zero-filled, so the record after the last segment is already the end record.
    void* block = std::calloc(1, bytes);
    if (block == nullptr)
        return nullptr;
    TLinePtr line(static_cast<TColorSegment*>(block));
    char* textBytes = static_cast<char*>(block) + recordBytes;
    for (std::size_t i = 0; i < n; ++i) {
        TColorSegment& record = line.get()[i];
        record.Size = static_cast<std::uint32_t>(Texts[i].size() + 1);
        record.TextColor = TextColors[i];
        record.BackColor = BackColors[i];
        if (!Texts[i].empty())
            std::memcpy(textBytes, Texts[i].data(), Texts[i].size());
        record.Text = textBytes; // the terminator is already zero
        textBytes += record.Size;
    }
    if (!Extra.empty())
        std::memcpy(static_cast<char*>(block) + ExtraOffset, Extra.data(), Extra.size());
    return line;
}

int TStringListColor::AddColorItem(std::span<const std::string_view> Texts,
                                   std::span<const TColor> TextColors,
                                   std::span<const TColor> BackColors, std::int64_t TimeUs,
                                   const TFilterKey& Key, bool* Shown, int NameSegment) {
    if (Shown != nullptr)
        *Shown = false;
    if (!FItems.empty() && FItems.size() >= static_cast<std::size_t>(FMaxCount.load())) {
        if (FOnEvict)
            FOnEvict();
        EvictFront();
    }
    if (FItems.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    if (Key.Folded.size() >= std::numeric_limits<std::uint32_t>::max())
        return -1;
    std::uint32_t keyOffset = 0;
    TLinePtr line = BuildLine(Texts, TextColors, BackColors, Key.Folded, keyOffset);
    if (!line)
        return -1;
    try {
        // On failure the deque is unchanged and line is freed.
        FItems.push_back({std::move(line), TimeUs, keyOffset,
                          static_cast<std::uint32_t>(Key.Folded.size()), Key.SpeakerBytes,
                          Key.ChannelBytes, Key.Kind,
                          static_cast<std::int16_t>(
                              NameSegment >= 0 && NameSegment < static_cast<int>(Texts.size()) &&
                                      NameSegment <= std::numeric_limits<std::int16_t>::max()
                                  ? NameSegment
                                  : -1)});
    } catch (...) {
        return -1;
    }
    bool shown = true;
    if (FFilter) {
        shown = Matches(FItems.back());
        try {
            if (shown)
                FShown.push_back(FKeptRemoved + static_cast<std::int64_t>(FItems.size()) - 1);
        } catch (...) {
            FItems.pop_back();
            return -1;
        }
    }
    PublishCount();
    if (Shown != nullptr)
        *Shown = shown;
    return shown ? Count() - 1 : static_cast<int>(FItems.size()) - 1;
}

void TStringListColor::EvictFront() noexcept {
    const bool wasShown = !FFilter || (!FShown.empty() && FShown.front() == FKeptRemoved);
    FItems.pop_front();
    ++FKeptRemoved;
    if (FFilter && wasShown)
        FShown.pop_front();
    PublishCount();
    if (wasShown)
        FRemovedFront.fetch_add(1);
    FEvicted.fetch_add(1);
}

void TStringListColor::FreeItem(int Index) {
    CheckIndex(Index);
    FItems[Position(Index)].Line.reset();
}

void TStringListColor::DeleteItem(int Index) {
    FreeItem(Index);
    const std::size_t position = Position(Index);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(position));
    if (FFilter) {
        FShown.erase(FShown.begin() + Index);
        if (position == 0) {
            ++FKeptRemoved;
        } else {
            // The kept lines behind it moved down by one.
            for (std::size_t i = static_cast<std::size_t>(Index); i < FShown.size(); ++i)
                --FShown[i];
        }
    } else if (position == 0) {
        ++FKeptRemoved;
    }
    PublishCount();
    if (Index == 0)
        FRemovedFront.fetch_add(1);
}

void TStringListColor::Clear() noexcept {
    const std::int64_t shown = Count();
    FKeptRemoved += static_cast<std::int64_t>(FItems.size());
    FItems.clear();
    FShown.clear();
    PublishCount();
    FRemovedFront.fetch_add(shown);
}

void TStringListColor::SetFilter(std::shared_ptr<const TLineFilter> Filter) {
    std::scoped_lock lock(FLock);
    if (Filter && Filter->Empty())
        Filter.reset();
    FRemovedFront.fetch_add(Count());
    FFilter = std::move(Filter);
    FFiltered.store(FFilter != nullptr);
    RebuildShown();
}

TFilterSubject TStringListColor::SubjectOf(const TEntry& entry) {
    // A freed line has no key left: no fields and no text.
    std::string_view folded;
    if (entry.Line)
        folded = std::string_view(reinterpret_cast<const char*>(entry.Line.get()) + entry.KeyOffset,
                                  entry.KeyBytes);
    const std::size_t speaker = std::min<std::size_t>(entry.SpeakerBytes, folded.size());
    const std::size_t channel = std::min<std::size_t>(entry.ChannelBytes, folded.size() - speaker);
    return {entry.Kind, folded.substr(0, speaker), folded.substr(speaker, channel),
            folded.substr(speaker + channel)};
}

bool TStringListColor::Matches(const TEntry& entry) const {
    return FFilter->Matches(SubjectOf(entry));
}

void TStringListColor::RebuildShown() {
    FShown.clear();
    if (FFilter) {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (Matches(FItems[i]))
                FShown.push_back(FKeptRemoved + static_cast<std::int64_t>(i));
    }
    PublishCount();
}

void TStringListColor::SetMaxCount(int Value) {
    std::scoped_lock lock(FLock);
    const int maxCount = std::max(Value, 1);
    FMaxCount.store(maxCount);
    const std::size_t excess =
        FItems.size() > static_cast<std::size_t>(maxCount) ? FItems.size() - maxCount : 0;
    for (std::size_t i = 0; i < excess; ++i)
        EvictFront();
}

void TStringListColor::SetOnEvict(TEvictEvent Handler) {
    std::scoped_lock lock(FLock);
    FOnEvict = std::move(Handler);
}

void TStringListColor::TakeOver(TStringListColor& Source) {
    if (&Source == this)
        return;
    std::scoped_lock both(FLock, Source.FLock);
    const std::int64_t sourceShown = Source.Count();
    std::size_t moved = 0;
    auto leaveSource = [&] {
        Source.FItems.erase(Source.FItems.begin(),
                            Source.FItems.begin() + static_cast<std::ptrdiff_t>(moved));
        Source.FKeptRemoved += static_cast<std::int64_t>(moved);
        // What is left of Source is shown afresh; every line that was shown left its front.
        Source.FRemovedFront.fetch_add(Source.FFilter ? sourceShown
                                                      : static_cast<std::int64_t>(moved));
        Source.RebuildShown();
        RebuildShown();
    };
    try {
        // push_back leaves its argument untouched when it fails, so no line is lost.
        for (; moved < Source.FItems.size(); ++moved)
            FItems.push_back(std::move(Source.FItems[moved]));
    } catch (...) {
        leaveSource();
        throw;
    }
    leaveSource();
}

int TStringListColor::GetSegmentCount(int Index) const {
    const TColorSegment* line = CheckedLine(Index);
    if (line == nullptr)
        return 0;
    int count = 0;
    while (count < kMaxSegmentCount && line[count].Size != 0)
        ++count;
    return count;
}

std::string TStringListColor::GetSegmentText(int Index, int Segment, std::size_t MaxBytes) const {
    const TColorSegment* line = CheckedLine(Index);
    if (line == nullptr || Segment < 0)
        return {};
    for (int i = 0; line[i].Size != 0; ++i) {
        if (i != Segment)
            continue;
        if (line[i].Text == nullptr)
            return {};
        // Read as a zero-terminated text: it ends at the first zero byte it contains.
        std::string_view text(line[i].Text, ::strnlen(line[i].Text, line[i].Size - 1));
        return std::string(text.substr(0, MaxBytes));
    }
    return {};
}

TColor TStringListColor::GetTextColor(int Index, int Segment) const {
    const TColorSegment* line = CheckedLine(Index);
    TColor color = clWindowText;
    if (line == nullptr)
        return color;
    for (int i = 0; i <= Segment && line[i].Size != 0; ++i)
        color = line[i].TextColor;
    return color;
}

TColor TStringListColor::GetBackColor(int Index, int Segment) const {
    const TColorSegment* line = CheckedLine(Index);
    TColor color = clWindow;
    if (line == nullptr)
        return color;
    for (int i = 0; i <= Segment && line[i].Size != 0; ++i)
        color = line[i].BackColor;
    return color;
}

const TColorSegment* TStringListColor::Line(int Index) const {
    return CheckedLine(Index);
}

std::int64_t TStringListColor::GetTimeUs(int Index) const {
    CheckIndex(Index);
    return FItems[Position(Index)].TimeUs;
}

TFilterSubject TStringListColor::Subject(int Index) const {
    CheckIndex(Index);
    return SubjectOf(FItems[Position(Index)]);
}

int TStringListColor::NameSegment(int Index) const {
    CheckIndex(Index);
    const TEntry& entry = FItems[Position(Index)];
    return entry.Line ? entry.NameSegment : -1;
}

const TColorSegment* TStringListColor::KeptLine(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size())
        RaiseIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].Line.get();
}

std::int64_t TStringListColor::KeptTimeUs(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size())
        RaiseIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].TimeUs;
}

int TStringListColor::LockedCount() const {
    std::scoped_lock lock(FLock);
    return Count();
}

const TColorSegment* TStringListColor::CheckedLine(int Index) const {
    CheckIndex(Index);
    return FItems[Position(Index)].Line.get();
}

void TStringListColor::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        RaiseIndexError(Index);
}

std::size_t TStringListColor::Position(int Index) const {
    if (!FFilter)
        return static_cast<std::size_t>(Index);
    return static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index)] - FKeptRemoved);
}

void TStringListColor::PublishCount() noexcept {
    const auto kept = static_cast<int>(FItems.size());
    FKeptCount.store(kept, std::memory_order_release);
    FCount.store(FFilter ? static_cast<int>(FShown.size()) : kept, std::memory_order_release);
}

} // namespace murmel
