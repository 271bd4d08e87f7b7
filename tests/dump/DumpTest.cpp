// murmel-dump's command line and its writer: what one entry becomes on standard output.
#include "cli/dump/DumpOptions.h"
#include "cli/dump/DumpWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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

const TWriterOptions Plain{};
const TWriterOptions Bytes{true, false, false, true};
const TWriterOptions Colored{false, true, false, true};
const TWriterOptions Terminal{false, false, true, true};
const TWriterOptions TerminalBytes{true, false, true, true};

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
                    Plain,
                    "a(b) : msg\n"},
        // "안녕" in code page 949 becomes UTF-8, unless the bytes are asked for.
        TWriterCase{"Cp949ToUtf8", {{clBlue}, {"\xBE\xC8\xB3\xE7"}}, Plain, "안녕\n"},
        TWriterCase{
            "BytesUnconverted", {{clBlue}, {"\xBE\xC8\xB3\xE7"}}, Bytes, "\xBE\xC8\xB3\xE7\n"},
        TWriterCase{"Cp932", {{clBlue}, {"\x82\xA0"}}, Plain, "あ\n", 932},
        TWriterCase{
            "InvalidBytesBecomeReplacement", {{clBlue}, {"a\xFF"}}, Plain, "a\xEF\xBF\xBD\n"},
        TWriterCase{"CutAtTheFirstZero", {{clBlue, clBlack}, {"ab\0cd"sv, "ef"}}, Plain, "abef\n"},
        TWriterCase{"BlueInColor",
                    {{clBlack, clBlue, clBlack}, {"n ", ": ", "m"}},
                    Colored,
                    "n \x1b[34m: \x1b[0mm\n"},
        TWriterCase{"ShorterColorListLendsItsLast",
                    {{clBlue}, {"a", "b"}},
                    Colored,
                    "\x1b[34ma\x1b[0m\x1b[34mb\x1b[0m\n"},
        TWriterCase{
            "ControlsRawWhenNotATerminal", {{clBlue}, {"a\x1b[2Jb\r"}}, Plain, "a\x1b[2Jb\r\n"},
        TWriterCase{"ControlsEscapedOnATerminal",
                    {{clBlue}, {"a\x1b[2J\tb\r\x7F"}},
                    Terminal,
                    "a\\x1B[2J\tb\\x0D\\x7F\n"},
        // 0x9B is CSI in 8-bit terminals: in unconverted bytes it is escaped as a byte.
        TWriterCase{"C1ByteEscapedInBytes",
                    {{clBlue},
                     {"a\x9B"
                      "b"}},
                    TerminalBytes,
                    "a\\x9Bb\n",
                    1252},
        TWriterCase{
            "NonControlHangulStaysOnATerminal", {{clBlue}, {"\xBE\xC8"}}, Terminal, "안\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DumpWriter, EntriesFollowEachOtherInOrder) {
    TWriterOptions blocks = Plain;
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

TEST(DumpWriter, C1InUtf8IsEscapedAsACodePoint) {
    std::string out;
    EscapeControls("a\xC2\x9B"
                   "b\xC2\xA0",
                   true, out);
    EXPECT_EQ(out, "a\\u009Bb\xC2\xA0");
}

TEST(DumpWriter, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    TCodePage cp(949);
    TDumpWriter writer(full, cp, Plain);
    const TColor colors[] = {clBlue};
    const std::string_view texts[] = {"x"};
    writer.AddLine(colors, texts);
    writer.Flush();
    EXPECT_TRUE(writer.Failed());
    std::fclose(full);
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
        TOptionsCase{{"-r", "f", "--verbose"}, "unknown argument --verbose"}));

TEST(DumpOptions, SwitchesAndValuesLand) {
    const char* argv[] = {"murmel-dump", "-i",  "any",     "--raw", "--no-system",
                          "--codepage",  "932", "--color", "always"};
    TParseResult result = ParseDumpOptions(9, argv);
    ASSERT_EQ(result.Error, "");
    EXPECT_TRUE(result.Options.Live);
    EXPECT_EQ(result.Options.Source, "any");
    EXPECT_TRUE(result.Options.Raw);
    EXPECT_TRUE(result.Options.ShowChat);
    EXPECT_FALSE(result.Options.ShowSystem);
    EXPECT_EQ(result.Options.CodePage, 932);
    EXPECT_EQ(result.Options.Color, TColorWhen::Always);
}

} // namespace
} // namespace murmel::dump
