#pragma once
// A folder of the test's own and lines to store, for the archive's tests.
#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace murmel::test {

class TTempFolder {
public:
    // A new folder under the system's temporary folder (no mkdtemp on Windows): a name that
    // is taken is passed over, so two tests never share one.
    TTempFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("murmel-archive-" + std::to_string(random() % 1'000'000'000));
            if (std::filesystem::create_directory(candidate, error))
                FPath = candidate.string();
        }
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// A chat entry as the decoder gives it: speaker, channel and message in code page 949, the text
// "speaker(channel) : message" in two segments (the name blue).
struct TChat {
    std::string Speaker, Channel, Message; // UTF-8
    std::int64_t TimeUs = 0;
    std::uint16_t Port = 7000;
};

inline void AddChat(TArchiveWriter& writer, std::uint64_t session, const TChat& chat) {
    const TCodePage codePage(949);
    const std::string speaker = codePage.FromUtf8(chat.Speaker);
    const std::string channel = codePage.FromUtf8(chat.Channel);
    const std::string message = codePage.FromUtf8(chat.Message);
    const std::string head = speaker + "(" + channel + ")";
    const std::string tail = " : " + message;
    TLineInfo info;
    info.TimeUs = chat.TimeUs;
    info.Port = chat.Port;
    info.Kind = TLineInfo::TKind::Chat;
    info.Speaker = speaker;
    info.Channel = channel;
    info.Message = message;
    const TColor colors[] = {clBlue, clBlack};
    const std::string_view texts[] = {head, tail};
    writer.Add(session, &info, colors, texts);
}

inline void AddSystem(TArchiveWriter& writer, std::uint64_t session, const std::string& text,
                      std::int64_t timeUs) {
    const std::string bytes = TCodePage(949).FromUtf8(text);
    TLineInfo info;
    info.TimeUs = timeUs;
    info.Kind = TLineInfo::TKind::System;
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {bytes};
    writer.Add(session, &info, colors, texts);
}

inline std::vector<TArchivedLine> SearchAll(TArchiveDb& db, const std::string& expression,
                                            std::int64_t nowUs = 0) {
    TFilterOptions options;
    options.Time = true;
    options.NowUs = nowUs;
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(expression, error, options);
    EXPECT_TRUE(filter) << expression << ": " << error;
    if (!filter)
        return {};
    TSearchPage page;
    page.Limit = 1'000'000;
    auto lines = db.Search(*filter, page);
    EXPECT_TRUE(lines) << db.LastError();
    return lines ? *lines : std::vector<TArchivedLine>();
}

} // namespace murmel::test
