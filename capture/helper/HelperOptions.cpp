#include "capture/helper/HelperOptions.h"

#include <charconv>
#include <string_view>

namespace murmel::helper {
namespace {

// A caller's text as it may be echoed on a terminal: short, control characters as '?'.
std::string Printable(std::string_view text) {
    constexpr std::size_t kMaxShown = 64;
    std::string shown;
    for (const char c : text.substr(0, kMaxShown))
        shown += (c < 0x20 || c > 0x7E) ? '?' : c;
    if (text.size() > kMaxShown)
        shown += "...";
    return shown;
}

} // namespace

bool IsValidAdapterName(const std::string& name) {
    constexpr std::size_t kMaxNameLength = 15; // IFNAMSIZ less its terminator
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c <= 0x20 || c > 0x7E || c == '/')
            return false;
    return true;
}

THelperParse ParseHelperOptions(int argc, const char* const* argv) {
    THelperParse result;
    THelperOptions& options = result.Options;
    std::string& error = result.Error;
    bool bufferGiven = false;
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 < argc)
                return argv[++i];
            error = std::string(arg) + " needs a value";
            return nullptr;
        };
        if (arg == "-h" || arg == "--help") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--list") {
            options.List = true;
        } else if (arg == "-i") {
            if (const char* v = value()) {
                if (!options.Adapter.empty())
                    error = "give -i once";
                else if (!IsValidAdapterName(v))
                    error = Printable(v) + ": " + kNotAnAdapter;
                else
                    options.Adapter = v;
            }
        } else if (arg == "--promisc") {
            options.Promiscuous = true;
        } else if (arg == "--buffer-size") {
            if (const char* v = value()) {
                if (bufferGiven) {
                    error = "give --buffer-size once";
                    continue;
                }
                const std::string_view text = v;
                int mib = 0;
                const auto [end, failure] =
                    std::from_chars(text.data(), text.data() + text.size(), mib);
                if (failure != std::errc() || end != text.data() + text.size() || mib < 1 ||
                    mib > kMaxBufferMiB)
                    error = "--buffer-size takes a whole number of MiB from 1 to " +
                            std::to_string(kMaxBufferMiB);
                else
                    options.BufferMiB = mib;
                bufferGiven = true;
            }
        } else {
            error = "unknown argument " + Printable(arg);
        }
    }
    if (!error.empty() || options.Help || options.Version)
        return result;
    if (options.List && (!options.Adapter.empty() || options.Promiscuous || bufferGiven))
        error = "--list takes no other option";
    else if (!options.List && options.Adapter.empty())
        error = "give -i ADAPTER or --list";
    return result;
}

} // namespace murmel::helper
