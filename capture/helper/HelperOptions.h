#pragma once
// The command line of murmel-capture, validated in full before anything is opened: the helper may
// run with the capture right, so every value is checked against a narrow form.
#include <string>

// Marks a message for the viewer's translation (context "Capture"); without Qt it is the text.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace murmel::helper {

inline constexpr int kDefaultBufferMiB = 32; // 100 ms at 1 Gbit/s is 12.5 MB: room for a stall
// Kernel memory that any user allowed to run the helper pins while it runs; 256 MiB hold over
// two seconds at 1 Gbit/s.
inline constexpr int kMaxBufferMiB = 256;

// Why a name is refused: said of every name that is not one of the computer's network adapters
// (a kernel network interface, or "any"), however it fails.
inline constexpr char kNotAnAdapter[] =
    QT_TRANSLATE_NOOP("Capture", "not a network adapter of this computer");

struct THelperOptions {
    bool Help = false;
    bool Version = false;
    bool List = false;   // --list: the adapters, one per line, then end
    std::string Adapter; // -i
    bool Promiscuous = false;
    int BufferMiB = kDefaultBufferMiB;
};

struct THelperParse {
    THelperOptions Options;
    std::string Error; // a usage error when not empty
};

// An adapter name as the system allows it: 1 to 15 bytes, printable ASCII, no blank, no '/'. Only
// the form: whether such an adapter exists is asked of the kernel when it is opened.
bool IsValidAdapterName(const std::string& name);

THelperParse ParseHelperOptions(int argc, const char* const* argv);

inline constexpr char kHelperUsage[] =
    "usage: murmel-capture -i ADAPTER [--promisc] [--buffer-size MIB]\n"
    "       murmel-capture --list | --help | --version\n"
    "Writes the frames of ADAPTER to standard output as a pcap stream until SIGTERM, SIGINT,\n"
    "SIGHUP or the end of standard input. Commands on standard input, one a line:\n"
    "  stats          report the counters on standard error\n"
    "  filter EXPR    let the kernel pass only frames that match EXPR (libpcap's syntax)\n"
    "  filter         remove the filter\n"
    "ADAPTER is one of the computer's network interfaces or \"any\"; --list names them.\n"
    "--buffer-size is the kernel's capture buffer, 1 to 256 MiB (default 32); at most four\n"
    "captures of one user run at once. The environment is not read.\n";

} // namespace murmel::helper
