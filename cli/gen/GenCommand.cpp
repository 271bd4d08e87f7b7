#include "cli/gen/GenCommand.h"

#include "cli/gen/CaptureFileWriter.h"
#include "cli/gen/GenScript.h"
#include "cli/gen/MixGenerator.h"
#include "platform/Version.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace murmel::gen {
namespace {

const char kUsage[] =
    "Usage: murmel-gen mix -o FILE [--frames N] [--chat-share P] [--chat-port PORT] [--seed S] "
    "[--format F]\n"
    "  or:  murmel-gen script SCRIPT -o FILE [--format F]\n"
    "  or:  murmel-gen help [script]\n"
    "  or:  murmel-gen --version\n"
    "Writes a capture file of crafted frames.\n"
    "  mix      mixed TCP, UDP, ICMP and ARP traffic of one host on Ethernet, with a chat stream\n"
    "           of chat protocol lines (code page 949, CR LF ends) from one TCP source port\n"
    "    --frames N        frames to write (default 1000)\n"
    "    --chat-share P    share of the frames in the chat stream, 0 to 1 (default 0.1); 0 leaves\n"
    "                      the stream and its \"CHAT_\" marker out\n"
    "    --chat-port PORT  the chat server's TCP port (default 7777)\n"
    "    --seed S          the same seed gives the same file (default 1)\n"
    "  script   the frames a script describes, exactly (murmel-gen help script; \"-\" reads "
    "stdin)\n"
    "  --format F         pcap or pcapng (default: pcapng for a FILE ending in .pcapng, else "
    "pcap)\n"
    "  -o FILE            the capture file to write\n"
    "  --help             show this text and exit (help script: the words of a script)\n"
    "  --version          show the version and exit\n";

template <typename T> std::optional<T> Number(const std::string& text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct TCommonOptions {
    std::string Output;
    std::optional<TFileFormat> Format;
};

class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes -o and --format; false when arg is neither.
bool TakeCommon(const std::vector<std::string>& args, std::size_t& i, TCommonOptions& common) {
    const std::string& arg = args[i];
    if (arg != "-o" && arg != "--output" && arg != "--format")
        return false;
    if (i + 1 >= args.size())
        throw TUsageError(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--format") {
        TFileFormat format;
        if (!ParseFileFormat(value, format))
            throw TUsageError("--format is pcap or pcapng, not '" + value + "'");
        common.Format = format;
    } else {
        common.Output = value;
    }
    return true;
}

TFileFormat FormatOf(const TCommonOptions& common) {
    return common.Format.value_or(FileFormatForName(common.Output));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Mix(const std::vector<std::string>& args, std::FILE* err) {
    TMixOptions options;
    TCommonOptions common;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (TakeCommon(args, i, common))
            continue;
        const std::string& arg = args[i];
        if (i + 1 >= args.size())
            throw TUsageError(arg.rfind("--", 0) == 0 ? arg + " needs a value"
                                                      : "unexpected '" + arg + "'");
        const std::string& value = args[++i];
        if (arg == "--frames") {
            const auto frames = Number<std::uint64_t>(value);
            if (!frames || *frames > 1000000000)
                throw TUsageError("--frames is a count up to 1000000000, not '" + value + "'");
            options.Frames = *frames;
        } else if (arg == "--chat-share") {
            std::istringstream in(value);
            double share = -1;
            in >> share;
            if (!in || !in.eof() || !(share >= 0 && share <= 1))
                throw TUsageError("--chat-share is a share from 0 to 1, not '" + value + "'");
            options.ChatShare = share;
        } else if (arg == "--chat-port") {
            const auto port = Number<std::uint16_t>(value);
            if (!port || *port == 0)
                throw TUsageError("--chat-port is a port from 1 to 65535, not '" + value + "'");
            options.ChatPort = *port;
        } else if (arg == "--seed") {
            const auto seed = Number<std::uint32_t>(value);
            if (!seed)
                throw TUsageError("--seed is a number from 0 to 4294967295, not '" + value + "'");
            options.Seed = *seed;
        } else {
            throw TUsageError("unknown option '" + arg + "'");
        }
    }
    if (common.Output.empty())
        throw TUsageError("-o FILE is missing");
    if (options.ChatShare > 0 && options.ChatPort == kChatClientPort)
        throw TUsageError("--chat-port " + std::to_string(kChatClientPort) +
                          " is the chat client's own port");

    const auto start = std::chrono::steady_clock::now();
    TMixSummary summary;
    std::string error;
    if (!WriteMix(options, common.Output, FormatOf(common), summary, error)) {
        std::fprintf(err, "murmel-gen: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        err, "murmel-gen: %llu frames, %llu of them chat (%llu lines), %.1f MB in %.2f s: %s\n",
        static_cast<unsigned long long>(summary.Frames),
        static_cast<unsigned long long>(summary.ChatFrames),
        static_cast<unsigned long long>(summary.ChatLines),
        static_cast<double>(summary.Bytes) / 1e6, SecondsSince(start), common.Output.c_str());
    return 0;
}

bool ReadAll(const std::string& path, std::string& text, std::string& error) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot read";
        return false;
    }
    return true;
}

int Script(const std::vector<std::string>& args, std::FILE* err) {
    TCommonOptions common;
    std::string input;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (TakeCommon(args, i, common))
            continue;
        if (!input.empty() || (args[i].size() > 1 && args[i][0] == '-'))
            throw TUsageError("unexpected '" + args[i] + "'");
        input = args[i];
    }
    if (input.empty())
        throw TUsageError("the SCRIPT to read is missing");
    if (common.Output.empty())
        throw TUsageError("-o FILE is missing");

    std::string text, error;
    if (!ReadAll(input, text, error)) {
        std::fprintf(err, "murmel-gen: %s\n", error.c_str());
        return 1;
    }
    TScript script;
    if (!ParseScript(text, input == "-" ? "<stdin>" : input, script, error)) {
        std::fprintf(err, "murmel-gen: %s\n", error.c_str());
        return 1;
    }
    TCaptureFileWriter writer;
    bool written = writer.Open(common.Output, script.LinkType, FormatOf(common));
    for (std::size_t i = 0; written && i < script.Frames.size(); ++i)
        written = writer.Write(script.Frames[i]);
    written = writer.Close() && written;
    if (!written) {
        std::fprintf(err, "murmel-gen: %s\n", writer.Error().c_str());
        return 1;
    }
    std::fprintf(err, "murmel-gen: %zu frames: %s\n", script.Frames.size(), common.Output.c_str());
    return 0;
}

} // namespace

int RunGenCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.empty()) {
        std::fputs(kUsage, err);
        return 2;
    }
    const std::string& command = args[0];
    try {
        if (command == "mix")
            return Mix(args, err);
        if (command == "script")
            return Script(args, err);
        if (command == "help" || command == "--help" || command == "-h") {
            std::fputs(args.size() > 1 && args[1] == "script" ? ScriptHelp() : kUsage, out);
            return 0;
        }
        if (command == "--version") {
            std::fprintf(out, "murmel-gen %.*s\n", static_cast<int>(kVersion.size()),
                         kVersion.data());
            return 0;
        }
        throw TUsageError("unknown command '" + command + "'");
    } catch (const TUsageError& failure) {
        std::fprintf(err, "murmel-gen: %s\n%s", failure.what(), kUsage);
        return 2;
    } catch (const std::exception& failure) {
        std::fprintf(err, "murmel-gen: %s\n", failure.what());
        return 1;
    }
}

} // namespace murmel::gen
