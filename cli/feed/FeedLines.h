#pragma once
// The demo chat stream: protocol lines as the chat service sends them, in code page 949.
#include "platform/CodePage.h"

#include <cstdint>
#include <random>
#include <string>

namespace murmel::feed {

class TFeedLines {
public:
    explicit TFeedLines(std::uint32_t seed) : FRandom(seed) {}
    // The next protocol line, CR LF included: mostly chat lines, now and then a system line.
    std::string Next();

private:
    std::string ChatLine();
    std::string SystemLine();
    template <size_t N> const char* Pick(const char* const (&items)[N]) {
        return items[std::uniform_int_distribution<size_t>(0, N - 1)(FRandom)];
    }

    std::mt19937 FRandom;
    TCodePage FCodePage{949};
    std::uint32_t FSequence = 0;
};

} // namespace murmel::feed
