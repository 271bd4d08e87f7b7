// bench-archive [LINES [FILE]]: stores LINES chat lines (default 10,000,000) through the archive's
// writer thread, as a capture does, and prints the insert rate, the file's size per million lines
// and, for a set of searches, the median time to their first page (100 lines, newest first) over
// 11 runs. With FILE an archive of that many lines made before is searched again without storing.
#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "platform/CodePage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;
using TClock = std::chrono::steady_clock;

// Syllables for names and words: a Korean chat's texts, with some Latin and digits between.
const char* const kSyllables[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차",
                                  "카", "타", "파", "하", "김", "이", "박", "최", "정", "강",
                                  "조", "윤", "장", "임", "한", "오", "서", "신", "권", "황"};
const char* const kWords[] = {"안녕하세요", "팝니다", "삽니다", "파티",   "구합니다", "ㅋㅋㅋ",
                              "감사합니다", "던전",   "레이드", "길드원", "모집",     "골드",
                              "검",         "방패",   "물약",   "어디",   "가요",     "지금",
                              "lol",        "gg",     "3000g",  "ok",     "pvp",      "ㅎㅎ",
                              "네",         "아니요", "같이",   "해요"};

std::string Name(std::mt19937& random, int syllables) {
    std::string name;
    for (int i = 0; i < syllables; ++i)
        name += kSyllables[random() % std::size(kSyllables)];
    return name;
}

double Ms(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double MedianSearchMs(TArchiveDb& db, const std::string& expression, std::size_t& found) {
    TFilterOptions options;
    options.Time = true;
    std::string error;
    const auto filter = TLineFilter::Parse(expression, error, options);
    if (!filter) {
        std::fprintf(stderr, "bench-archive: %s: %s\n", expression.c_str(), error.c_str());
        std::exit(1);
    }
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        TSearchPage page;
        page.Limit = 100;
        const auto start = TClock::now();
        const auto lines = db.Search(*filter, page);
        times.push_back(Ms(TClock::now() - start));
        if (!lines) {
            std::fprintf(stderr, "bench-archive: %s\n", db.LastError().c_str());
            std::exit(1);
        }
        found = lines->size();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    long long lines = 10'000'000;
    if (argc > 1) {
        const std::string_view text = argv[1];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
        if (error != std::errc() || end != text.data() + text.size() || lines <= 0) {
            std::fprintf(stderr, "usage: bench-archive [LINES [FILE]] (LINES a number above 0)\n");
            return 2;
        }
    }
    std::string path;
    bool reuse = false;
    std::string folder;
    if (argc > 2) {
        path = argv[2];
        reuse = ::access(path.c_str(), F_OK) == 0;
    } else {
        char pattern[] = "/tmp/murmel-bench-archive-XXXXXX";
        if (!::mkdtemp(pattern))
            return 1;
        folder = pattern;
        path = folder + "/archive.sqlite";
    }
    std::mt19937 random(42);
    std::vector<std::string> speakers, channels;
    for (int i = 0; i < 5000; ++i)
        speakers.push_back(Name(random, 2 + static_cast<int>(random() % 3)));
    for (int i = 0; i < 20; ++i)
        channels.push_back(std::to_string(i + 1) + "채널");
    const TCodePage codePage(949);
    std::vector<std::string> speakerBytes, channelBytes;
    for (const auto& s : speakers)
        speakerBytes.push_back(codePage.FromUtf8(s));
    for (const auto& c : channels)
        channelBytes.push_back(codePage.FromUtf8(c));
    // Converted once, so making the lines costs little beside storing them.
    std::vector<std::string> wordBytes;
    for (const char* w : kWords)
        wordBytes.push_back(codePage.FromUtf8(w));

    if (!reuse) {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("bench", false, 949);
        // Lines are made a chunk at a time before the clock runs, so what is timed is the
        // adding side (what a capture thread pays per line) and the writer's commits.
        constexpr long long kChunk = 200'000;
        struct TMade {
            std::string Speaker, Channel, Message, Head, Tail;
        };
        std::vector<TMade> chunk;
        TClock::duration adding{}, total{};
        for (long long done = 0; done < lines;) {
            const long long count = std::min(kChunk, lines - done);
            chunk.resize(static_cast<std::size_t>(count));
            for (TMade& made : chunk) {
                made.Speaker = speakerBytes[random() % speakerBytes.size()];
                made.Channel = channelBytes[random() % channelBytes.size()];
                made.Message.clear();
                const int words = 2 + static_cast<int>(random() % 7);
                for (int w = 0; w < words; ++w) {
                    if (w > 0)
                        made.Message += ' ';
                    made.Message += wordBytes[random() % wordBytes.size()];
                }
                made.Head = made.Speaker + "(" + made.Channel + ")";
                made.Tail = " : " + made.Message;
            }
            const auto start = TClock::now();
            for (const TMade& made : chunk) {
                TLineInfo info;
                info.TimeUs = 1'798'000'000'000'000LL + done * 100'000;
                info.Port = 7000;
                info.Kind = TLineInfo::TKind::Chat;
                info.Speaker = made.Speaker;
                info.Channel = made.Channel;
                info.Message = made.Message;
                const TColor colors[] = {clBlue, clBlack};
                const std::string_view texts[] = {made.Head, made.Tail};
                writer.Add(session, &info, colors, texts);
                ++done;
            }
            const auto added = TClock::now();
            // The queue is bounded; a capture's pace is far below this, so wait for the writer
            // rather than let it drop lines.
            writer.Flush(std::chrono::minutes(5));
            adding += added - start;
            total += TClock::now() - start;
        }
        writer.EndSession(session, false);
        writer.Flush(std::chrono::minutes(10));
        const double seconds = Ms(total) / 1000;
        if (writer.Stored() != lines) {
            std::fprintf(stderr, "bench-archive: stored %lld of %lld lines: %s\n",
                         static_cast<long long>(writer.Stored()), lines,
                         writer.Status().Text().c_str());
            return 1;
        }
        std::printf("insert %lld lines: %.1f s, %.0f lines/s\n", lines, seconds, lines / seconds);
        std::printf("adding side: %.0f ns per line (the capture thread's cost)\n",
                    Ms(adding) * 1e6 / lines);
    }
    struct stat info {};
    ::stat(path.c_str(), &info);
    std::printf("size %.1f MiB, %.1f MiB per million lines\n", info.st_size / 1048576.0,
                info.st_size / 1048576.0 / (lines / 1e6));

    TArchiveDb db;
    if (!db.Open(path, false)) {
        std::fprintf(stderr, "bench-archive: %s\n", db.LastError().c_str());
        return 1;
    }
    const std::string someone = speakers[17];
    const std::string searches[] = {
        "팝니다",             // three characters, common
        "감사합니다 레이드",  // two terms, each through the index
        "3000g",              // Latin and digits
        "speaker:" + someone, // the index of names
        "channel:7채널",      // the index of names, a common channel
        "speaker:" + someone + " 팝니다",
        "레이드 -팝니다",
        "검",              // one character: the plain scan
        "파티",            // two characters: the plain scan
        "xyzzy-not-there", // no match: the whole index is asked
    };
    for (const std::string& expression : searches) {
        std::size_t found = 0;
        const double ms = MedianSearchMs(db, expression, found);
        std::printf("search %-28s first page %7.2f ms (%zu lines)\n", expression.c_str(), ms,
                    found);
    }
    if (!folder.empty()) {
        db.Close();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((path + suffix).c_str());
        ::rmdir(folder.c_str());
    }
    return 0;
}
