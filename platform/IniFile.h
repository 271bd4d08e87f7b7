#pragma once
// INI files: "[section]" lines and "key=value" lines, as the placement and the view settings
// keep them.
//
// Sections and keys match case-insensitively, folding only the ASCII letters: the text is
// single-byte and may be double-byte code-page text, whose trailing bytes must never be folded.
// Blanks (space, tab) around section names, keys and values are not part of them. Lines that
// begin with ';' or '#' are comments. Lines end at LF; a CR before it belongs to the line end.
// When a section or a key occurs twice, the first one counts, for reading and writing alike.
//
// TIniText is the text in memory: lookups and edits on a byte buffer, no file involved (any
// bytes at all are valid input). TIniFile works on a file through it, reading the file afresh
// for every call and rewriting it for every write, so two objects on one file (the placement's
// and the view settings') see each other's writes.
//
// Hostile text costs linear time and constant extra memory: a line longer than kMaxLineBytes is
// kept as it is but never taken for a section or a key, and nothing is stored per line.
//
// Not thread-safe per object; distinct objects may be used on distinct threads.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace murmel {

class TIniText {
public:
    static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;

    TIniText() = default;
    explicit TIniText(std::string bytes) : FBytes(std::move(bytes)) {}
    // Any bytes: random ones, zero bytes, no line end at all. Never fails.
    static TIniText Parse(std::string_view bytes) { return TIniText(std::string(bytes)); }

    const std::string& Bytes() const { return FBytes; }

    // The value (without its surrounding blanks), or nullopt when the section or the key is
    // missing. The view points into Bytes() and lives until the next SetValue.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A value that is not a decimal number in the range of int counts as missing.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const {
        return Find(section, key).has_value();
    }

    // Sets the key's value, adding the key behind the last key of its section, or the section
    // at the end of the text, when missing. Every other byte stays as it is (other sections,
    // keys, comments, blank lines, line ends, order); new lines take the line end of the text's
    // first line. Refused, with the text unchanged and the reason returned: a section or key
    // that could not be read back as given (line breaks, ']' in a section, '=' in a key, a key
    // that looks like a section or a comment, leading or trailing blanks), a value with a line
    // break, and a line that would be longer than kMaxLineBytes. Empty on success.
    std::string SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Optional blanks, optional sign and decimal digits, nothing else; nullopt when not a
    // number or out of the range of int.
    static std::optional<int> ParseInteger(std::string_view text);

private:
    std::string FBytes;
};

class TIniFile {
public:
    // A larger file is not read (its values read as defaults) and never rewritten.
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
    static constexpr std::size_t kMaxLineBytes = TIniText::kMaxLineBytes;

    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // The file's text as it is now. Reading never fails: a missing, unreadable, non-regular or
    // oversized file reads as an empty text.
    TIniText Load() const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // False when the value could not be written; LastError() then names the file and the
    // reason. Refused as TIniText::SetValue refuses. The new file is written beside the old one
    // and renamed over it once it is on the disk (the file and its folder synced), created with
    // the old one's mode (never readable by more users on the way), so a failed write or a power
    // cut never leaves a half-written or empty file; a file that exists but could not be read
    // whole is never rewritten (the write fails instead of losing what it could not read).
    //
    // Only a regular file of the user's own that its owner may write is replaced: a read-only
    // file, another user's file, a folder, a FIFO or a device is left alone and the write
    // fails. A symbolic link is written through only when the link and the file it names are
    // the user's own and that file already reads as an INI file (every line blank, a comment,
    // "[section]" alone or "key=value" with a one-word key); a link to a missing file is not
    // followed. A file with more than one name (hard links) gets the same check: it is replaced
    // only when it reads as an INI file, so another file of the user's that was linked here is
    // never taken over.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    // Several keys of one section in one rewrite: all of them or, on failure, none.
    bool WriteValues(std::string_view section,
                     std::span<const std::pair<std::string_view, std::string_view>> entries);
    // The same keys set in base (the text of another copy of this file, written later) instead
    // of the file's own text, which base then replaces. The file must pass the same checks.
    bool WriteValues(const TIniText& base, std::string_view section,
                     std::span<const std::pair<std::string_view, std::string_view>> entries);

    // Empty when a write would be tried (the file may be replaced and its folder written),
    // else the reason it would fail; nothing is written.
    std::string WriteProblem() const;

    // The reason of the last failed write; empty after a successful one.
    const std::string& LastError() const { return FLastError; }

    static std::optional<int> ParseInteger(std::string_view text) {
        return TIniText::ParseInteger(text);
    }

private:
    std::string FFileName;
    std::string FLastError;

    bool Fail(const std::string& reason);
    bool Write(const TIniText* base, std::string_view section,
               std::span<const std::pair<std::string_view, std::string_view>> entries);
};

} // namespace murmel
