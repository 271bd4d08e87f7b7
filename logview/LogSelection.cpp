#include "logview/LogSelection.h"

#include <algorithm>

namespace murmel {

bool TLogSelection::Range(int& First, int& Last) const {
    if (FAnchor < 0 || FCaret < 0)
        return false;
    const std::int64_t removed = FItems.RemovedFront();
    const int count = FItems.Count();
    const std::int64_t first = std::min(FAnchor, FCaret) - removed;
    const std::int64_t last = std::max(FAnchor, FCaret) - removed;
    // Evicted lines are no longer selected; lines past the newest do not exist.
    if (last < 0 || count == 0 || first >= count)
        return false;
    First = static_cast<int>(std::max<std::int64_t>(first, 0));
    Last = static_cast<int>(std::min<std::int64_t>(last, count - 1));
    return true;
}

bool TLogSelection::AbsoluteRange(std::int64_t& First, std::int64_t& Last) const {
    if (FAnchor < 0 || FCaret < 0)
        return false;
    First = std::min(FAnchor, FCaret);
    Last = std::max(FAnchor, FCaret);
    return true;
}

bool TLogSelection::Any() const {
    int first, last;
    return Range(first, last);
}

void TLogSelection::Select(int First, int Last) {
    const int count = FItems.Count();
    if (count == 0) {
        Clear();
        return;
    }
    const std::int64_t removed = FItems.RemovedFront();
    FAnchor = removed + std::clamp(First, 0, count - 1);
    FCaret = removed + std::clamp(Last, 0, count - 1);
}

void TLogSelection::Clear() {
    FAnchor = FCaret = -1;
}

int TLogSelection::Extend(int Delta, int CurrentLine) {
    const int count = FItems.Count();
    if (count == 0)
        return -1;
    const std::int64_t removed = FItems.RemovedFront();
    if (!Any())
        FAnchor = FCaret = removed + std::max(0, CurrentLine);
    const std::int64_t caret =
        std::clamp<std::int64_t>(FCaret + Delta, removed, removed + count - 1);
    FAnchor = std::clamp<std::int64_t>(FAnchor, removed, removed + count - 1);
    FCaret = caret;
    return static_cast<int>(caret - removed);
}

void TLogSelection::Press(int Index) {
    FPressLine = Index >= 0 ? FItems.RemovedFront() + Index : -1;
}

void TLogSelection::DragTo(int Index) {
    if (FPressLine < 0)
        return;
    const std::int64_t removed = FItems.RemovedFront();
    FAnchor = std::max(FPressLine, removed);
    FCaret = removed + Index;
}

} // namespace murmel
