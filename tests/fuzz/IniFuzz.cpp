// The INI reader and writer on any text. Input: a section, a key and a value to write, another
// section and key to read, then the text itself. Checked against a plain restatement of the
// reading rules (TIniModel): every lookup (the two given and those of names the text suggests)
// finds what the rules find, and integers read as the rules read them; a write is read back as
// written (without its outer blanks), leaves other lookups alone and is idempotent; a refused
// write changes nothing; the file layer reads back the bytes it was given and writes what the
// text in memory writes.
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "FuzzScratch.h"
#include "platform/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace murmel;

using fuzz::Check;

// The reading rules, restated on their own as a walk over the characters: lines end at LF, a CR
// in front of the line end belongs to it; a line longer than kMaxLineBytes is nothing; blanks
// (space, tab) around a line, a name or a value are not part of it; ';' or '#' first makes a
// comment; '[' first and a ']' somewhere make a section named by what lies between; else the
// first '=' after a non-empty name makes an entry. Names match with the ASCII letters folded;
// only the first section of a name is read, up to the next section line, and in it the first
// entry of the key.
class TIniModel {
public:
    static std::string Strip(std::string_view s) {
        std::size_t from = 0, to = s.size();
        while (from < to && (s[from] == ' ' || s[from] == '\t'))
            ++from;
        while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t'))
            --to;
        return std::string(s.substr(from, to - from));
    }

    static bool SameName(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]);
            const unsigned char y = static_cast<unsigned char>(b[i]);
            const bool letters = (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
            if (x != y && !letters)
                return false;
        }
        return true;
    }

    static std::vector<std::string> Lines(std::string_view text) {
        std::vector<std::string> lines;
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += text[i];
            }
        }
        if (!text.empty() && text.back() != '\n')
            lines.push_back(line);
        for (std::string& each : lines)
            if (!each.empty() && each.back() == '\r')
                each.pop_back();
        return lines;
    }

    struct TLine {
        enum { Other, Section, Entry } Kind = Other;
        std::string Name;
        std::string Value;
    };

    static TLine Read(const std::string& raw) {
        TLine line;
        if (raw.size() > TIniText::kMaxLineBytes)
            return line;
        const std::string text = Strip(raw);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            return line;
        if (text[0] == '[') {
            const std::size_t close = text.find(']');
            if (close != std::string::npos) {
                line.Kind = TLine::Section;
                line.Name = Strip(text.substr(1, close - 1));
            }
            return line;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || Strip(text.substr(0, equals)).empty())
            return line;
        line.Kind = TLine::Entry;
        line.Name = Strip(text.substr(0, equals));
        line.Value = Strip(text.substr(equals + 1));
        return line;
    }

    static std::optional<std::string> Find(std::string_view text, std::string_view section,
                                           std::string_view key) {
        bool inSection = false;
        for (const std::string& raw : Lines(text)) {
            const TLine line = Read(raw);
            if (line.Kind == TLine::Section) {
                if (inSection)
                    return std::nullopt;
                inSection = SameName(line.Name, section);
            } else if (line.Kind == TLine::Entry && inSection && SameName(line.Name, key)) {
                return line.Value;
            }
        }
        return std::nullopt;
    }

    // Blanks, an optional sign, decimal digits, blanks; within the range of int.
    static std::optional<int> Integer(std::string_view value) {
        const std::string text = Strip(value);
        std::size_t at = 0;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative = text[at++] == '-';
        if (at == text.size())
            return std::nullopt;
        long long number = 0;
        for (; at < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9')
                return std::nullopt;
            number = number * 10 + (text[at] - '0');
            if (number > 2147483648LL)
                return std::nullopt;
        }
        if (negative)
            number = -number;
        if (number > 2147483647LL)
            return std::nullopt;
        return static_cast<int>(number);
    }

    // Names to look up that the text itself suggests, whether or not the rules take its lines
    // for sections and entries: the text in front of each '=' under the section the rules are
    // in and under the name the last line that begins with '[' would give, so that a line the
    // rules leave out but the reader takes shows up as a difference.
    static std::vector<std::pair<std::string, std::string>> Entries(std::string_view text,
                                                                    std::size_t most) {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string section, bracketed;
        for (const std::string& raw : Lines(text)) {
            if (entries.size() + 2 > most)
                break;
            const TLine line = Read(raw);
            const std::string stripped = Strip(raw);
            if (line.Kind == TLine::Section)
                section = line.Name;
            if (!stripped.empty() && stripped[0] == '[') {
                bracketed = Strip(stripped.substr(1, stripped.find(']') - 1));
                continue;
            }
            const std::size_t equals = stripped.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = Strip(stripped.substr(0, equals));
            entries.emplace_back(section, key);
            if (bracketed != section)
                entries.emplace_back(bracketed, key);
        }
        return entries;
    }
};

void CheckValue(const TIniText& text, std::string_view section, std::string_view key) {
    const std::optional<std::string_view> value = text.Find(section, key);
    const std::optional<std::string> expected = TIniModel::Find(text.Bytes(), section, key);
    Check(value.has_value() == expected.has_value(),
          "found where the rules find nothing, or the reverse");
    if (!value) {
        Check(text.ReadString(section, key, "<no value>") == "<no value>",
              "a default not given back");
        Check(text.ReadInteger(section, key, -17) == -17, "an integer default not given back");
        return;
    }
    Check(*value == *expected, "another value than the rules read");
    const char* begin = text.Bytes().data();
    Check(value->data() >= begin && value->data() + value->size() <= begin + text.Bytes().size(),
          "a value outside the text");
    Check(text.ReadString(section, key, "") == *value, "ReadString differs from Find");
    const std::optional<int> number = TIniModel::Integer(*value);
    Check(TIniText::ParseInteger(*value) == number, "ParseInteger differs from the rules");
    Check(text.ReadInteger(section, key, -17) == number.value_or(-17), "ReadInteger differs");
    Check(text.ValueExists(section, key), "ValueExists differs from Find");
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), "cannot write the scratch file");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckFileLayer(std::string_view bytes, const std::string& section, const std::string& key,
                    const std::string& value, const TIniText& written, bool accepted) {
    static const std::string dir = fuzz::MakeScratchDir("fuzz-ini");
    static const std::string path = dir + "/fuzz.INI";
    WriteFile(path, bytes);
    TIniFile file(path);
    Check(file.Load().Bytes() == bytes, "the file reads back other bytes");
    const bool ok = file.WriteString(section, key, value);
    Check(ok == accepted, "the file takes a write the text refuses, or the reverse");
    Check(ok == file.LastError().empty(), "LastError does not match the result");
    Check(ReadFile(path) == written.Bytes(), "the file holds other bytes than the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(24);
    const std::string key = in.ConsumeRandomLengthString(24);
    const std::string value = in.ConsumeRandomLengthString(64);
    const std::string otherSection = in.ConsumeRandomLengthString(24);
    const std::string otherKey = in.ConsumeRandomLengthString(24);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    if (fuzz::Describing())
        fuzz::Describe("section=" + fuzz::Hex(section) + " key=" + fuzz::Hex(key) +
                       " value=" + fuzz::Hex(value) + " other=" + fuzz::Hex(otherSection) + ":" +
                       fuzz::Hex(otherKey) + " text=" + fuzz::Hex(bytes));

    const TIniText original = TIniText::Parse(bytes);
    Check(original.Bytes() == bytes, "the text is not kept as given");
    CheckValue(original, section, key);
    CheckValue(original, otherSection, otherKey);
    for (const auto& [entrySection, entryKey] : TIniModel::Entries(bytes, 24))
        CheckValue(original, entrySection, entryKey);
    std::optional<std::string> otherBefore;
    if (const auto found = original.Find(otherSection, otherKey))
        otherBefore = std::string(*found);

    TIniText text = original;
    const std::string refusal = text.SetValue(section, key, value);
    const bool accepted = refusal.empty();
    if (!accepted) {
        Check(text.Bytes() == bytes, "a refused write changed the text");
    } else {
        const std::optional<std::string_view> back = text.Find(section, key);
        Check(back.has_value() && *back == TIniModel::Strip(value),
              "a written value does not read back");
        CheckValue(text, section, key);
        for (const auto& [entrySection, entryKey] : TIniModel::Entries(text.Bytes(), 24))
            CheckValue(text, entrySection, entryKey);
        if (!(TIniModel::SameName(section, otherSection) && TIniModel::SameName(key, otherKey))) {
            const std::optional<std::string_view> otherAfter = text.Find(otherSection, otherKey);
            Check(otherAfter.has_value() == otherBefore.has_value() &&
                      (!otherAfter || *otherAfter == *otherBefore),
                  "a write changed another key");
        }
        TIniText twice = text;
        Check(twice.SetValue(section, key, value).empty() && twice.Bytes() == text.Bytes(),
              "writing the same value again changed the text");
    }
    CheckFileLayer(bytes, section, key, value, text, accepted);
    return 0;
}
