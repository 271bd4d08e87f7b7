#include "logview/LogText.h"

namespace murmel {

std::size_t CutAtCharBoundary(const TCodePage& CodePage, std::string_view Text,
                              std::size_t MaxBytes) {
    if (Text.size() <= MaxBytes)
        return Text.size();
    if (!CodePage.DbcsEnabled())
        return MaxBytes;
    // Walk from the start: whether a byte acts as a lead byte depends on the bytes before it.
    std::size_t i = 0;
    while (i < MaxBytes) {
        const std::size_t step =
            CodePage.IsLeadByte(static_cast<unsigned char>(Text[i])) && i + 1 < Text.size() ? 2 : 1;
        if (i + step > MaxBytes)
            break;
        i += step;
    }
    return i;
}

std::string LineBytes(const TStringListColor& Items, int Index) {
    std::string bytes;
    const int segments = Items.GetSegmentCount(Index);
    for (int j = 0; j < segments; ++j)
        bytes += Items.GetSegmentText(Index, j);
    return bytes;
}

} // namespace murmel
