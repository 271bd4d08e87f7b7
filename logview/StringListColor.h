#pragma once
// The store behind the log view: lines of colored text segments, oldest first.
//
// Threads: the capture thread adds and evicts lines, the user-interface thread reads them while
// painting. The store's one recursive lock guards every line and the list itself, but the store
// does not take it on its own (except in LockedCount): whoever calls any other member holds it
// (Lock/Unlock, or std::scoped_lock on the store). Count() alone may be read without the lock.
//
// A line is one block: n + 1 TColorSegment records (the last one all zero, the end record)
// followed by the segments' text bytes, each closed by a zero byte. Text points into the block.
// Each line also keeps the time it was captured at (microseconds since the epoch, UTC).
//
// The store is bounded: an add that finds MaxCount lines evicts the oldest first. Lines that
// leave the front (evicted or cleared) are counted in RemovedFront, so that RemovedFront + index
// is a line's absolute number, which stays the same while older lines go; a reader that holds a
// line or a selection across adds keeps absolute numbers. RemovedFront, EvictedCount and
// MaxCount may be read on any thread without the lock.
#include "filter/FilterKey.h"
#include "filter/LineFilter.h"
#include "platform/Color.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

struct TColorSegment {
    std::uint32_t Size; // text bytes + 1 (the terminator); 0 only in the end record
    TColor TextColor;
    TColor BackColor;
    const char* Text; // Size - 1 bytes and a zero byte; null only in the end record
};

// The kept lines, and the shown ones: every kept line, or while a filter is set those it matches.
// The reading operations, Count and RemovedFront speak of shown lines, so a view over the store
// scrolls, selects and finds among them; the Kept... operations reach every kept line.
class TStringListColor {
public:
    // A line with more segments than this reports this many.
    static constexpr int kMaxSegmentCount = 0x8000;
    // Runs inside an add that finds the store full, before the oldest line goes, with the lock
    // held; what it throws stops the add before anything changed and passes on to the caller.
    using TEvictEvent = std::function<void()>;

    TStringListColor();
    ~TStringListColor(); // frees every line without taking the lock
    TStringListColor(const TStringListColor&) = delete;
    TStringListColor& operator=(const TStringListColor&) = delete;

    // --- Changing operations: the caller holds the lock. ---

    // Appends one line, segment i made of Texts[i], TextColors[i] and BackColors[i], first
    // evicting the oldest line when the store holds MaxCount lines or more. Returns the new
    // index, or -1 when the line cannot be built, including when a color list is shorter than
    // Texts (an eviction has happened by then). Throws only what the evict event throws.
    // With a Key the filter reads it; without one the line is a system line of empty text to it.
    // Shown, when given, tells whether the new line is shown (its index is then Count() - 1).
    // NameSegment: the segment that holds a chat line's speaker (its colour is the speaker's),
    // -1 for none.
    int AddColorItem(std::span<const std::string_view> Texts, std::span<const TColor> TextColors,
                     std::span<const TColor> BackColors, std::int64_t TimeUs = 0,
                     const TFilterKey& Key = {}, bool* Shown = nullptr, int NameSegment = -1);
    // Frees line Index and leaves a null entry; the count does not change.
    void FreeItem(int Index);
    // Frees line Index and removes its entry; the later lines move down by one. Deleting line 0
    // counts in RemovedFront; deleting another renumbers the lines after it.
    void DeleteItem(int Index);
    // Frees every kept line; the count becomes 0 and RemovedFront grows by the lines removed.
    void Clear() noexcept;
    // Moves every kept line of Source to the end of this store (they left Source's front);
    // Source ends empty. Holds both locks. MaxCount is not applied to the lines taken over.
    void TakeOver(TStringListColor& Source);
    // Shows only the kept lines Filter matches (null or empty: every line). The shown lines are
    // numbered afresh: RemovedFront grows by the lines shown before, so an absolute number held
    // for one of them points at no line now.
    void SetFilter(std::shared_ptr<const TLineFilter> Filter);
    const std::shared_ptr<const TLineFilter>& Filter() const { return FFilter; }
    // Whether a filter that can hide lines is set.
    bool Filtered() const noexcept { return FFiltered.load(); }

    // --- The bound: any thread. ---

    // Default: no bound, counted in kept lines. Values below 1 count as 1. Lowering it below
    // KeptCount() evicts the oldest lines at once (counted in EvictedCount, without the evict
    // event); takes the lock.
    int MaxCount() const noexcept { return FMaxCount.load(); }
    void SetMaxCount(int Value);
    // Takes the lock to set the handler; null for none.
    void SetOnEvict(TEvictEvent Handler);
    // Shown lines that left the front since the store was made: evicted, deleted at 0, cleared,
    // or renumbered by SetFilter.
    std::int64_t RemovedFront() const noexcept { return FRemovedFront.load(); }
    // Kept lines that left the front: RemovedFront of every kept line, shown or not.
    std::int64_t KeptRemovedFront() const noexcept { return FKeptRemoved.load(); }
    // Lines evicted by the bound since the store was made.
    std::int64_t EvictedCount() const noexcept { return FEvicted.load(); }

    // --- Reading operations: the caller holds the lock. ---
    // Each raises murmel::Exception "List index out of bounds (%d)" for an index outside
    // 0 .. Count() - 1.

    // 0 for a null entry; capped at kMaxSegmentCount.
    int GetSegmentCount(int Index) const;
    // The segment's text up to its first zero byte, at most MaxBytes of it; empty when the line
    // has no such segment.
    std::string
    GetSegmentText(int Index, int Segment,
                   std::size_t MaxBytes = std::numeric_limits<std::size_t>::max()) const;
    // clWindowText for a line without segments; past the last segment, the last one's color.
    TColor GetTextColor(int Index, int Segment) const;
    // clWindow for a line without segments; past the last segment, the last one's color.
    TColor GetBackColor(int Index, int Segment) const;
    // The line's records, closed by the end record; null for a freed entry.
    const TColorSegment* Line(int Index) const;
    // The capture time given to AddColorItem.
    std::int64_t GetTimeUs(int Index) const;
    // What the filter reads of the line (folded; views into the line, valid while it is kept),
    // and the segment that holds a chat line's speaker (-1 for none).
    TFilterSubject Subject(int Index) const;
    int NameSegment(int Index) const;

    // Every kept line, shown or not, by its index 0 .. KeptCount() - 1 (for saving them all).
    const TColorSegment* KeptLine(int Index) const;
    std::int64_t KeptTimeUs(int Index) const;

    // --- Lock and count. ---

    // Const as well: readers of a const store lock it too.
    void Lock() const { FLock.lock(); }
    void Unlock() const { FLock.unlock(); }
    // For std::scoped_lock / std::unique_lock.
    void lock() const { Lock(); }
    void unlock() const { Unlock(); }
    // Takes the lock around reading the count.
    int LockedCount() const;
    // Any thread, without the lock: may be stale, never torn. The shown lines.
    int Count() const noexcept { return FCount.load(std::memory_order_acquire); }
    // The kept lines, likewise.
    int KeptCount() const noexcept { return FKeptCount.load(std::memory_order_acquire); }

private:
    struct TFreeLine {
        void operator()(TColorSegment* line) const noexcept;
    };
    using TLinePtr = std::unique_ptr<TColorSegment, TFreeLine>;
    // The filter's key lives in the line's block behind the texts: one allocation per line,
    // and an eviction frees one block.
    struct TEntry {
        TLinePtr Line;
        std::int64_t TimeUs = 0;
        std::uint32_t KeyOffset = 0; // from the block's start
        std::uint32_t KeyBytes = 0;
        std::uint32_t SpeakerBytes = 0;
        std::uint32_t ChannelBytes = 0;
        TLineInfo::TKind Kind = TLineInfo::TKind::System;
        std::int16_t NameSegment = -1;
    };

    // Extra bytes follow the texts in the block, from KeyOffset on.
    static TLinePtr BuildLine(std::span<const std::string_view> Texts,
                              std::span<const TColor> TextColors,
                              std::span<const TColor> BackColors, std::string_view Extra,
                              std::uint32_t& ExtraOffset) noexcept;
    const TColorSegment* CheckedLine(int Index) const;
    void CheckIndex(int Index) const;
    // The kept position of shown line Index, which CheckIndex has passed.
    std::size_t Position(int Index) const;
    static TFilterSubject SubjectOf(const TEntry& entry);
    bool Matches(const TEntry& entry) const;
    // Drops the oldest kept line, counted as evicted (and as removed, when it was shown).
    void EvictFront() noexcept;
    void RebuildShown();
    void PublishCount() noexcept;

    mutable std::recursive_mutex FLock;
    // A deque: evicting the oldest line moves no other reference.
    std::deque<TEntry> FItems;
    // While filtered: the shown lines as kept numbers (FKeptRemoved + position), oldest first.
    std::deque<std::int64_t> FShown;
    std::shared_ptr<const TLineFilter> FFilter; // null unless it can hide a line
    std::atomic<bool> FFiltered{false};
    std::atomic<std::int64_t> FKeptRemoved{0}; // changes under the lock
    std::atomic<int> FCount{0};
    std::atomic<int> FKeptCount{0};
    std::atomic<int> FMaxCount{std::numeric_limits<int>::max()};
    std::atomic<std::int64_t> FRemovedFront{0}; // changes under the lock
    std::atomic<std::int64_t> FEvicted{0};      // changes under the lock
    TEvictEvent FOnEvict;                       // guarded by the lock
};

} // namespace murmel
