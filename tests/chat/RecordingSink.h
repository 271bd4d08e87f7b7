#pragma once
// A line sink that keeps what it receives, for checking the decoder and the lock-on.
#include "core/LineSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace murmel::test {

struct TSegment {
    murmel::TColor Color;
    std::string Text;
    bool operator==(const TSegment&) const = default;
};
using TEntry = std::vector<TSegment>;

class TRecordingSink : public murmel::TLineSink {
public:
    int AddLine(std::span<const murmel::TColor> colors,
                std::span<const std::string_view> texts) override {
        std::lock_guard lock(FMutex);
        TEntry entry;
        for (size_t i = 0; i < texts.size(); ++i)
            entry.push_back({colors[std::min(i, colors.size() - 1)], std::string(texts[i])});
        Entries.push_back(std::move(entry));
        return static_cast<int>(Entries.size()) - 1;
    }
    std::vector<TEntry> Entries;

private:
    std::mutex FMutex;
};

inline TEntry System(std::string text) {
    return {{murmel::clBlue, std::move(text)}};
}
inline TEntry Chat(std::string speaker, std::string message) {
    return {{murmel::clBlack, std::move(speaker)},
            {murmel::clBlue, ": "},
            {murmel::clBlack, std::move(message)}};
}

} // namespace murmel::test
