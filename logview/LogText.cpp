#include "logview/LogText.h"

#include <vector>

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

std::string LineText(const TStringListColor& Items, const TCodePage& CodePage, int Index,
                     TClosingCr ClosingCr) {
    const int segments = Items.GetSegmentCount(Index);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(segments));
    for (int j = 0; j < segments; ++j)
        texts.push_back(Items.GetSegmentText(Index, j));
    // The line ends with its last segment that has text, as murmel-dump counts it.
    int last = segments - 1;
    while (last >= 0 && texts[static_cast<std::size_t>(last)].empty())
        --last;
    std::string text, scratch;
    for (int j = 0; j < segments; ++j)
        AppendShownSegment(CodePage, texts[static_cast<std::size_t>(j)], j == last, ClosingCr,
                           scratch, text);
    return text;
}

} // namespace murmel
