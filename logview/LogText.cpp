#include "logview/LogText.h"

#include "platform/TimeText.h"

#include <cstring>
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

std::string TimeColumnText(std::int64_t TimeUs, std::int64_t NowUs) {
    std::string full = LocalTimeText(TimeUs);
    // "YYYY-MM-DD ": the local day, compared as text.
    constexpr std::size_t kDateLength = 11;
    if (full.compare(0, kDateLength, LocalTimeText(NowUs), 0, kDateLength) == 0)
        full.erase(0, kDateLength);
    return full;
}

std::string LineBytes(const TStringListColor& Items, int Index) {
    std::string bytes;
    const int segments = Items.GetSegmentCount(Index);
    for (int j = 0; j < segments; ++j)
        bytes += Items.GetSegmentText(Index, j);
    return bytes;
}

std::string LineText(const TColorSegment* Line, const TCodePage& CodePage, TClosingCr ClosingCr) {
    std::vector<std::string_view> texts;
    for (int j = 0; Line != nullptr && j < TStringListColor::kMaxSegmentCount && Line[j].Size != 0;
         ++j)
        texts.push_back(
            Line[j].Text == nullptr
                ? std::string_view()
                : std::string_view(Line[j].Text, ::strnlen(Line[j].Text, Line[j].Size - 1)));
    // The line ends with its last segment that has text, as murmel-dump counts it.
    int last = static_cast<int>(texts.size()) - 1;
    while (last >= 0 && texts[static_cast<std::size_t>(last)].empty())
        --last;
    std::string text, scratch;
    for (std::size_t j = 0; j < texts.size(); ++j)
        AppendShownSegment(CodePage, texts[j], static_cast<int>(j) == last, ClosingCr, scratch,
                           text);
    return text;
}

std::string LineText(const TStringListColor& Items, const TCodePage& CodePage, int Index,
                     TClosingCr ClosingCr) {
    return LineText(Items.Line(Index), CodePage, ClosingCr);
}

} // namespace murmel
