#include "platform/IniFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace murmel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// ---- Reading the file ----

enum class TLoadState { Missing, Loaded, Unusable };

struct TLoaded {
    TLoadState State = TLoadState::Missing;
    std::string Bytes;
    std::string Error; // why an existing file is unusable
    mode_t Mode = 0;   // permission bits of an existing file
};

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    int Get() const { return FFd; }
    // Closes now and reports the result, which for a written file is the last chance to see an
    // I/O error.
    int Close() {
        int rc = ::close(FFd);
        FFd = -1;
        return rc;
    }

private:
    int FFd;
};

TLoaded LoadFile(const std::string& path) {
    TLoaded result;
    // O_NONBLOCK: opening a FIFO planted under the file's name must not hang.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return result;
        result.State = TLoadState::Unusable;
        result.Error = ErrnoText(error);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        result.State = TLoadState::Unusable;
        result.Error = ErrnoText(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.State = TLoadState::Unusable;
        result.Error = "not a regular file";
        return result;
    }
    result.Mode = st.st_mode & 07777;
    const std::string tooLarge = "larger than " + std::to_string(TIniFile::MaxFileBytes) + " bytes";
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > TIniFile::MaxFileBytes) {
        result.State = TLoadState::Unusable;
        result.Error = tooLarge;
        return result;
    }
    // One byte more than allowed, so a file that grew since fstat is still caught.
    result.Bytes.resize(TIniFile::MaxFileBytes + 1);
    std::size_t got = 0;
    while (got < result.Bytes.size()) {
        ssize_t n = ::read(fd.Get(), result.Bytes.data() + got, result.Bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.State = TLoadState::Unusable;
            result.Error = ErrnoText(errno);
            result.Bytes.clear();
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > TIniFile::MaxFileBytes) {
        result.State = TLoadState::Unusable;
        result.Error = tooLarge;
        result.Bytes.clear();
        return result;
    }
    result.Bytes.resize(got);
    result.State = TLoadState::Loaded;
    return result;
}

// ---- Parsing ----

enum class TLineKind { Other, Section, Entry };

struct TLine {
    std::size_t Begin = 0; // first byte of the line
    std::size_t End = 0;   // end of its text, before CR LF or LF
    std::size_t Next = 0;  // first byte of the next line
    bool Terminated = false; // ends with LF (the file's last line may not)
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;      // section name or key, trimmed
    std::size_t ValueBegin = 0; // for an entry: the byte behind '='
};

TLine ClassifyLine(std::string_view bytes, std::size_t begin, std::size_t end, std::size_t next,
                  bool terminated) {
    TLine line;
    line.Begin = begin;
    line.End = end;
    line.Next = next;
    line.Terminated = terminated;
    if (end - begin > TIniFile::MaxLineBytes) return line;
    std::string_view text = Trim(bytes.substr(begin, end - begin));
    if (text.empty() || text.front() == ';' || text.front() == '#') return line;
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return line;
        line.Kind = TLineKind::Section;
        line.Name = Trim(text.substr(1, close - 1));
        return line;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return line;
    std::string_view key = Trim(text.substr(0, equals));
    if (key.empty()) return line;
    line.Kind = TLineKind::Entry;
    line.Name = key;
    line.ValueBegin = static_cast<std::size_t>(text.data() - bytes.data()) + equals + 1;
    return line;
}

// Splits at LF; a CR before the LF (or at the very end) belongs to the line end. Linear in the
// size of the file.
std::vector<TLine> SplitLines(std::string_view bytes) {
    std::vector<TLine> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const void* found = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
        std::size_t lf = found ? static_cast<std::size_t>(static_cast<const char*>(found) -
                                                          bytes.data())
                               : bytes.size();
        std::size_t end = lf;
        if (end > pos && bytes[end - 1] == '\r') --end;
        std::size_t next = found ? lf + 1 : lf;
        lines.push_back(ClassifyLine(bytes, pos, end, next, found != nullptr));
        pos = next;
    }
    return lines;
}

std::string_view ValueOf(std::string_view bytes, const TLine& line) {
    return Trim(bytes.substr(line.ValueBegin, line.End - line.ValueBegin));
}

constexpr std::size_t None = static_cast<std::size_t>(-1);

// Where a key stands, or would go, in the first section of the given name.
struct TPlace {
    std::size_t Section = None; // index of the section's header line
    std::size_t LastLine = None; // its last entry, or its header when it has none
    std::size_t Key = None;      // the key's line
};

TPlace Locate(const std::vector<TLine>& lines, std::string_view section, std::string_view key) {
    TPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TLine& line = lines[i];
        if (line.Kind == TLineKind::Section) {
            if (place.Section != None) break; // the first section of that name ended
            if (SameName(line.Name, section)) place.Section = place.LastLine = i;
        } else if (line.Kind == TLineKind::Entry && place.Section != None) {
            place.LastLine = i;
            if (SameName(line.Name, key)) {
                place.Key = i;
                break;
            }
        }
    }
    return place;
}

std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
    TLoaded file = LoadFile(path);
    if (file.State != TLoadState::Loaded) return std::nullopt;
    std::vector<TLine> lines = SplitLines(file.Bytes);
    TPlace place = Locate(lines, section, key);
    if (place.Key == None) return std::nullopt;
    return std::string(ValueOf(file.Bytes, lines[place.Key]));
}

// The line end of the file's first line, so added lines match the file; LF for a new file.
std::string_view LineEndOf(std::string_view bytes) {
    std::size_t lf = bytes.find('\n');
    if (lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r') return "\r\n";
    return "\n";
}

std::string Rewritten(std::string_view bytes, std::string_view section, std::string_view key,
                      std::string_view value) {
    std::vector<TLine> lines = SplitLines(bytes);
    TPlace place = Locate(lines, section, key);
    std::string_view eol = LineEndOf(bytes);
    std::string out;
    out.reserve(bytes.size() + section.size() + key.size() + value.size() + 8);
    if (place.Key != None) {
        // Keep the line up to its '=' as it is (spelling of the key, blanks) and its line end.
        const TLine& line = lines[place.Key];
        out.append(bytes.substr(0, line.ValueBegin));
        out.append(value);
        out.append(bytes.substr(line.End));
        return out;
    }
    std::string entry = std::string(key) + "=" + std::string(value);
    if (place.Section != None) {
        const TLine& after = lines[place.LastLine];
        out.append(bytes.substr(0, after.Next));
        if (!after.Terminated) out.append(eol); // the file's last line had no line end
        out.append(entry).append(eol);
        out.append(bytes.substr(after.Next));
        return out;
    }
    out.append(bytes);
    if (!bytes.empty() && bytes.back() != '\n') out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

bool HasLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

bool HasOuterBlanks(std::string_view s) {
    return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

// Empty when the three can be written and read back as given, else the reason.
std::string CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos ||
        HasOuterBlanks(section))
        return "invalid section name";
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
        HasOuterBlanks(key) || key.front() == '[' || key.front() == ';' || key.front() == '#')
        return "invalid key";
    if (HasLineBreak(value)) return "value with a line break";
    if (std::max(section.size() + 2, key.size() + 1 + value.size()) > TIniFile::MaxLineBytes)
        return "line too long";
    return {};
}

// A symbolic link is written through, so a linked profile stays linked.
std::string WriteTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    ::free(resolved);
    return target;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes data to a new file beside target and renames it over target. Returns 0 or an errno.
int ReplaceFile(const std::string& target, std::string_view data, std::optional<mode_t> mode) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the umask decide for a new file, as for any file the user creates.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    TFd file(fd);
    int error = 0;
    if (mode && ::fchmod(file.Get(), *mode) != 0) error = errno;
    if (!error && !WriteAll(file.Get(), data)) error = errno;
    if (file.Close() != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) ::unlink(temp.c_str());
    return error;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string> value = FindValue(FFileName, section, key);
    return value ? *value : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string> value = FindValue(FFileName, section, key);
    if (!value) return defaultValue;
    return ParseInteger(*value).value_or(defaultValue);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(FFileName, section, key).has_value();
}

bool TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
    if (std::string reason = CheckWritable(section, key, value); !reason.empty())
        return Fail(reason);
    const std::string target = WriteTarget(FFileName);
    TLoaded file = LoadFile(target);
    if (file.State == TLoadState::Unusable) return Fail(file.Error);
    std::optional<mode_t> mode;
    if (file.State == TLoadState::Loaded) mode = file.Mode;
    if (int error = ReplaceFile(target, Rewritten(file.Bytes, section, key, value), mode))
        return Fail(ErrnoText(error));
    FLastError.clear();
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

std::optional<int> TIniFile::ParseInteger(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view digits = (!text.empty() && text.front() == '-') ? text.substr(1) : text;
    // from_chars would take "-+5" or "--5" apart differently; demand a digit after the sign.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool TIniFile::Fail(const std::string& reason) {
    FLastError = FFileName + ": " + reason;
    return false;
}

} // namespace murmel
