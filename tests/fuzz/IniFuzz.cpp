// The INI reader and writer on any text. Input: a section, a key and a value to write, another
// section and key to read, then the text itself. Checked: every value read lies in the text and
// has no line break or outer blank; integers read as their text parses; a write is read back as
// written, leaves other lookups alone and is idempotent; a refused write changes nothing; the file
// layer reads back the bytes it was given and writes what the text in memory writes.
#include "FuzzCheck.h"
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

#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace murmel;

using fuzz::Check;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

void CheckValue(const TIniText& text, std::string_view section, std::string_view key) {
    const std::optional<std::string_view> value = text.Find(section, key);
    if (!value) {
        Check(text.ReadString(section, key, "<no value>") == "<no value>",
              "a default not given back");
        Check(text.ReadInteger(section, key, -17) == -17, "an integer default not given back");
        return;
    }
    const char* begin = text.Bytes().data();
    Check(value->data() >= begin && value->data() + value->size() <= begin + text.Bytes().size(),
          "a value outside the text");
    Check(value->find('\n') == std::string_view::npos, "a value with a line feed");
    Check(value->size() <= TIniText::kMaxLineBytes, "a value longer than a line may be");
    Check(Trim(*value).size() == value->size(), "a value with outer blanks");
    Check(text.ReadString(section, key, "") == *value, "ReadString differs from Find");
    const std::optional<int> number = TIniText::ParseInteger(*value);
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

    const TIniText original = TIniText::Parse(bytes);
    Check(original.Bytes() == bytes, "the text is not kept as given");
    CheckValue(original, section, key);
    CheckValue(original, otherSection, otherKey);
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
        Check(back.has_value() && *back == Trim(value), "a written value does not read back");
        CheckValue(text, section, key);
        if (!(SameFolded(section, otherSection) && SameFolded(key, otherKey))) {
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
