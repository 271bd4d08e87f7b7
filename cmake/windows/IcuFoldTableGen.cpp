// Writes the simple case folding of every code point that Debian's ICU folds, as the C++ table
// the Windows build's u_foldCase reads (cmake/windows/IcuFold.cpp): Windows has no ICU of its own
// that wine offers, and the filter must fold exactly as the Linux build does with the same ICU.
// Runs on the build machine.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icu-fold-table-gen OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by IcuFoldTableGen from ICU %s. Do not edit.\n", U_ICU_VERSION);
    const struct {
        const char* Name;
        uint32_t Options;
    } tables[] = {{"kFoldDefault", U_FOLD_CASE_DEFAULT},
                  {"kFoldExcludeSpecialI", U_FOLD_CASE_EXCLUDE_SPECIAL_I}};
    for (const auto& table : tables) {
        std::fprintf(out, "constexpr TFoldPair %s[] = {\n", table.Name);
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            const UChar32 folded = u_foldCase(c, table.Options);
            if (folded != c)
                std::fprintf(out, "    {0x%X, 0x%X},\n", static_cast<unsigned>(c),
                             static_cast<unsigned>(folded));
        }
        std::fprintf(out, "};\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
