#include "platform/CodePage.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <memory>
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
    // A pair that glibc's converter takes and still rejects: the characters after it stay.
    {"RejectedPairA2E8AtEnd949", 949, "\xB0\xA1\xA2\xE8", u"\uAC00\uFFFD"},
    {"RejectedPairA2E8BeforeHangul949", 949, "a\xA2\xE8\xB0\xA1" "b", u"a\uFFFD\uAC00" "b"},
    {"RejectedPairA2E8Alone949", 949, "\xA2\xE8", u"\uFFFD"},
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

// The conversion rule, written out here apart from the table the code page uses: ASCII stays as
// it is; a lead byte and a byte from 0x40 on after it are one character; every other byte is a
// character of its own; each character is what iconv makes of exactly its bytes alone, U+FFFD
// when iconv rejects it, finds it cut, or leaves any of its bytes unread.
class TReference {
public:
    explicit TReference(int number) : FCodePage(number) {
        FCd = iconv_open("UTF-8", ("CP" + std::to_string(number)).c_str());
    }
    ~TReference() {
        if (FCd != reinterpret_cast<iconv_t>(-1))
            iconv_close(FCd);
    }
    TReference(const TReference&) = delete;
    TReference& operator=(const TReference&) = delete;

    bool Usable() const { return FCd != reinterpret_cast<iconv_t>(-1); }

    // The UTF-8 of one character, and whether iconv took it.
    bool Character(std::string_view bytes, std::string& out) const {
        char buffer[64];
        char* src = const_cast<char*>(bytes.data());
        size_t srcLeft = bytes.size();
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(FCd, &src, &srcLeft, &dst, &dstLeft);
        if (rc == static_cast<size_t>(-1) || srcLeft != 0 || dst == buffer) {
            out += "\xEF\xBF\xBD";
            return false;
        }
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return true;
    }

    std::string Utf8(std::string_view bytes, bool* allTaken = nullptr) const {
        std::string out;
        bool taken = true;
        for (size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            size_t length = 1;
            if (b < 0x80) {
                out += bytes[i];
            } else {
                if (FCodePage.IsLeadByte(b) && i + 1 < bytes.size() &&
                    static_cast<unsigned char>(bytes[i + 1]) >= 0x40)
                    length = 2;
                taken = Character(bytes.substr(i, length), out) && taken;
            }
            i += length;
        }
        if (allTaken)
            *allTaken = taken;
        return out;
    }

    // iconv over the whole text in one call, for text whose every character it takes.
    std::string Whole(std::string_view bytes) const {
        std::string out(bytes.size() * 4 + 16, '\0');
        char* src = const_cast<char*>(bytes.data());
        size_t srcLeft = bytes.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            return "(iconv failed)";
        out.resize(static_cast<size_t>(dst - out.data()));
        return out;
    }

private:
    TCodePage FCodePage;
    iconv_t FCd;
};

// A copy of the bytes in a heap block of exactly their size, so that a read past the end of the
// view is a heap overflow that AddressSanitizer reports (a std::string has its zero byte there).
class TExactBuffer {
public:
    explicit TExactBuffer(std::string_view bytes)
        : FBytes(std::make_unique<char[]>(bytes.size())), FSize(bytes.size()) {
        std::memcpy(FBytes.get(), bytes.data(), bytes.size());
    }
    std::string_view View() const { return {FBytes.get(), FSize}; }

private:
    std::unique_ptr<char[]> FBytes;
    size_t FSize;
};

struct TContextCase {
    int Number;
    const char* Double; // one double-byte character of the code page (1252: a letter)
};

void PrintTo(const TContextCase& c, std::ostream* os) {
    *os << c.Number;
}

class EverySequenceTest : public ::testing::TestWithParam<TContextCase> {};

// Every one- and two-byte sequence, at the end of a text, before ASCII and before a double-byte
// character: nothing crashes or reads past the text, and every character converts by the rule,
// so nothing after the sequence is lost. glibc's CP949 takes the rejected pair A2 E8 and reports
// it as not taken; counting from that once ate the bytes after it and, at the end of a text, ran
// past it. Where iconv takes every character, one call of iconv over the whole text agrees too.
TEST_P(EverySequenceTest, ConvertsByTheRuleAndKeepsWhatFollows) {
    const TContextCase& c = GetParam();
    const TCodePage cp(c.Number);
    const TReference reference(c.Number);
    ASSERT_TRUE(reference.Usable());
    const std::string suffixes[] = {"", "0 ok", c.Double, std::string(c.Double) + "0"};
    int wrong = 0;
    auto check = [&](const std::string& sequence) {
        for (const std::string& suffix : suffixes) {
            const std::string text = "a" + sequence + suffix;
            const TExactBuffer buffer(text);
            bool allTaken = false;
            const std::string expected = reference.Utf8(buffer.View(), &allTaken);
            const std::string got = cp.ToUtf8(buffer.View());
            if (got != expected || (allTaken && got != reference.Whole(text))) {
                ADD_FAILURE() << "cp " << c.Number << " bytes " << ::testing::PrintToString(text)
                              << "\n  got      " << ::testing::PrintToString(got) << "\n  expected "
                              << ::testing::PrintToString(expected);
                ++wrong;
            }
        }
    };
    for (int first = 0; first <= 0xFF && wrong < 5; ++first) {
        check(std::string{char(first)});
        for (int second = 0; second <= 0xFF && wrong < 5; ++second)
            check(std::string{char(first), char(second)});
    }
}

INSTANTIATE_TEST_SUITE_P(CodePage, EverySequenceTest,
                         ::testing::Values(TContextCase{932, "\x82\xA0"},
                                           TContextCase{936, "\xD6\xD0"},
                                           TContextCase{949, "\xB0\xA1"},
                                           TContextCase{950, "\xA4\xA4"},
                                           TContextCase{1252, "\xE9"}),
                         [](const auto& info) { return std::to_string(info.param.Number); });

// A text handed over as a view into a larger buffer ends where the view ends: a lead byte at its
// end is cut, however well the byte behind the view would pair with it. Both conversions, on
// views of every length of one buffer; the byte after each view is a trailing byte.
TEST(CodePageConvert, AViewEndsAtItsLastByte) {
    const std::pair<int, std::string> cases[] = {
        {949, "\xB0\xA1\xB0\xA1\xB0\xA1"}, {932, "\x82\xA0\x82\xA0"},  {936, "\xD6\xD0\xD6\xD0"},
        {950, "\xA4\xA4\xA4\xA4"},         {949, "x\xB0\x41\xB0\x41"},
    };
    for (const auto& [number, buffer] : cases) {
        const TCodePage cp(number);
        const TReference reference(number);
        for (size_t length = 0; length <= buffer.size(); ++length) {
            const std::string_view view(buffer.data(), length);
            SCOPED_TRACE(testing::Message() << "cp " << number << " bytes "
                                            << ::testing::PrintToString(std::string(view)));
            EXPECT_EQ(cp.ToUtf8(view), reference.Utf8(std::string(view)));
            EXPECT_EQ(Utf8Of(cp.ToUtf16(view)), reference.Utf8(std::string(view)));
            std::string appended = "+";
            cp.AppendUtf8(view, appended);
            EXPECT_EQ(appended, "+" + reference.Utf8(std::string(view)));
        }
    }
}

// Runs of ASCII of every length around characters of every kind, taken past the table in
// stretches: over random sequences of such pieces, the conversion follows the rule.
TEST(CodePageConvert, AsciiStretchesFollowTheRule) {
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
                                  "\xA2\xE8",
                                  "\xB0",
                                  "\xC7",
                                  "\xC9",
                                  "\xDF",
                                  "\xE0",
                                  "\xFC",
                                  "\xFE",
                                  "\xFF",
                                  std::string(7, 'A'),
                                  std::string(16, 'A'),
                                  std::string(17, ' '),
                                  std::string(15, '@'),
                                  std::string(16, '\0')};
    std::mt19937 rng(5);
    for (int number : {932, 936, 949, 950, 1252}) {
        const TCodePage cp(number);
        const TReference reference(number);
        for (int round = 0; round < 20000; ++round) {
            std::string bytes;
            for (int k = std::uniform_int_distribution<int>(1, 14)(rng); k > 0; --k)
                bytes +=
                    pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
            const TExactBuffer buffer(bytes);
            ASSERT_EQ(cp.ToUtf8(buffer.View()), reference.Utf8(bytes))
                << "cp " << number << " bytes " << ::testing::PrintToString(bytes);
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
