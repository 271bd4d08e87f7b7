#pragma once
// What the capture helper and the capture component say to each other besides the frames. The
// helper reads one command a line on its standard input and reports on its standard error, one
// line each, every line starting with kReportPrefix. Header only: the helper links none of the
// capture library.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace murmel::helper {

inline constexpr std::string_view kReportPrefix = "murmel-capture: ";

// Commands.
inline constexpr std::string_view kStatsCommand = "stats";
inline constexpr std::string_view kFilterCommand = "filter"; // alone: remove the filter

// Reports (after the prefix).
inline constexpr std::string_view kStatsReport = "stats: ";
inline constexpr std::string_view kFilterSetReport = "filter set";
inline constexpr std::string_view kFilterRemovedReport = "filter removed";
inline constexpr std::string_view kFilterRejectedReport = "filter rejected: ";
// After --list: how many of libpcap's other sources (not network adapters) were left out.
inline constexpr std::string_view kLeftOutReport = "other sources left out: ";

// The longest command line the helper takes, its newline not counted.
inline constexpr std::size_t kMaxCommandLength = 2048;
inline constexpr std::size_t kMaxFilterLength = kMaxCommandLength - kFilterCommand.size() - 1;
static_assert(kFilterCommand.size() + 1 + kMaxFilterLength == kMaxCommandLength,
              "a filter command with the longest expression is one command line");

// A filter expression the helper accepts: bounded, printable ASCII only (no line breaks, no
// control characters). Empty is valid: it removes the filter.
inline bool IsValidFilterExpression(std::string_view expression) {
    if (expression.size() > kMaxFilterLength)
        return false;
    for (const char c : expression)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

struct TKernelCounters {
    std::uint64_t Received = 0;
    std::uint64_t Dropped = 0;
    std::uint64_t InterfaceDropped = 0;
};

inline std::string FormatStatsReport(const TKernelCounters& counters) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%llu received, %llu dropped by the kernel, %llu dropped by the interface",
                  static_cast<unsigned long long>(counters.Received),
                  static_cast<unsigned long long>(counters.Dropped),
                  static_cast<unsigned long long>(counters.InterfaceDropped));
    return std::string(kReportPrefix) + std::string(kStatsReport) + text;
}

// The counters of a stats report's text behind kStatsReport, or nullopt. Strict: each count is
// plain decimal digits that fit in 64 bits ("-1" or " 1" would otherwise pass as a count).
inline std::optional<TKernelCounters> ParseStatsReport(std::string_view text) {
    auto count = [&text](std::string_view after, std::uint64_t& value) {
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (failure != std::errc() || end == text.data())
            return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.substr(0, after.size()) != after)
            return false;
        text.remove_prefix(after.size());
        return true;
    };
    TKernelCounters counters;
    if (!count(" received, ", counters.Received) ||
        !count(" dropped by the kernel, ", counters.Dropped) ||
        !count(" dropped by the interface", counters.InterfaceDropped) || !text.empty())
        return std::nullopt;
    return counters;
}

} // namespace murmel::helper
