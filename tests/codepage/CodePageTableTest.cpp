// Every one- and two-byte sequence of every code page, converted to Unicode, and every code point
// of the Basic Multilingual Plane (and two blocks beyond it) converted back, compared row by row
// with CodePageTable.inc: a digest per lead byte and per block of 256 code points. Both builds
// run it, so the Windows build (the system's code page tables) gives exactly what the Linux build
// (glibc's iconv) gives.
//
//   MURMEL_CODEPAGE_TABLE_WRITE=FILE  writes the table (from the Linux build) instead of comparing
//   MURMEL_CODEPAGE_DUMP=FILE         writes every conversion, one per line, to compare two builds
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace murmel {
namespace {

struct TRow {
    int CodePage;
    char Kind; // 'd': bytes to Unicode, by first byte; 'e': Unicode to bytes, by block
    unsigned Row;
    std::uint64_t Digest;
};

const TRow kTable[] = {
#include "tests/codepage/CodePageTable.inc"
};

constexpr int kCodePages[] = {932, 936, 949, 950, 1252};
// Blocks of code points converted back: the whole BMP, emoji and the first CJK extension block.
constexpr unsigned kSupplementaryBlocks[] = {0x1F6, 0x200};

class TDigest {
public:
    void Add(std::string_view bytes) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        for (int k = 0; k < 4; ++k)
            Byte(static_cast<unsigned char>(length >> (8 * k)));
        for (char c : bytes)
            Byte(static_cast<unsigned char>(c));
    }
    std::uint64_t Value() const { return FValue; }

private:
    void Byte(unsigned char b) {
        FValue ^= b;
        FValue *= 0x100000001B3ull;
    }
    std::uint64_t FValue = 0xCBF29CE484222325ull;
};

std::string Hex(std::string_view bytes) {
    std::string out;
    char two[3];
    for (char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        out += two;
    }
    return out.empty() ? "-" : out;
}

std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// The UTF-16 of a conversion as bytes (little-endian), so one digest covers both forms.
std::string BytesOf(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

class TTableMaker {
public:
    explicit TTableMaker(std::FILE* dump) : FDump(dump) {}

    std::vector<TRow> Make() {
        std::vector<TRow> rows;
        for (int number : kCodePages) {
            const TCodePage codePage(number);
            for (unsigned first = 0x80; first <= 0xFF; ++first) {
                rows.push_back({number, 'd', first, DecodeRow(codePage, first)});
            }
            for (unsigned block = 0; block < 0x100; ++block)
                rows.push_back({number, 'e', block, EncodeRow(codePage, block)});
            for (unsigned block : kSupplementaryBlocks)
                rows.push_back({number, 'e', block, EncodeRow(codePage, block)});
        }
        return rows;
    }

private:
    void Decode(const TCodePage& codePage, std::string_view in, TDigest& digest) {
        const std::string utf8 = codePage.ToUtf8(in);
        const std::string utf16 = BytesOf(codePage.ToUtf16(in));
        digest.Add(utf8);
        digest.Add(utf16);
        if (FDump)
            std::fprintf(FDump, "%d d %s %s %s\n", codePage.Number(), Hex(in).c_str(),
                         Hex(utf8).c_str(), Hex(utf16).c_str());
    }

    // The byte alone (a lead byte cut by the end of the text), and with each byte after it.
    std::uint64_t DecodeRow(const TCodePage& codePage, unsigned first) {
        TDigest digest;
        const char single = static_cast<char>(first);
        Decode(codePage, std::string_view(&single, 1), digest);
        for (unsigned second = 0; second <= 0xFF; ++second) {
            const char pair[2] = {single, static_cast<char>(second)};
            Decode(codePage, std::string_view(pair, 2), digest);
        }
        return digest.Value();
    }

    std::uint64_t EncodeRow(const TCodePage& codePage, unsigned block) {
        TDigest digest;
        for (unsigned low = 0; low <= 0xFF; ++low) {
            const char32_t c = block << 8 | low;
            // Surrogates have no UTF-8 form: their would-be bytes are invalid input.
            const std::string in = Utf8Of(c);
            const std::string out = codePage.FromUtf8(in);
            digest.Add(out);
            if (FDump)
                std::fprintf(FDump, "%d e %X %s\n", codePage.Number(), static_cast<unsigned>(c),
                             Hex(out).c_str());
        }
        return digest.Value();
    }

    std::FILE* FDump;
};

TEST(CodePageTable, EverySequenceConvertsAsTheTableHasIt) {
    std::FILE* dump = nullptr;
    if (const char* path = std::getenv("MURMEL_CODEPAGE_DUMP"))
        dump = std::fopen(path, "wb");
    if (dump)
        std::setvbuf(dump, nullptr, _IONBF, 0);
    const std::vector<TRow> rows = TTableMaker(dump).Make();
    if (dump)
        std::fclose(dump);

    if (const char* path = std::getenv("MURMEL_CODEPAGE_TABLE_WRITE")) {
        std::FILE* out = std::fopen(path, "wb");
        ASSERT_NE(out, nullptr) << path;
        std::fprintf(out, "// Made by CodePageTableTest (MURMEL_CODEPAGE_TABLE_WRITE) on Linux.\n");
        for (const TRow& row : rows)
            std::fprintf(out, "{%d, '%c', 0x%X, 0x%016llXull},\n", row.CodePage, row.Kind, row.Row,
                         static_cast<unsigned long long>(row.Digest));
        ASSERT_EQ(std::fclose(out), 0);
        GTEST_SKIP() << "table written to " << path;
    }

    std::map<std::tuple<int, char, unsigned>, std::uint64_t> expected;
    for (const TRow& row : kTable)
        expected[{row.CodePage, row.Kind, row.Row}] = row.Digest;
    ASSERT_EQ(expected.size(), rows.size()) << "the table has other rows than the test makes";
    int differing = 0;
    for (const TRow& row : rows) {
        const auto found = expected.find({row.CodePage, row.Kind, row.Row});
        ASSERT_NE(found, expected.end());
        if (found->second != row.Digest && ++differing <= 40)
            ADD_FAILURE() << "code page " << row.CodePage
                          << (row.Kind == 'd' ? ", sequences from byte 0x" : ", code points 0x")
                          << std::hex << std::uppercase << row.Row
                          << (row.Kind == 'd' ? "" : "00 to FF")
                          << " convert otherwise (MURMEL_CODEPAGE_DUMP writes each)";
    }
    EXPECT_EQ(differing, 0) << "rows that differ";
}

} // namespace
} // namespace murmel
