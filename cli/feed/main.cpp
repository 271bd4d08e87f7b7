// murmel-feed: a demo chat service on loopback. A TCP server on 127.0.0.1 and a client connected
// to it, in one process; the server sends a stream of protocol lines at a set rate, so the viewer
// has a chat stream to find. It never talks to any other address.
#include "cli/feed/FeedLines.h"
#include "cli/feed/FeedLink.h"
#include "platform/HelpOrVersion.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct TOptions {
    double Rate = 3; // lines per second
    std::uint16_t Port = 0;
    long Count = -1; // -1: until interrupted
    std::uint32_t Seed = 1;
};

std::string Usage() {
    return std::string(
               "Usage: murmel-feed [--rate LINES_PER_SECOND] [--port PORT] [--count N] [--seed S]\n"
               "A demo chat service on 127.0.0.1: sends chat protocol lines to a client in the "
               "same process.\n"
               "  --rate   lines per second (default 3; at most 100000)\n"
               "  --port   the server's TCP port (default: one the system picks)\n"
               "  --count  stop after N lines (default: until ") +
           murmel::feed::kEndRequests +
           ")\n"
           "  --seed   start of the random choice of lines (default 1): one seed, one sequence\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n";
}

template <typename T> std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The options, or nullopt with the reason in error.
std::optional<TOptions> ParseOptions(int argc, char** argv, std::string& error) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--rate" && arg != "--port" && arg != "--count" && arg != "--seed") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        bool good = false;
        if (arg == "--rate") {
            auto rate = ParseNumber<double>(value);
            good = rate && *rate > 0 && *rate <= 100000;
            if (good)
                options.Rate = *rate;
        } else if (arg == "--port") {
            auto port = ParseNumber<std::uint16_t>(value);
            good = port.has_value();
            if (good)
                options.Port = *port;
        } else if (arg == "--count") {
            auto count = ParseNumber<long>(value);
            good = count && *count >= 0;
            if (good)
                options.Count = *count;
        } else {
            auto seed = ParseNumber<std::uint32_t>(value);
            good = seed.has_value();
            if (good)
                options.Seed = *seed;
        }
        if (!good) {
            error = "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage = Usage();
    for (int i = 1; i < argc; ++i) {
        if (const std::optional<int> status =
                murmel::AnswerHelpOrVersion(argv[i], "murmel-feed", usage.c_str()))
            return *status;
    }
    std::string error;
    auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "murmel-feed: %s\n", error.c_str());
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    murmel::feed::WatchEndRequests();

    murmel::feed::TFeedLink link;
    if (!link.Open(options->Port, error)) {
        std::fprintf(stderr, "murmel-feed: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "murmel-feed: chat service on 127.0.0.1 port %u, %.0f lines/s\n",
                 link.Port(), options->Rate);
    std::fflush(stderr);

    murmel::feed::TFeedLines lines(options->Seed);
    auto interval = std::chrono::duration<double>(1.0 / options->Rate);
    auto due = std::chrono::steady_clock::now();
    for (long sent = 0;
         !murmel::feed::EndRequested() && (options->Count < 0 || sent < options->Count); ++sent) {
        if (!link.Send(lines.Next()))
            break;
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        std::this_thread::sleep_until(due);
    }
    link.Close();
    murmel::feed::EndFeed();
    return 0;
}
