#pragma once
// Text helpers of the log that need no widget: where a long segment may be cut without splitting
// a double-byte character, and a stored line's bytes. (Capture times as text: platform/TimeText.h.)
#include "logview/StringListColor.h"
#include "platform/CodePage.h"
#include "platform/ControlEscape.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace murmel {

// The length of the longest prefix of Text that is at most MaxBytes long and ends on a character
// boundary of CodePage: a lead byte and its trailing byte stay together. Text that fits is not
// cut at all, whatever its last byte.
std::size_t CutAtCharBoundary(const TCodePage& CodePage, std::string_view Text,
                              std::size_t MaxBytes);

// The bytes of line Index, its segments joined. The caller holds the store's lock; an index
// outside the store raises the store's index error.
std::string LineBytes(const TStringListColor& Items, int Index);

// The time column's text of a line captured at TimeUs, in local time: the time of day
// ("05:12:09.123") when the line is from NowUs's day, the date in front of it
// ("2026-12-22 05:12:09.123") when it is not, so a capture from another day reads as such.
std::string TimeColumnText(std::int64_t TimeUs, std::int64_t NowUs);

// Line Index as text, as murmel-dump writes it: each segment converted to UTF-8 with its control
// characters escaped (platform/ControlEscape.h); the CR that closes the line is kept or dropped.
// The caller holds the store's lock; an index outside the store raises the index error.
std::string LineText(const TStringListColor& Items, const TCodePage& CodePage, int Index,
                     TClosingCr ClosingCr);
// The same of a line's records (null: a freed line, no text).
std::string LineText(const TColorSegment* Line, const TCodePage& CodePage, TClosingCr ClosingCr);

} // namespace murmel
