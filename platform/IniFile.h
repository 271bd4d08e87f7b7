#pragma once
// INI files in the Windows private-profile format: "[section]" lines and "key=value" lines.
//
// Sections and keys match case-insensitively, folding only the ASCII letters: the text is
// single-byte and may be double-byte code-page text, whose trailing bytes must never be folded.
// Blanks (space, tab) around section names, keys and values are not part of them. Lines that
// begin with ';' or '#' are comments. When a section or a key occurs twice, the first one counts,
// for reading and for writing alike.
//
// Every call reads the file afresh and every write rewrites it at once, as the Windows profile
// functions do, so two objects on one file see each other's writes.
//
// Reading never fails: a missing, unreadable, non-regular or oversized file reads as empty and
// every value as its default. A write keeps every other byte of the file (sections, keys,
// comments, blank lines, line ends, order); a new key goes behind the last key of its section, a
// new section at the end of the file. The new file is written beside the old one and renamed over
// it, so a failed write never leaves a half-written file. A file that exists but could not be read
// whole is never rewritten: the write fails instead of losing what it could not read.
//
// Hostile files cost linear time: a file larger than MaxFileBytes is not read at all, and a line
// longer than MaxLineBytes is kept as it is but never taken for a section or a key.
//
// Not thread-safe per object; distinct objects may be used on distinct threads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmel {

class TIniFile {
public:
    static constexpr std::size_t MaxFileBytes = std::size_t{1} << 20;
    static constexpr std::size_t MaxLineBytes = std::size_t{64} << 10;

    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // The value of the key, or defaultValue when the section or the key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A value that is not a decimal number in the range of int counts as missing.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // False when the value could not be written; LastError() then names the file and the reason.
    // Refused as well: a section or key that could not be read back as given (line breaks, ']' in
    // a section, '=' in a key, a key that looks like a section or a comment, leading or trailing
    // blanks), a value with a line break, and a line longer than MaxLineBytes.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);

    // The reason of the last failed write; empty after a successful one.
    const std::string& LastError() const { return FLastError; }

    // Optional sign and decimal digits, nothing else; nullopt when not a number or out of range.
    static std::optional<int> ParseInteger(std::string_view text);

private:
    std::string FFileName;
    std::string FLastError;

    bool Fail(const std::string& reason);
};

} // namespace murmel
