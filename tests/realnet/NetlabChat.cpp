// netlab-chat: both ends of a chat connection over the kernel's own TCP, and the check of what a
// capture made of it, for the tests against a real (lossy) network path.
//
//   serve  --listen ADDR --port P --connections N --lines L [--seed S] [--wait-answer 0]
//          [--rst-half 1]
//          Accepts N connections (concurrently) and sends each L numbered protocol lines in code
//          page 949: mostly chat lines, some system lines, some longer than a segment, some
//          written in pieces cut at random places. Each connection starts with one line alone
//          ("CHAT_LOGIN"), and the rest follows once the client has answered it, so the first
//          segment is never overtaken by later ones (--wait-answer 0: all at once). Then the
//          server closes its side first (--rst-half 1: it sends half a line, waits until the
//          client has acknowledged everything, and resets the connection).
//   read   --connect ADDR --port P --out FILE [--bind-port Q] [--times T] [--mss M]
//          Connects (T times in a row from the same port when --bind-port is given), answers the
//          first line, reads to the end (a reset ends it too) and appends every byte it read to
//          FILE: the reference.
//   end    --from ADDR --to ADDR --port P --text TEXT
//          One UDP datagram from port P: the end marker the captures wait for.
//   check  --out FILE --ref FILE [--ref FILE...] [--ignore TEXT] [--allow-extra 1]
//          [--allow-missing-start 1]
//          Compares the lines of a murmel-dump output (--raw --bytes) with the references (text
//          after a reference's last LF is no line: the client never read it as one): every
//          reference line exactly once, each reference's lines in order, nothing else. Prints
//          "lines N missing M doubled D broken B reordered R" and a few examples of each; exit
//          status 0 only when all are 0 (with --allow-extra, when none is missing or reordered;
//          with --allow-missing-start, lines missing in front of a reference's first line shown
//          are counted but do not fail).
//
// "listening" (serve) is printed on standard output once the port is open.
#include "platform/CodePage.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using TArgs = std::multimap<std::string, std::string>;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "netlab-chat: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void DieErrno(const std::string& what) {
    Die(what + ": " + std::strerror(errno));
}

// --name value pairs (--name alone for flags), after the command word.
TArgs ParseArgs(int argc, char** argv) {
    TArgs args;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        if (!name.starts_with("--")) {
            std::fprintf(stderr, "netlab-chat: unexpected '%s'\n", argv[i]);
            std::exit(2);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "netlab-chat: %s needs a value\n", argv[i]);
            std::exit(2);
        }
        args.emplace(name.substr(2), argv[++i]);
    }
    return args;
}

std::string Arg(const TArgs& args, const std::string& name, const char* fallback = nullptr) {
    auto it = args.find(name);
    if (it != args.end())
        return it->second;
    if (fallback == nullptr) {
        std::fprintf(stderr, "netlab-chat: --%s is needed\n", name.c_str());
        std::exit(2);
    }
    return fallback;
}

long Number(const TArgs& args, const std::string& name, const char* fallback = nullptr) {
    std::string text = Arg(args, name, fallback);
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        std::fprintf(stderr, "netlab-chat: bad value for --%s: '%s'\n", name.c_str(), text.c_str());
        std::exit(2);
    }
    return value;
}

// An IPv4 or IPv6 numeric address and a port.
struct TAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;
    int Family() const { return Storage.ss_family; }
};

TAddress ParseAddress(const std::string& text, long port) {
    TAddress address;
    if (port > 65535)
        Die("bad port");
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.Storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.Storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        address.Length = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        address.Length = sizeof *v6;
    } else {
        Die("not a numeric address: " + text);
    }
    return address;
}

void SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            DieErrno("send");
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads up to and including the first LF; false at the end of the stream.
bool ReadLine(int fd, std::string& line, std::string& all) {
    line.clear();
    char c = 0;
    while (true) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            DieErrno("recv");
        if (n == 0)
            return false;
        line += c;
        all += c;
        if (c == '\n')
            return true;
    }
}

// ---- serve

const char* const kSpeakers[] = {"홍길동", "김철수", "이영희", "달빛기사", "무르멜", "netlab"};
const char* const kChannels[] = {"1채널", "길드", "파티", "거래", "trade"};
const char* const kMessages[] = {
    "안녕하세요!",     "오늘 레이드 가실 분?", "ㅋㅋㅋ 그거 진짜 웃기네요",
    "3 &gt 2 는 맞죠", "plain ASCII text",     "검 팝니다 &lt3",
    "감사합니다~",     "좋은 아침입니다 :)",
};

// Line n of connection `connection`: unique over the run, since both numbers are in it.
std::string MakeLine(std::mt19937& random, const murmel::TCodePage& codePage, int connection,
                     long n) {
    auto pick = [&](const auto& items) {
        return items[std::uniform_int_distribution<std::size_t>(0, std::size(items) - 1)(random)];
    };
    const std::string tag = std::to_string(connection) + "-" + std::to_string(n);
    int kind = std::uniform_int_distribution<int>(0, 99)(random);
    std::string line;
    if (kind < 8) {
        line = "PING " + tag;
    } else if (kind < 12) {
        line = std::string("USER_ENTER 1 ") + pick(kSpeakers) + " " + tag;
    } else {
        line = "CHAT_PRINT_MSG 0 " + tag + " 1 0 " + pick(kChannels) + " 0 " + pick(kSpeakers) +
               " 0 0 ffffff--" + pick(kMessages) + " #" + tag;
        if (kind >= 96) {
            // Longer than any segment of a 1500-byte adapter: 2 to 6 KB.
            int repeat = std::uniform_int_distribution<int>(60, 200)(random);
            for (int i = 0; i < repeat; ++i)
                line += i % 3 == 0 ? " 긴 메시지" : " long-text";
        }
    }
    return codePage.FromUtf8(line) + "\r\n";
}

void Serve(int fd, int connection, long lines, std::uint32_t seed, bool waitForAnswer,
           bool rstHalf) {
    const murmel::TCodePage codePage(949);
    std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(connection));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SendAll(fd, codePage.FromUtf8("CHAT_LOGIN 0 무르멜 " + std::to_string(connection) + "\r\n"));
    std::string answer, ignored;
    if (waitForAnswer && !ReadLine(fd, answer, ignored))
        Die("the client ended before answering");
    std::string batch;
    for (long n = 1; n <= lines; ++n) {
        std::string line = MakeLine(random, codePage, connection, n);
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            // In pieces cut anywhere (inside a double-byte character too), each sent at once.
            SendAll(fd, batch);
            batch.clear();
            std::size_t at = 0;
            int pieces = std::uniform_int_distribution<int>(2, 4)(random);
            for (int p = 1; p < pieces && at + 1 < line.size(); ++p) {
                std::size_t cut =
                    std::uniform_int_distribution<std::size_t>(at + 1, line.size() - 1)(random);
                SendAll(fd, std::string_view(line).substr(at, cut - at));
                at = cut;
            }
            SendAll(fd, std::string_view(line).substr(at));
        } else {
            batch += line;
        }
        if (batch.size() > 4000 || n == lines) {
            SendAll(fd, batch);
            batch.clear();
        }
        // A short rest now and then spreads the stream over many round trips.
        if (n % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (rstHalf) {
        SendAll(fd, "PRINT half a line that never ends");
        // Everything acknowledged, so the reset takes nothing the client would still read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int unacknowledged = 1;
        while (ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
        return;
    }
    // Our side closes first; then wait for the client's end.
    shutdown(fd, SHUT_WR);
    char buffer[256];
    while (true) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    close(fd);
}

int CommandServe(const TArgs& args) {
    TAddress address = ParseAddress(Arg(args, "listen"), Number(args, "port"));
    long connections = Number(args, "connections", "1");
    long lines = Number(args, "lines");
    bool waitForAnswer = Number(args, "wait-answer", "1") != 0;
    bool rstHalf = Number(args, "rst-half", "0") != 0;
    auto seed = static_cast<std::uint32_t>(Number(args, "seed", "1"));
    int fd = socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        DieErrno("socket");
    if (bind(fd, reinterpret_cast<sockaddr*>(&address.Storage), address.Length) != 0 ||
        listen(fd, 16) != 0)
        DieErrno("bind");
    std::printf("listening\n");
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (int c = 1; c <= connections; ++c) {
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            DieErrno("accept");
        threads.emplace_back(Serve, client, c, lines, seed, waitForAnswer, rstHalf);
    }
    for (auto& t : threads)
        t.join();
    close(fd);
    return 0;
}

// ---- read

int CommandRead(const TArgs& args) {
    TAddress server = ParseAddress(Arg(args, "connect"), Number(args, "port"));
    long bindPort = Number(args, "bind-port", "0");
    long times = Number(args, "times", "1");
    long mss = Number(args, "mss", "0");
    std::ofstream out(Arg(args, "out"), std::ios::binary | std::ios::app);
    if (!out)
        Die("cannot write " + Arg(args, "out"));
    for (long t = 0; t < times; ++t) {
        int fd = -1;
        // A reconnect from the same port may find the last connection's socket still closing
        // (its final ACK lost): try again until it is gone, for 20 s at most.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            fd = socket(server.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
                DieErrno("socket");
            if (mss > 0 && setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(int)) != 0)
                DieErrno("TCP_MAXSEG");
            bool ok = true;
            if (bindPort > 0) {
                TAddress local;
                local.Storage.ss_family = static_cast<sa_family_t>(server.Family());
                if (server.Family() == AF_INET) {
                    auto* v4 = reinterpret_cast<sockaddr_in*>(&local.Storage);
                    v4->sin_port = htons(static_cast<std::uint16_t>(bindPort));
                    local.Length = sizeof *v4;
                } else {
                    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local.Storage);
                    v6->sin6_port = htons(static_cast<std::uint16_t>(bindPort));
                    local.Length = sizeof *v6;
                }
                ok = bind(fd, reinterpret_cast<sockaddr*>(&local.Storage), local.Length) == 0;
            }
            if (ok && connect(fd, reinterpret_cast<sockaddr*>(&server.Storage), server.Length) == 0)
                break;
            int error = errno;
            close(fd);
            if ((error != EADDRINUSE && error != EADDRNOTAVAIL && error != ECONNREFUSED) ||
                std::chrono::steady_clock::now() > deadline) {
                errno = error;
                DieErrno("connect");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string all, first;
        if (!ReadLine(fd, first, all))
            Die("the server ended before its first line");
        SendAll(fd, "GO\r\n");
        char buffer[65536];
        while (true) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == ECONNRESET)
                break; // the server's reset: what was read is what the client got
            if (n < 0)
                DieErrno("recv");
            if (n == 0)
                break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        out << all;
        out.flush();
        if (!out)
            Die("cannot write the reference");
    }
    return 0;
}

// ---- end

int CommandEnd(const TArgs& args) {
    TAddress from = ParseAddress(Arg(args, "from"), Number(args, "port"));
    TAddress to = ParseAddress(Arg(args, "to"), 9);
    std::string text = Arg(args, "text") + "\r\n";
    int fd = socket(from.Family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from.Storage), from.Length) != 0)
        DieErrno("end marker socket");
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to.Storage),
               to.Length) != static_cast<ssize_t>(text.size()))
        DieErrno("end marker");
    close(fd);
    return 0;
}

// ---- check

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Die("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a text, each without its LF (a last line without one counts too).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, lf));
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::string Shown(std::string_view line) {
    std::string shown(line.substr(0, 100));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '.';
    return shown + (line.size() > 100 ? "..." : "");
}

int CommandCheck(const TArgs& args) {
    std::string output = ReadFile(Arg(args, "out"));
    std::vector<std::string> refTexts;
    for (auto [it, end] = args.equal_range("ref"); it != end; ++it)
        refTexts.push_back(ReadFile(it->second));
    if (refTexts.empty())
        Die("--ref is needed");
    std::vector<std::string> ignore;
    for (auto [it, end] = args.equal_range("ignore"); it != end; ++it)
        ignore.push_back(it->second);

    struct TPlace {
        std::size_t Ref, Index;
    };
    std::unordered_map<std::string_view, TPlace> places;
    std::vector<std::vector<std::string_view>> refs;
    std::size_t total = 0;
    for (std::size_t r = 0; r < refTexts.size(); ++r) {
        std::string_view text = refTexts[r];
        text = text.substr(0, text.rfind('\n') + 1); // npos + 1: nothing
        refs.push_back(Lines(text));
        for (std::size_t i = 0; i < refs[r].size(); ++i)
            if (!places.emplace(refs[r][i], TPlace{r, i}).second)
                Die("the references repeat a line: " + Shown(refs[r][i]));
        total += refs[r].size();
    }
    std::vector<std::vector<bool>> seen(refs.size());
    std::vector<long> last(refs.size(), -1);
    for (std::size_t r = 0; r < refs.size(); ++r)
        seen[r].assign(refs[r].size(), false);
    long doubled = 0, broken = 0, reordered = 0, missing = 0;
    std::vector<std::string> examples[4];
    auto note = [&](int kind, std::string_view line) {
        if (examples[kind].size() < 5)
            examples[kind].push_back(Shown(line));
    };
    for (std::string_view line : Lines(output)) {
        if (std::find(ignore.begin(), ignore.end(), line) != ignore.end())
            continue;
        auto it = places.find(line);
        if (it == places.end()) {
            ++broken;
            note(0, line);
            continue;
        }
        auto [r, i] = it->second;
        if (seen[r][i]) {
            ++doubled;
            note(1, line);
            continue;
        }
        seen[r][i] = true;
        if (static_cast<long>(i) < last[r]) {
            ++reordered;
            note(2, line);
        }
        last[r] = std::max(last[r], static_cast<long>(i));
    }
    // Missing in front of the first line shown: a start the capture could not place.
    long missingAtStart = 0;
    for (std::size_t r = 0; r < refs.size(); ++r) {
        bool shown = false;
        for (std::size_t i = 0; i < refs[r].size(); ++i) {
            shown = shown || seen[r][i];
            if (!seen[r][i]) {
                ++missing;
                missingAtStart += shown ? 0 : 1;
                note(3, refs[r][i]);
            }
        }
    }
    std::printf("lines %zu missing %ld doubled %ld broken %ld reordered %ld missing_at_start %ld\n",
                total, missing, doubled, broken, reordered, missingAtStart);
    const char* kinds[4] = {"broken", "doubled", "reordered", "missing"};
    for (int k = 0; k < 4; ++k)
        for (const auto& line : examples[k])
            std::printf("  %s: %s\n", kinds[k], line.c_str());
    // With --allow-extra 1 only what would take chat away counts: lines missing or out of order.
    if (Number(args, "allow-missing-start", "0") != 0)
        missing -= missingAtStart;
    if (Number(args, "allow-extra", "0") != 0)
        return missing + reordered == 0 ? 0 : 1;
    return missing + doubled + broken + reordered == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "serve" && command != "read" && command != "end" && command != "check") {
        std::fprintf(stderr, "usage: netlab-chat serve|read|end|check --OPTION VALUE...\n");
        return 2;
    }
    TArgs args = ParseArgs(argc, argv);
    if (command == "serve")
        return CommandServe(args);
    if (command == "read")
        return CommandRead(args);
    if (command == "end")
        return CommandEnd(args);
    return CommandCheck(args);
}
