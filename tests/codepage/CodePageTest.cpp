#include "platform/CodePage.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

extern char** environ;

namespace murmel {
namespace {

// ---------------------------------------------------------------------------------------------
// Lead bytes.

struct TLeadCase {
    int Number;
    bool Dbcs;
    std::vector<std::pair<int, int>> LeadRanges; // inclusive
};

void PrintTo(const TLeadCase& c, std::ostream* os) {
    *os << c.Number;
}

class LeadBytesTest : public ::testing::TestWithParam<TLeadCase> {};

TEST_P(LeadBytesTest, ExactlyTheCodePagesLeadBytes) {
    const TLeadCase& c = GetParam();
    const TCodePage cp(c.Number);
    EXPECT_EQ(cp.Number(), c.Number);
    EXPECT_EQ(cp.DbcsEnabled(), c.Dbcs);
    for (int b = 0; b < 256; ++b) {
        bool expected = false;
        for (auto [lo, hi] : c.LeadRanges)
            expected = expected || (b >= lo && b <= hi);
        EXPECT_EQ(cp.IsLeadByte(static_cast<unsigned char>(b)), expected) << "byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(CodePage, LeadBytesTest,
                         ::testing::Values(TLeadCase{932, true, {{0x81, 0x9F}, {0xE0, 0xFC}}},
                                           TLeadCase{936, true, {{0x81, 0xFE}}},
                                           TLeadCase{949, true, {{0x81, 0xFE}}},
                                           TLeadCase{950, true, {{0x81, 0xFE}}},
                                           TLeadCase{1252, false, {}}),
                         [](const auto& info) { return std::to_string(info.param.Number); });

TEST(CodePage, OtherNumbersAreRefused) {
    for (int number : {0, 437, 65001, 1251, -949, 9490, INT_MIN}) {
        SCOPED_TRACE(number);
        EXPECT_THROW(TCodePage{number}, Exception);
    }
}

TEST(CodePage, Parse) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"949", 949},
        {"932", 932},
        {"936", 936},
        {"950", 950},
        {"1252", 1252},
        {"", std::nullopt},
        {" 949", std::nullopt},
        {"949 ", std::nullopt},
        {"+949", std::nullopt},
        {"-949", std::nullopt},
        {"437", std::nullopt},
        {"65001", std::nullopt},
        {"94x", std::nullopt},
        {"cp949", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TCodePage::Parse(text), expected) << '"' << text << '"';
    // A string_view need not end with a zero byte: only its own characters count.
    EXPECT_EQ(TCodePage::Parse(std::string_view("9321", 3)), 932);
    EXPECT_EQ(TCodePage::Parse("949\0"s), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The process-wide code page. It is read once per process, so each case runs this test program
// again with the option below and its own environment.

constexpr const char* kPrintSystemOption = "--print-system-code-page";

int SystemCodePageWith(const char* value) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MURMEL_CODEPAGE=", 16) != 0)
            env.emplace_back(*e);
    if (value)
        env.push_back("MURMEL_CODEPAGE="s + value);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe", option = kPrintSystemOption;
    char* argv[] = {self.data(), option.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char chunk[64];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::atoi(out.c_str());
}

TEST(CodePageSystem, DefaultIs949AndTheEnvironmentSelects) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 949}, {"932", 932}, {"936", 936},   {"949", 949},   {"950", 950},  {"1252", 1252},
        {"", 949},      {"437", 949}, {"65001", 949}, {"cp932", 949}, {" 932", 949},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EQ(SystemCodePageWith(value), expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion to Unicode.

struct TConvertCase {
    const char* Name;
    int Number;
    std::string Bytes;
    std::u16string Utf16;
};

void PrintTo(const TConvertCase& c, std::ostream* os) {
    *os << c.Name;
}

class ConvertTest : public ::testing::TestWithParam<TConvertCase> {};

std::string Utf8Of(const std::u16string& s); // defined below

TEST_P(ConvertTest, ToUtf16AndToUtf8) {
    const TConvertCase& c = GetParam();
    const TCodePage cp(c.Number);
    EXPECT_EQ(cp.ToUtf16(c.Bytes), c.Utf16);
    EXPECT_EQ(cp.ToUtf8(c.Bytes), Utf8Of(c.Utf16));
}

// clang-format off
const TConvertCase kConvertCases[] = {
    {"Empty", 949, "", u""},
    {"Ascii", 949, "CHAT_PRINT_MSG 1\t2\r", u"CHAT_PRINT_MSG 1\t2\r"},
    {"ZeroBytesKept", 949, "a\0b\0"s, u"a\0b\0"s},
    {"Hangul949", 949, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
    {"HangulBetweenAscii949", 949, "a\xB0\xA1z", u"a\uAC00z"},
    {"ExtendedHangul949", 949, "\x81\x41", u"\uAC02"},
    {"CutAtEnd949", 949, "a\xB0", u"a\uFFFD"},
    {"LeadAlone949", 949, "\xB0", u"\uFFFD"},
    {"NotLeadNotAscii949", 949, "a\x80\xFF", u"a\uFFFD\uFFFD"},
    // An invalid pair is one character: the Hangul after it stays whole.
    {"InvalidPairIsOneCharacter949", 949, "\xC9\xA1\xB0\xA1", u"\uFFFD\uAC00"},
    // A byte that cannot trail stays a character of its own.
    {"LeadBeforeBlank949", 949, "\xB0 x", u"\uFFFD x"},
    {"LeadBeforeNewline949", 949, "\xB0\n", u"\uFFFD\n"},
    {"LeadBeforeZero949", 949, "\xB0\0"s, u"\uFFFD\0"s},
    {"Hiragana932", 932, "\x82\xA0", u"\u3042"},
    {"HalfWidthKatakana932", 932, "\xB1", u"\uFF71"},
    {"CutAtEnd932", 932, "x\x81", u"x\uFFFD"},
    {"Han936", 936, "\xD6\xD0", u"\u4E2D"},
    {"CutAtEnd936", 936, "\xD6", u"\uFFFD"},
    {"Han950", 950, "\xA4\xA4", u"\u4E2D"},
    {"CutAtEnd950", 950, "\xA4", u"\uFFFD"},
    {"Latin1252", 1252, "\x80\xE9\xFF", u"\u20AC\u00E9\u00FF"},
    {"Undefined1252", 1252, "\x81" "a\x8D", u"\uFFFD" "a\uFFFD"},
    {"LeadBytesAreLetters1252", 1252, "\xB0\xA1", u"\u00B0\u00A1"},
    // Where ASCII stretches meet the rest: a byte below 0x80 may be the trailing byte of the
    // character before it, valid or rejected; stretches of 16 and more are long enough to be
    // taken past the converter, shorter ones stay with the characters around them.
    {"LongAsciiAfterLeadTrails949", 949, "\xB0" "AAAAAAAAAAAAAAAAA", u"\uCE9A" "AAAAAAAAAAAAAAAA"},
    {"LongBlanksAfterLead949", 949, "\xB0                 ", u"\uFFFD                 "},
    {"InvalidPairTakesAnAsciiByte949", 949, "\xC9\x41" "AAAAAAAAAAAAAAAA", u"\uFFFD" "AAAAAAAAAAAAAAAA"},
    {"LongAsciiBetweenHangul949", 949, "\xB0\xA1" "aaaaaaaaaaaaaaaa\xB0\xA1" "bbbbbbbbbbbbbbbbb",
     u"\uAC00" "aaaaaaaaaaaaaaaa\uAC00" "bbbbbbbbbbbbbbbbb"},
    {"ShortAsciiBetweenHangul949", 949, "\xB0\xA1 a \xB0\xA1" "a\xB0\xA1", u"\uAC00 a \uAC00" "a\uAC00"},
    {"LongAsciiBeforeCutLead949", 949, "aaaaaaaaaaaaaaaaaaaa\xB0", u"aaaaaaaaaaaaaaaaaaaa\uFFFD"},
    {"LongAsciiBeforeLeadAndTrail949", 949, "aaaaaaaaaaaaaaaaaaaa\xB0" "A", u"aaaaaaaaaaaaaaaaaaaa\uCE9A"},
    {"ZerosAndControlsAroundHangul949", 949, "\x1B[2Jaaaaaaaaaaaaaaaa\0\xB0\xA1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s,
     u"\x1B[2Jaaaaaaaaaaaaaaaa\0\uAC00\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s},
    {"HalfWidthKatakanaThenAscii932", 932, "\xB1" "AAAAAAAAAAAAAAAAA", u"\uFF71" "AAAAAAAAAAAAAAAAA"},
    {"LongAtSignsAfterLead932", 932, "\x81@@@@@@@@@@@@@@@@@", u"\u3000@@@@@@@@@@@@@@@@"},
    {"BackslashTrails932", 932, "\x81\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\", u"\u2015\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\"},
    {"LongAsciiAfterLead936", 936, "\x81@xxxxxxxxxxxxxxxx", u"\u4E02xxxxxxxxxxxxxxxx"},
    {"EuroThenAscii936", 936, "\x80xxxxxxxxxxxxxxxx", u"\u20ACxxxxxxxxxxxxxxxx"},
    {"LongAsciiAfterLead950", 950, "\xA4@xxxxxxxxxxxxxxxx", u"\u4E00xxxxxxxxxxxxxxxx"},
    {"LongBlanksAfterLead950", 950, "\xA4                ", u"\uFFFD                "},
    {"LongAsciiAround1252", 1252, "aaaaaaaaaaaaaaaa\x81" "bbbbbbbbbbbbbbbb\xE9",
     u"aaaaaaaaaaaaaaaa\uFFFD" "bbbbbbbbbbbbbbbb\u00E9"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CodePage, ConvertTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// UTF-8 of UTF-16 text, to check ToUtf8 against ToUtf16; an unpaired surrogate fails the test.
std::string Utf8Of(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            ADD_FAILURE() << "unpaired surrogate at " << i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Whatever bytes arrive from the network: no failure, every byte accounted for (a character
// never takes more than two bytes, and every byte yields at most one UTF-16 unit), and the two
// conversions agree.
TEST(CodePageConvert, RandomBytesNeverFail) {
    std::mt19937 rng(7);
    for (int number : {932, 936, 949, 950, 1252}) {
        const TCodePage cp(number);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes(std::uniform_int_distribution<size_t>(0, 64)(rng), '\0');
            for (auto& b : bytes)
                b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
            SCOPED_TRACE(testing::Message() << "cp " << number << " round " << round);
            std::u16string utf16;
            std::string utf8;
            ASSERT_NO_THROW(utf16 = cp.ToUtf16(bytes));
            ASSERT_NO_THROW(utf8 = cp.ToUtf8(bytes));
            EXPECT_LE(utf16.size(), bytes.size());
            EXPECT_GE(utf16.size() * 2, bytes.size());
            EXPECT_EQ(utf8, Utf8Of(utf16));
        }
    }
}

// ToUtf8 copies ASCII stretches past the converter; ToUtf16 converts the whole text at once. Over
// every sequence of three pieces (bytes of every kind for these code pages, and ASCII stretches
// just long enough to be copied) and longer random sequences, the two agree.
TEST(CodePageConvert, AsciiStretchesAsTheWholeConversion) {
    const std::string pieces[] = {"\0"s,
                                  "\n",
                                  "\r",
                                  "\x1B",
                                  " ",
                                  "0",
                                  "?",
                                  "@",
                                  "A",
                                  "Z",
                                  "\\",
                                  "a",
                                  "~",
                                  "\x7F",
                                  "\x80",
                                  "\x81",
                                  "\x9F",
                                  "\xA0",
                                  "\xA1",
                                  "\xB0",
                                  "\xC7",
                                  "\xC9",
                                  "\xDF",
                                  "\xE0",
                                  "\xFC",
                                  "\xFE",
                                  "\xFF",
                                  std::string(16, 'A'),
                                  std::string(17, ' '),
                                  std::string(15, '@'),
                                  std::string(16, '\0')};
    std::mt19937 rng(5);
    for (int number : {932, 936, 949, 950, 1252}) {
        const TCodePage cp(number);
        auto check = [&cp, number](const std::string& bytes) {
            ASSERT_EQ(cp.ToUtf8(bytes), Utf8Of(cp.ToUtf16(bytes)))
                << "cp " << number << " bytes " << ::testing::PrintToString(bytes);
        };
        for (const auto& a : pieces)
            for (const auto& b : pieces)
                for (const auto& c : pieces)
                    check(a + b + c);
        for (int round = 0; round < 3000; ++round) {
            std::string bytes;
            for (int k = std::uniform_int_distribution<int>(4, 14)(rng); k > 0; --k)
                bytes +=
                    pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
            check(bytes);
        }
    }
}

// ToUtf8 looks each character up in a table that iconv made; ToUtf16 asks iconv of the whole
// text. Every byte from 0x80 on with every byte after it, between two letters and before a cut
// lead byte, converts the same both ways.
TEST(CodePageConvert, EveryByteAndPairAsTheWholeConversion) {
    for (int number : {932, 936, 949, 950, 1252}) {
        const TCodePage cp(number);
        int wrong = 0;
        for (int lead = 0x80; lead <= 0xFF && wrong < 5; ++lead) {
            for (int next = 0; next <= 0xFF && wrong < 5; ++next) {
                const std::string bytes = "a" + std::string{char(lead), char(next)} + "b\x81";
                if (cp.ToUtf8(bytes) != Utf8Of(cp.ToUtf16(bytes))) {
                    ADD_FAILURE() << "cp " << number << " bytes "
                                  << ::testing::PrintToString(bytes);
                    ++wrong;
                }
            }
        }
    }
}

TEST(CodePageConvert, AppendUtf8KeepsWhatIsThere) {
    const TCodePage cp(949);
    std::string out = "before:";
    cp.AppendUtf8("\xB0\xA1", out);
    cp.AppendUtf8(std::string(20, 'x'), out);
    cp.AppendUtf8("", out);
    cp.AppendUtf8("\xB0", out);
    EXPECT_EQ(out, "before:\xEA\xB0\x80" + std::string(20, 'x') + "\xEF\xBF\xBD");
}

TEST(CodePageConvert, ValidTextSurvivesTheRoundTrip) {
    const std::pair<int, std::string> cases[] = {
        {949, "\xC7\xD1\xB1\xDB CHAT_ \xB0\xA1"},
        {932, "\x82\xA0\xB1x"},
        {936, "\xD6\xD0!"},
        {950, "\xA4\xA4?"},
        {1252, "\x80\xE9 caf\xE9"},
    };
    for (const auto& [number, bytes] : cases) {
        const TCodePage cp(number);
        EXPECT_EQ(cp.FromUtf8(cp.ToUtf8(bytes)), bytes) << number;
    }
}

TEST(CodePageConvert, FromUtf8MarksEachUnmappableCharacterOnce) {
    const TCodePage cp(949);
    // An emoji (four bytes), a character of no Korean code page (three bytes), a stray
    // continuation byte and a cut sequence each become one '?'.
    EXPECT_EQ(cp.FromUtf8("a\xF0\x9F\x98\x80"
                          "b\xE0\xB8\x81"
                          "c\x80"
                          "d\xEA\xB0"),
              "a?b?c?d?");
    EXPECT_EQ(cp.FromUtf8("\xEA\xB0\x80"), "\xB0\xA1");
    EXPECT_EQ(TCodePage(1252).FromUtf8("\xEA\xB0\x80"
                                       "e"),
              "?e");
}

} // namespace
} // namespace murmel

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], murmel::kPrintSystemOption) == 0) {
        std::printf("%d\n", murmel::TCodePage::System().Number());
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
