#pragma once
// Where decoded lines go: the log view is one sink, murmel-dump's writer another.
// AddLine may be called from any thread; it returns the new line's index or -1.
#include "platform/Color.h"

#include <span>
#include <string_view>

namespace murmel {

class TLineSink {
public:
    virtual ~TLineSink() = default;
    // TextColors and Texts: one entry per segment. A color list shorter than Texts lends its
    // last entry to the remaining segments.
    virtual int AddLine(std::span<const TColor> TextColors,
                        std::span<const std::string_view> Texts) = 0;
};

} // namespace murmel
