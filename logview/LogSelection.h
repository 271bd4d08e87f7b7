#pragma once
// TLogSelection: the log view's selection of whole lines, kept as absolute line numbers of the
// store (RemovedFront + index), so that evictions at the top neither move it nor make it point
// at other lines: evicted lines simply leave it. User-interface thread; the count and
// RemovedFront are read without the store's lock.
#include "logview/StringListColor.h"

#include <cstdint>

namespace murmel {

class TLogSelection {
public:
    explicit TLogSelection(const TStringListColor& Items) : FItems(Items) {}

    // The selected lines' first and last index; false when nothing (left) is selected.
    bool Range(int& First, int& Last) const;
    // The same as absolute line numbers (First may be evicted, Last not added yet).
    bool AbsoluteRange(std::int64_t& First, std::int64_t& Last) const;
    bool Any() const;
    // Indexes, clamped to the lines; the caret end is Last. An empty store selects nothing.
    void Select(int First, int Last);
    void Clear();
    // Shift with a vertical key: the selection grows or shrinks at its caret end, which starts
    // at CurrentLine when nothing is selected. Returns the caret's index, -1 for an empty store.
    int Extend(int Delta, int CurrentLine);

    // A left press on line Index (-1: none) starts a possible drag; DragTo selects from the
    // pressed line (or the oldest line left, when it was evicted) to Index.
    void Press(int Index);
    void Release() { FPressLine = -1; }
    bool Pressed() const { return FPressLine >= 0; }
    void DragTo(int Index);

private:
    const TStringListColor& FItems;
    std::int64_t FAnchor = -1; // absolute numbers; -1: none
    std::int64_t FCaret = -1;
    std::int64_t FPressLine = -1;
};

} // namespace murmel
