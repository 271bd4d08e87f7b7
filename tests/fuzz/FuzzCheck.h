#pragma once
// An invariant a fuzz target asserts: a broken one aborts, which libFuzzer reports as a crash
// and keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace murmel::fuzz {

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace murmel::fuzz
