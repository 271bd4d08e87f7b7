// murmel-dump's command line and its writer: what one entry becomes on standard output.
#include "cli/dump/DumpOptions.h"
#include "cli/dump/DumpWriter.h"
#include "platform/ControlEscape.h"

#include <gtest/gtest.h>

#include "tests/support/WaitFor.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace murmel::dump {
namespace {

using namespace std::string_view_literals;

struct TEntryIn {
    std::vector<TColor> Colors;
    std::vector<std::string_view> Texts;
};

// Writes the entries through a writer into a temporary file and reads back what came out.
std::string Written(const std::vector<TEntryIn>& entries, TWriterOptions options,
                    int codePage = 949) {
    TCodePage cp(codePage);
    std::FILE* file = std::tmpfile();
    {
        TDumpWriter writer(file, cp, options);
        for (const TEntryIn& e : entries)
            EXPECT_GE(writer.AddLine(e.Colors, e.Texts), 0);
    }
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(file);
    return out;
}

struct TWriterCase {
    const char* Name;
    TEntryIn Entry;
    TWriterOptions Options;
    std::string Expected;
    int CodePage = 949;
};

const TWriterOptions kPlain{};
const TWriterOptions kBytes{.Format = TOutputFormat::Bytes};
const TWriterOptions kColored{.Color = true};
const TWriterOptions kTerminal{.EscapeControls = true};
const TWriterOptions kTerminalBytes{.Format = TOutputFormat::Bytes, .EscapeControls = true};

class WriterTable : public ::testing::TestWithParam<TWriterCase> {};

TEST_P(WriterTable, WritesTheEntry) {
    const TWriterCase& c = GetParam();
    EXPECT_EQ(Written({c.Entry}, c.Options, c.CodePage), c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WriterTable,
    ::testing::Values(
        TWriterCase{"SegmentsJoined",
                    {{clBlack, clBlue, clBlack}, {"a(b) ", ": ", "msg"}},
                    kPlain,
                    "a(b) : msg\n"},
        // "안녕" in code page 949 becomes UTF-8, unless the bytes are asked for.
        TWriterCase{"Cp949ToUtf8", {{clBlue}, {"\xBE\xC8\xB3\xE7"}}, kPlain, "안녕\n"},
        TWriterCase{
            "BytesUnconverted", {{clBlue}, {"\xBE\xC8\xB3\xE7"}}, kBytes, "\xBE\xC8\xB3\xE7\n"},
        TWriterCase{"Cp932", {{clBlue}, {"\x82\xA0"}}, kPlain, "あ\n", 932},
        TWriterCase{
            "InvalidBytesBecomeReplacement", {{clBlue}, {"a\xFF"}}, kPlain, "a\xEF\xBF\xBD\n"},
        TWriterCase{"CutAtTheFirstZero", {{clBlue, clBlack}, {"ab\0cd"sv, "ef"}}, kPlain, "abef\n"},
        TWriterCase{"BlueInColor",
                    {{clBlack, clBlue, clBlack}, {"n ", ": ", "m"}},
                    kColored,
                    "n \x1b[34m: \x1b[0mm\n"},
        TWriterCase{"ShorterColorListLendsItsLast",
                    {{clBlue}, {"a", "b"}},
                    kColored,
                    "\x1b[34ma\x1b[0m\x1b[34mb\x1b[0m\n"},
        TWriterCase{
            "ControlsRawWhenNotATerminal", {{clBlue}, {"a\x1b[2Jb\r"}}, kPlain, "a\x1b[2Jb\n"},
        TWriterCase{"ControlsEscapedOnATerminal",
                    {{clBlue}, {"a\x1b[2J\tb\r\x7F"}},
                    kTerminal,
                    "a\\x1B[2J\tb\\x0D\\x7F\n"},
        // 0x9B is CSI in 8-bit terminals: in unconverted bytes it is escaped as a byte.
        TWriterCase{"C1ByteEscapedInBytes",
                    {{clBlue},
                     {"a\x9B"
                      "b"}},
                    kTerminalBytes,
                    "a\\x9Bb\n",
                    1252},
        TWriterCase{
            "NonControlHangulStaysOnATerminal", {{clBlue}, {"\xBE\xC8"}}, kTerminal, "안\n"},
        // The CR of the protocol's CR LF is the line's end: text leaves it out (the newline
        // ends the line), bytes keep it; any other CR is escaped.
        TWriterCase{"LineEndCrLeftOut", {{clBlue}, {"a\rb\r"}}, kTerminal, "a\\x0Db\n"},
        TWriterCase{"LineEndCrKeptInBytes", {{clBlue}, {"a\rb\r"}}, kTerminalBytes, "a\\x0Db\r\n"},
        TWriterCase{"LineEndCrKeptInRawBytes", {{clBlue}, {"a\rb\r"}}, kBytes, "a\rb\r\n"},
        TWriterCase{"LineEndCrBehindEmptySegments",
                    {{clBlack, clBlue}, {"x\r", "\0y"sv}},
                    kTerminal,
                    "x\n"},
        TWriterCase{
            "CrInAnEarlierSegmentEscaped", {{clBlack}, {"x\r", "y"}}, kTerminal, "x\\x0Dy\n"},
        // Conversion and escaping together: a long ASCII stretch after a lead byte whose pair is
        // valid, a control in the middle of it, an invalid pair, the line end CR after Hangul.
        TWriterCase{"ConvertedThenEscaped",
                    {{clBlue},
                     {"\xB0"
                      "Abcdefghijklmnop\x1Bqrstuvwxyz0123456789\xC9\x41"
                      "BC\xBE\xC8\r"}},
                    kTerminal,
                    "캚bcdefghijklmnop\\x1Bqrstuvwxyz0123456789\xEF\xBF\xBD"
                    "BC안\n"},
        TWriterCase{"LineEndCrAfterLongAscii",
                    {{clBlack, clBlue}, {"a\rbcdefghijklmnopqrstuvwxyz", "0123456789abcdefgh\r"}},
                    kTerminal,
                    "a\\x0Dbcdefghijklmnopqrstuvwxyz0123456789abcdefgh\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The writer reuses its conversion buffer from entry to entry: nothing of a longer entry before
// shows in a shorter one after it, in any output form.
TEST(DumpWriter, ShorterEntryAfterALongerOne) {
    const std::string longText = "\xBE\xC8\xB3\xE7 " + std::string(300, 'x') + "\x1B";
    const std::vector<TEntryIn> entries = {
        {{clBlue}, {longText}}, {{clBlue}, {"ab"}}, {{clBlue}, {"\xBE\xC8"}}, {{clBlue}, {""}}};
    const std::string longOut = "안녕 " + std::string(300, 'x');
    EXPECT_EQ(Written(entries, kTerminal), longOut + "\\x1B\nab\n안\n\n");
    EXPECT_EQ(Written(entries, kPlain), longOut + "\x1B\nab\n안\n\n");
    TWriterOptions json = kPlain;
    json.Format = TOutputFormat::Json;
    const std::string jsonOut = Written(entries, json);
    EXPECT_NE(jsonOut.find("\"text\":\"ab\"}\n"), std::string::npos) << jsonOut;
    EXPECT_NE(jsonOut.find("\"text\":\"안\"}\n"), std::string::npos) << jsonOut;
    EXPECT_NE(jsonOut.find("\"text\":\"\"}\n"), std::string::npos) << jsonOut;
}

TEST(DumpWriter, EntriesFollowEachOtherInOrder) {
    TWriterOptions blocks = kPlain;
    blocks.FlushEachEntry = false;
    std::vector<TEntryIn> entries;
    std::string expected;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back("line " + std::to_string(i));
    for (const std::string& t : texts) {
        entries.push_back({{clBlue}, {t}});
        expected += t + "\n";
    }
    EXPECT_EQ(Written(entries, blocks), expected);
}

struct TEscapeCase {
    const char* Name;
    std::string_view In;
    bool Utf8;
    std::string_view Out;
};

class EscapeControlsTable : public ::testing::TestWithParam<TEscapeCase> {};

// Whatever reaches a terminal through the escaping cannot drive it: C0 but tab, DEL, C1 in
// either form, and bytes that are not UTF-8 where UTF-8 is written. Plain bytes go out in whole
// runs, so each escape class must end a run, start the next, and work at the very start and the
// very end of the text; what the output held before stays.
TEST_P(EscapeControlsTable, EscapesTheControls) {
    const TEscapeCase& c = GetParam();
    std::string out = "kept:";
    EscapeControls(c.In, c.Utf8, out);
    EXPECT_EQ(out, "kept:" + std::string(c.Out))
        << "input " << ::testing::PrintToString(std::string(c.In)) << " utf8 " << c.Utf8;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlsTable,
    ::testing::Values(
        TEscapeCase{"OscSequence", "a\x1B]52;c;eA==\x07", true, "a\\x1B]52;c;eA==\\x07"},
        TEscapeCase{"C0AndDelButTab", "\x00\x01\x1F\x7F\t"sv, true, "\\x00\\x01\\x1F\\x7F\t"},
        TEscapeCase{"C1InUtf8NbspPlain",
                    "a\xC2\x9B"
                    "b\xC2\xA0",
                    true, "a\\u009Bb\xC2\xA0"},
        TEscapeCase{"C1FirstAndLast", "\xC2\x80\xC2\x9F", true, "\\u0080\\u009F"},
        TEscapeCase{"LoneC1ByteInUtf8", "\x9B[2J", true, "\\x9B[2J"},
        TEscapeCase{"CutSequenceAlone", "\xC2", true, "\\xC2"},
        TEscapeCase{"SurrogateIsNoUtf8", "\xED\xA0\x80", true, "\\xED\\xA0\\x80"},
        TEscapeCase{"LineSeparatorAndHangulPlain", "\xE2\x80\xA8\xED\x95\x9C", true,
                    "\xE2\x80\xA8\xED\x95\x9C"},
        TEscapeCase{"FourByteCharacterPlain", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        TEscapeCase{"BytesC1AndPlainHigh", "\x9B\xA0\xFF\x1B", false, "\\x9B\xA0\xFF\\x1B"},
        TEscapeCase{"EmptyUtf8", "", true, ""}, TEscapeCase{"EmptyBytes", "", false, ""},
        TEscapeCase{"PlainWithTab", "plain text\twith tab", true, "plain text\twith tab"},
        TEscapeCase{"EscapeAtTheStart",
                    "\x1B"
                    "abc",
                    true, "\\x1Babc"},
        TEscapeCase{"EscapeAtTheEnd", "abc\x7F", true, "abc\\x7F"},
        TEscapeCase{"EscapesOnly", "\x01\x02\x03", true, "\\x01\\x02\\x03"},
        TEscapeCase{"ZeroByte", "ab\0cd"sv, true, "ab\\x00cd"},
        TEscapeCase{"NewlineAndCr", "ab\ncd\rd", true, "ab\\x0Acd\\x0Dd"},
        TEscapeCase{"DelInARun",
                    "ab\x7F"
                    "cd",
                    true, "ab\\x7Fcd"},
        TEscapeCase{"C1InUtf8InARun",
                    "ab\xC2\x85"
                    "cd",
                    true, "ab\\u0085cd"},
        TEscapeCase{"C1InUtf8AroundAPlainByte",
                    "\xC2\x80"
                    "a\xC2\x9F",
                    true, "\\u0080a\\u009F"},
        TEscapeCase{"C1ByteIsNoUtf8",
                    "ab\x85"
                    "cd",
                    true, "ab\\x85cd"},
        TEscapeCase{"NoUtf8LeadByte",
                    "ab\xFF"
                    "cd",
                    true, "ab\\xFFcd"},
        TEscapeCase{"Overlong",
                    "ab\xC0\xAF"
                    "cd",
                    true, "ab\\xC0\\xAFcd"},
        TEscapeCase{"CutInTheMiddle",
                    "ab\xE2\x82"
                    "cd",
                    true, "ab\\xE2\\x82cd"},
        TEscapeCase{"CutByTheEnd", "ab\xE2\x82", true, "ab\\xE2\\x82"},
        TEscapeCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", true, "\\xF4\\x90\\x80\\x80"},
        // Characters beyond C1 are part of a run, whatever their length.
        TEscapeCase{"CharactersOfEveryLengthInARun", "a\xC2\xA0\xED\x95\x9C\xF0\x9F\x98\x80z", true,
                    "a\xC2\xA0\xED\x95\x9C\xF0\x9F\x98\x80z"},
        TEscapeCase{"EscapeBetweenHangul", "\xED\x95\x9C\x1B\xED\x95\x9C", true,
                    "\xED\x95\x9C\\x1B\xED\x95\x9C"},
        // Unconverted bytes: 0x80 to 0x9F are C1, 0xA0 and up plain, even where UTF-8 would
        // see a C1 character.
        TEscapeCase{"BytesC1AtBothEnds",
                    "\x80"
                    "ab\x9F",
                    false, "\\x80ab\\x9F"},
        TEscapeCase{"BytesUtf8C1IsTwoBytes", "\xC2\x85\xA0\xFF\x1B", false,
                    "\xC2\\x85\xA0\xFF\\x1B"},
        TEscapeCase{"BytesDelTabCr", "ab\x7F\tcd\r", false, "ab\\x7F\tcd\\x0D"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The escaping, one character at a time as the rules say it, against EscapeControls over random
// texts made of pieces of every class: long plain runs, controls, C1 in both forms, UTF-8 of
// every length, cut and invalid sequences.
std::string EscapedOneByOne(std::string_view text, bool utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    auto escape = [&out](unsigned value, int digits, char prefix) {
        out += '\\';
        out += prefix;
        for (int d = digits - 1; d >= 0; --d)
            out += hex[(value >> (4 * d)) & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F || (!utf8 && c >= 0x80 && c <= 0x9F)) {
            escape(c, 2, 'x');
            ++i;
            continue;
        }
        if (c < 0x80 || !utf8) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decoded the long way: the shortest form, no surrogates, at most U+10FFFF.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        char32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            valid = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= least[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!valid) {
            escape(c, 2, 'x');
            ++i;
        } else if (cp <= 0x9F) {
            escape(cp, 4, 'u');
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

TEST(DumpWriter, EscapeControlsAgreesWithOneByOne) {
    const std::string_view pieces[] = {"plain text of some length",
                                       "\t",
                                       "x",
                                       "\x1B",
                                       "\0"sv,
                                       "\r",
                                       "\x7F",
                                       "\x85",
                                       "\x9F",
                                       "\xA0",
                                       "\xFF",
                                       "\xC2\x85",
                                       "\xC2\xA0",
                                       "\xC2",
                                       "\xE2\x82",
                                       "\xED\x95\x9C",
                                       "\xED\xA0\x80",
                                       "\xF0\x9F\x98\x80",
                                       "\xF4\x90\x80\x80",
                                       "\xC0\xAF",
                                       "\x80",
                                       "\xBF"};
    // Every byte value at every place of words read eight bytes at a time.
    for (int value = 0; value < 256; ++value) {
        for (size_t at = 0; at < 17; ++at) {
            std::string text(17, 'a');
            text[at] = static_cast<char>(value);
            for (bool utf8 : {true, false}) {
                std::string out;
                EscapeControls(text, utf8, out);
                ASSERT_EQ(out, EscapedOneByOne(text, utf8)) << "byte " << value << " at " << at;
            }
        }
    }
    std::srand(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = std::rand() % 12;
        for (int k = 0; k < count; ++k)
            text += pieces[std::rand() % std::size(pieces)];
        for (bool utf8 : {true, false}) {
            std::string out;
            EscapeControls(text, utf8, out);
            ASSERT_EQ(out, EscapedOneByOne(text, utf8))
                << "input " << ::testing::PrintToString(text) << " utf8 " << utf8;
        }
    }
}

TEST(DumpWriter, JsonStringEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1B[2J\x7F", "\"\\u0001\\u001B[2J\\u007F\""},
        {"\0z"sv, "\"\\u0000z\""},
        {"\xC2\x85\xC2\x9B", "\"\\u0085\\u009B\""},
        {"\xFF"
         "a\xC3",
         "\"\xEF\xBF\xBD"
         "a\xEF\xBF\xBD\""}, // not UTF-8: U+FFFD
        {"안녕 \xE2\x80\xA8", "\"안녕 \xE2\x80\xA8\""},
    };
    for (const auto& [in, expected] : cases) {
        std::string out;
        AppendJsonString(in, out);
        EXPECT_EQ(out, expected) << ::testing::PrintToString(std::string(in));
    }
}

// The process's time zone fixed for a test, restored after it.
class TFixedZone {
public:
    explicit TFixedZone(const char* zone) {
        if (const char* tz = std::getenv("TZ"))
            FSaved = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TFixedZone() {
        if (FSaved.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", FSaved.c_str(), 1);
        ::tzset();
    }

private:
    std::string FSaved;
};

std::string ReadAll(std::FILE* file) {
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        out += static_cast<char>(c);
    return out;
}

// 2026-12-22 05:12:09.123456 UTC
constexpr std::int64_t kSomeTimeUs = 1797916329'123456;

TEST(DumpWriter, TimeAndJsonEntries) {
    // A POSIX zone string: no time-zone database needed.
    TFixedZone zone("KST-9");
    TCodePage cp(949);
    TLineInfo chat;
    chat.TimeUs = kSomeTimeUs;
    chat.Port = 7777;
    chat.Kind = TLineInfo::TKind::Chat;
    chat.Speaker = "\xC8\xAB"; // 홍
    chat.Channel = "1\"";
    chat.Message = "hi\x1B[2J\r";
    TLineInfo system;
    system.TimeUs = kSomeTimeUs;
    system.Port = 80;
    const std::vector<TColor> colors{clBlack, clBlue, clBlack};
    const std::vector<std::string_view> chatTexts{"\xC8\xAB(1\")", " : ", "hi\x1B[2J\r"};
    const std::vector<std::string_view> systemTexts{"PING\0x"sv, " 1\r"};

    TWriterOptions json;
    json.Format = TOutputFormat::Json;
    json.Color = true; // no color in JSON
    TWriterOptions timed = kTerminal;
    timed.Time = true;
    for (const auto& [options, expected] :
         {std::pair{json, std::string("{\"time\":\"2026-12-22T14:12:09.123+09:00\",\"port\":7777,"
                                      "\"kind\":\"chat\",\"speaker\":\"홍\",\"channel\":\"1\\\"\","
                                      "\"message\":\"hi\\u001B[2J\"}\n"
                                      "{\"time\":\"2026-12-22T14:12:09.123+09:00\",\"port\":80,"
                                      "\"kind\":\"system\",\"text\":\"PING 1\"}\n")},
          std::pair{timed, std::string("2026-12-22 14:12:09.123 홍(1\") : hi\\x1B[2J\n"
                                       "2026-12-22 14:12:09.123 PING 1\n")}}) {
        std::FILE* file = std::tmpfile();
        {
            TDumpWriter writer(file, cp, options);
            EXPECT_EQ(writer.AddEntry(chat, colors, chatTexts), 0);
            EXPECT_EQ(writer.AddEntry(system, colors, systemTexts), 1);
        }
        EXPECT_EQ(ReadAll(file), expected);
        std::fclose(file);
    }
}

off_t SizeOf(std::FILE* file) {
    return ::lseek(fileno(file), 0, SEEK_END);
}

// Buffered entries stay until the capture is idle (or a flush), and then leave as whole lines;
// on a terminal each entry leaves at once; 64 KiB leave without waiting.
TEST(DumpWriter, BufferedUntilIdleOrFull) {
    TCodePage cp(949);
    const TColor blue[] = {clBlue};
    const std::string_view texts[] = {"a line of chat"};
    std::FILE* file = std::tmpfile();
    TWriterOptions blocks = kPlain;
    blocks.FlushEachEntry = false;
    {
        TDumpWriter writer(file, cp, blocks);
        writer.AddLine(blue, texts);
        writer.AddLine(blue, texts);
        EXPECT_EQ(SizeOf(file), 0);
        writer.CaptureIdle();
        EXPECT_EQ(SizeOf(file), 2 * 15);
        long added = 0;
        while (SizeOf(file) == 2 * 15 && added < 10000) {
            writer.AddLine(blue, texts);
            ++added;
        }
        EXPECT_EQ(added, (64 * 1024 + 14) / 15) << "written once 64 KiB have gathered";
        EXPECT_EQ(SizeOf(file) % 15, 0) << "whole lines only";
    }
    std::fclose(file);

    file = std::tmpfile();
    TDumpWriter terminal(file, cp, kPlain);
    terminal.AddLine(blue, texts);
    EXPECT_EQ(SizeOf(file), 15);
    std::fclose(file);
}

// Every write error ends the output: the first one is kept with its errno and told once.
TEST(DumpWriter, WriteErrorsAreKeptAndToldOnce) {
    struct TTarget {
        const char* Name;
        int Errno;
        std::FILE* File;
    };
    std::vector<TTarget> targets;
    if (std::FILE* full = std::fopen("/dev/full", "w"))
        targets.push_back({"/dev/full", ENOSPC, full});
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // nobody reads
    targets.push_back({"closed pipe", EPIPE, ::fdopen(fds[1], "w")});
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::FILE* badFile = ::fdopen(fds[1], "w");
    ::close(fds[1]); // the stream's descriptor is gone underneath it
    targets.push_back({"closed descriptor", EBADF, badFile});

    auto previous = std::signal(SIGPIPE, SIG_IGN);
    TCodePage cp(949);
    const TColor blue[] = {clBlue};
    const std::string_view texts[] = {"x"};
    for (const TTarget& target : targets) {
        int told = 0;
        {
            TDumpWriter writer(target.File, cp, kPlain);
            writer.OnWriteError = [&told] { ++told; };
            EXPECT_EQ(writer.AddLine(blue, texts), 0) << target.Name;
            EXPECT_TRUE(writer.Failed()) << target.Name;
            EXPECT_EQ(writer.Error(), target.Errno) << target.Name;
            EXPECT_EQ(writer.AddLine(blue, texts), -1) << target.Name << ": output is over";
            writer.Flush();
        }
        EXPECT_EQ(told, 1) << target.Name;
        std::fclose(target.File);
    }
    std::signal(SIGPIPE, previous);
}

// Entries added on one thread while another flushes: every line, whole and in order.
TEST(DumpWriterThreads, FlushesFromAnotherThread) {
    TCodePage cp(949);
    std::FILE* file = std::tmpfile();
    TWriterOptions blocks = kPlain;
    blocks.FlushEachEntry = false;
    std::string expected;
    constexpr int kLines = 50000;
    {
        TDumpWriter writer(file, cp, blocks);
        std::atomic<bool> done{false};
        std::thread flusher([&] {
            while (!done.load())
                writer.Flush();
        });
        const TColor blue[] = {clBlue};
        for (int i = 0; i < kLines; ++i) {
            const std::string text = "line " + std::to_string(i);
            const std::string_view texts[] = {text};
            writer.AddLine(blue, texts);
            if (i % 997 == 0)
                writer.CaptureIdle();
            expected += text + "\n";
        }
        done.store(true);
        flusher.join();
    }
    EXPECT_EQ(ReadAll(file), expected);
    std::fclose(file);
}

// A standard output left non-blocking (a pipe shared with a program that set O_NONBLOCK) is no
// failure: when the pipe is full the writer waits until the reader takes more. The reader here
// starts only once the pipe is full, so writes must meet EAGAIN, and then takes small bites.
TEST(DumpWriterThreads, NonBlockingPipeWaitsForTheReader) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    std::FILE* out = ::fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);

    std::atomic<bool> pipeWasFull{false};
    std::string received;
    std::thread reader([&] {
        pipeWasFull = murmel::test::WaitFor([&] {
            int waiting = 0;
            // Full: less room left than an entry takes (small writes to a pipe are all or none).
            return ::ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting > capacity - 64;
        });
        char bite[97];
        for (ssize_t n; (n = ::read(fds[0], bite, sizeof bite)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            received.append(bite, static_cast<size_t>(n));
        }
    });

    TCodePage cp(949);
    std::string expected;
    bool failed = false;
    int error = 0;
    int refused = 0;
    const TColor blue[] = {clBlue};
    for (bool eachEntry : {true, false}) { // many small writes, then few large ones
        TWriterOptions options = kPlain;
        options.FlushEachEntry = eachEntry;
        TDumpWriter writer(out, cp, options);
        for (int i = 0; i < 4000; ++i) {
            const std::string text =
                "entry " + std::to_string(i) + (eachEntry ? " each" : " block");
            const std::string_view texts[] = {text};
            refused += writer.AddLine(blue, texts) < 0;
            expected += text + "\n";
        }
        writer.Flush();
        failed = failed || writer.Failed();
        error = error ? error : writer.Error();
    }
    std::fclose(out); // the reader sees the end
    reader.join();
    EXPECT_TRUE(pipeWasFull.load()) << "the writer never filled the pipe";
    EXPECT_FALSE(failed) << "errno " << error;
    EXPECT_EQ(refused, 0);
    EXPECT_GT(expected.size(), 4u * static_cast<size_t>(capacity));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the bytes differ from what was written";
    ::close(fds[0]);
}

struct TOptionsCase {
    std::vector<const char*> Args;
    std::string Error; // empty: accepted
};

class OptionsTable : public ::testing::TestWithParam<TOptionsCase> {};

TEST_P(OptionsTable, ParsesOrRefuses) {
    std::vector<const char*> argv{"murmel-dump"};
    argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
    TParseResult result = ParseDumpOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(result.Error, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTable,
    ::testing::Values(
        TOptionsCase{{"-r", "f.pcap"}, ""}, TOptionsCase{{"-i", "lo", "--raw", "--no-chat"}, ""},
        TOptionsCase{{"-L"}, ""}, TOptionsCase{{"--help"}, ""},
        TOptionsCase{{"-r", "f", "--codepage", "1252", "--color", "never", "--bytes"}, ""},
        TOptionsCase{{}, "give -r FILE, -i ADAPTER or -L"},
        TOptionsCase{{"-r"}, "-r needs a value"}, TOptionsCase{{"-r", ""}, "-r needs a file"},
        TOptionsCase{{"-r", "a", "-i", "lo"}, "give one of -r, -i and -L"},
        TOptionsCase{{"-i", "lo", "-L"}, "give one of -r, -i and -L"},
        TOptionsCase{{"-r", "f", "--codepage", "65001"},
                     "unknown code page 65001 (932, 936, 949, 950 or 1252)"},
        TOptionsCase{{"-r", "f", "--color", "sometimes"}, "--color takes auto, always or never"},
        TOptionsCase{{"-r", "f", "--time", "--json"}, ""},
        TOptionsCase{{"-r", "f", "--json", "--bytes"},
                     "--json writes UTF-8 text: it does not take --bytes"},
        TOptionsCase{{"-r", "f", "--verbose"}, "unknown argument --verbose"},
        TOptionsCase{{"-r", "f", "--filter", "speaker:\"a b\" kind:chat hi"}, ""},
        TOptionsCase{{"-r", "f", "--filter", "kind:whisper"},
                     "--filter: kind: takes chat or system"},
        TOptionsCase{{"-r", "f", "--filter", "\"open"}, "--filter: a quote is not closed"},
        TOptionsCase{{"-r", "f", "--filter"}, "--filter needs a value"},
        // The kernel memory one capture may pin, as the helper allows it.
        TOptionsCase{{"-i", "lo", "--buffer-size", "256"}, ""},
        TOptionsCase{{"-i", "lo", "--buffer-size", "257"},
                     "--buffer-size takes a whole number of MiB from 1 to 256"},
        TOptionsCase{{"-i", "lo", "--buffer-size", "1024"},
                     "--buffer-size takes a whole number of MiB from 1 to 256"},
        TOptionsCase{{"-i", "lo", "--buffer-size", "8", "--buffer-size", "16"},
                     "give --buffer-size once"},
        TOptionsCase{{"--buffer-size", "8", "-i", "lo", "--buffer-size", "8"},
                     "give --buffer-size once"}));

TEST(DumpOptions, SwitchesAndValuesLand) {
    const char* argv[] = {"murmel-dump", "-i",  "any",     "--raw", "--no-system",
                          "--codepage",  "932", "--color", "always"};
    TParseResult result = ParseDumpOptions(9, argv);
    ASSERT_EQ(result.Error, "");
    EXPECT_TRUE(result.Options.Live);
    EXPECT_EQ(result.Options.Source, "any");
    EXPECT_TRUE(result.Options.Switches.Raw);
    EXPECT_TRUE(result.Options.Switches.ShowChat);
    EXPECT_FALSE(result.Options.Switches.ShowSystem);
    EXPECT_EQ(result.Options.CodePage, 932);
    EXPECT_EQ(result.Options.Color, TColorWhen::Always);
    EXPECT_EQ(result.Options.Format, TOutputFormat::Text);
}

struct TFormatCase {
    const char* Name;
    const char* Option; // null: none given
    TOutputFormat Format;
};

class DumpFormatOption : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(DumpFormatOption, ChoosesTheFormat) {
    std::vector<const char*> argv = {"murmel-dump", "-r", "f"};
    if (GetParam().Option != nullptr)
        argv.push_back(GetParam().Option);
    TParseResult result = ParseDumpOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(result.Error, "");
    EXPECT_EQ(result.Options.Format, GetParam().Format);
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpFormatOption,
                         ::testing::Values(TFormatCase{"None", nullptr, TOutputFormat::Text},
                                           TFormatCase{"Bytes", "--bytes", TOutputFormat::Bytes},
                                           TFormatCase{"Json", "--json", TOutputFormat::Json}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace murmel::dump
