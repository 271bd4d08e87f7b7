// u_foldCase for the Windows build, from the table IcuFoldTableGen made with Debian's ICU at
// build time: the same folding as the Linux build's, code point for code point.
#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>

namespace {

struct TFoldPair {
    UChar32 From;
    UChar32 To;
};

#include "IcuFoldTable.inc"

template <std::size_t N> UChar32 Fold(const TFoldPair (&table)[N], UChar32 c) {
    const TFoldPair* found =
        std::lower_bound(std::begin(table), std::end(table), c,
                         [](const TFoldPair& pair, UChar32 key) { return pair.From < key; });
    return found != std::end(table) && found->From == c ? found->To : c;
}

} // namespace

U_CAPI UChar32 U_EXPORT2 u_foldCase(UChar32 c, uint32_t options) {
    if ((options & U_FOLD_CASE_EXCLUDE_SPECIAL_I) != 0)
        return Fold(kFoldExcludeSpecialI, c);
    return Fold(kFoldDefault, c);
}
