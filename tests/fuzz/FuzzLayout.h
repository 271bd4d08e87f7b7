#pragma once
// How a target read its input, for the seed layout check (check-seed-layouts.py): with
// MURMEL_FUZZ_DESCRIBE naming a file, a target appends one line per input that says what it took
// from the input, and the check compares that line with what make-seeds.py meant the seed to
// say. Without the variable a target only pays the test of a flag.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace murmel::fuzz {

inline std::FILE* DescribeFile() {
    static std::FILE* const file = [] {
        const char* path = std::getenv("MURMEL_FUZZ_DESCRIBE");
        return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

inline bool Describing() {
    return DescribeFile() != nullptr;
}

// Writes one input's description as one line.
inline void Describe(const std::string& line) {
    if (std::FILE* file = DescribeFile()) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fflush(file);
    }
}

// Bytes as lower-case hex, so that any byte string fits on the line.
inline std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace murmel::fuzz
