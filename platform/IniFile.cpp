#include "platform/IniFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#ifdef _WIN32 // the file half over the Windows file API: IniFileWin.inc
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace murmel {

namespace {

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

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// ---- Lines ----

enum class TLineKind { Other, Section, Entry };

struct TLine {
    std::size_t Begin = 0;   // first byte of the line
    std::size_t End = 0;     // end of its text, before CR LF or LF
    std::size_t Next = 0;    // first byte of the next line
    bool Terminated = false; // ends with LF (the text's last line may not)
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;      // section name or key, trimmed
    std::size_t ValueBegin = 0; // for an entry: the byte behind '='
};

void Classify(std::string_view bytes, TLine& line) {
    line.Kind = TLineKind::Other;
    line.Name = {};
    line.ValueBegin = 0;
    if (line.End - line.Begin > TIniText::kMaxLineBytes)
        return;
    std::string_view text = Trim(bytes.substr(line.Begin, line.End - line.Begin));
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return;
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return;
        line.Kind = TLineKind::Section;
        line.Name = Trim(text.substr(1, close - 1));
        return;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return;
    std::string_view key = Trim(text.substr(0, equals));
    if (key.empty())
        return;
    line.Kind = TLineKind::Entry;
    line.Name = key;
    line.ValueBegin = static_cast<std::size_t>(text.data() - bytes.data()) + equals + 1;
}

// Walks the text line by line without storing the lines, so a text of millions of short lines
// costs no memory.
class TLineReader {
public:
    explicit TLineReader(std::string_view bytes) : FBytes(bytes) {}

    bool Next(TLine& line) {
        if (FPos >= FBytes.size())
            return false;
        const void* found = std::memchr(FBytes.data() + FPos, '\n', FBytes.size() - FPos);
        const std::size_t lf =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - FBytes.data())
                  : FBytes.size();
        line.Begin = FPos;
        line.End = (lf > FPos && FBytes[lf - 1] == '\r') ? lf - 1 : lf;
        line.Next = found ? lf + 1 : lf;
        line.Terminated = found != nullptr;
        Classify(FBytes, line);
        FPos = line.Next;
        return true;
    }

private:
    std::string_view FBytes;
    std::size_t FPos = 0;
};

std::string_view ValueOf(std::string_view bytes, const TLine& line) {
    return Trim(bytes.substr(line.ValueBegin, line.End - line.ValueBegin));
}

// Where a key stands, or would go, in the first section of the given name.
struct TPlace {
    std::optional<TLine> Section;  // the section's header line
    std::optional<TLine> LastLine; // its last entry, or its header when it has none
    std::optional<TLine> Key;      // the key's line
};

TPlace Locate(std::string_view bytes, std::string_view section, std::string_view key) {
    TPlace place;
    TLineReader reader(bytes);
    TLine line;
    while (reader.Next(line)) {
        if (line.Kind == TLineKind::Section) {
            if (place.Section)
                break; // the first section of that name ended
            if (SameName(line.Name, section))
                place.Section = place.LastLine = line;
        } else if (line.Kind == TLineKind::Entry && place.Section) {
            place.LastLine = line;
            if (SameName(line.Name, key)) {
                place.Key = line;
                break;
            }
        }
    }
    return place;
}

// The line end of the text's first line, so added lines match the text; LF for a new text.
std::string_view LineEndOf(std::string_view bytes) {
    std::size_t lf = bytes.find('\n');
    if (lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r')
        return "\r\n";
    return "\n";
}

// Ends the text's unterminated last line. A CR already there becomes part of the line end, so
// the line's own text stays what it was.
void TerminateLastLine(std::string& out, std::string_view eol) {
    out.append((!out.empty() && out.back() == '\r') ? std::string_view("\n") : eol);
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
    if (HasLineBreak(value))
        return "value with a line break";
    if (std::max(section.size() + 2, key.size() + 1 + value.size()) > TIniText::kMaxLineBytes)
        return "line too long";
    return {};
}

// ---- Files ----

#ifdef _WIN32
#define MURMEL_INI_LOAD_PART
#include "platform/IniFileWin.inc"
#undef MURMEL_INI_LOAD_PART
#else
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
        if (FFd >= 0)
            ::close(FFd);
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

TLoaded Unusable(std::string reason) {
    TLoaded result;
    result.State = TLoadState::Unusable;
    result.Error = std::move(reason);
    return result;
}

std::string TooLarge() {
    return "larger than " + std::to_string(TIniFile::kMaxFileBytes) + " bytes";
}

TLoaded LoadFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO planted under the file's name must not hang.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {};
        return Unusable(ErrnoText(error));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return Unusable(ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        return Unusable("not a regular file");
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > TIniFile::kMaxFileBytes)
        return Unusable(TooLarge());
    TLoaded result;
    result.Mode = st.st_mode & 0777;
    // Read to the end, not just st_size bytes: a file that grows meanwhile is still caught by
    // the size limit.
    result.Bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == result.Bytes.size()) {
            if (got > TIniFile::kMaxFileBytes)
                return Unusable(TooLarge());
            result.Bytes.resize(std::min(got * 2, TIniFile::kMaxFileBytes + 1));
        }
        ssize_t n = ::read(fd.Get(), result.Bytes.data() + got, result.Bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Unusable(ErrnoText(errno));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > TIniFile::kMaxFileBytes)
        return Unusable(TooLarge());
    result.Bytes.resize(got);
    result.State = TLoadState::Loaded;
    return result;
}

#endif

// A section name or a key of a file that reads as an INI file: one word. A key with a blank in it
// ("export SECRET", "alias ll") is a shell line, though the lenient reading takes it for a key.
bool IsIniWord(std::string_view word) {
    return !word.empty() && word.find_first_of(" \t[]=;#") == std::string_view::npos;
}

// Whether every line is one an INI file holds: blank, a comment, "[section]" alone, or
// "key=value" with a one-word key. Stricter than the reading, as it decides whether a file of
// other names may be rewritten: a shell profile, a script or a key file never passes.
bool ReadsAsIni(std::string_view bytes) {
    TLineReader reader(bytes);
    TLine line;
    while (reader.Next(line)) {
        const std::string_view text = Trim(bytes.substr(line.Begin, line.End - line.Begin));
        if (text.empty() || text.front() == ';' || text.front() == '#')
            continue;
        if (line.Kind == TLineKind::Section) {
            if (text.back() != ']' || !IsIniWord(Trim(text.substr(1, text.size() - 2))))
                return false;
            continue;
        }
        if (line.Kind != TLineKind::Entry || !IsIniWord(Trim(text.substr(0, text.find('=')))))
            return false;
    }
    return true;
}

#ifdef _WIN32
#define MURMEL_INI_WRITE_PART
#include "platform/IniFileWin.inc"
#undef MURMEL_INI_WRITE_PART
#else
// Empty when an existing file may be replaced by this user, else why not: only a regular file of
// the user's own that its owner may write. Root passes permission checks, so the mode bits and
// the owner are looked at, not access().
std::string CheckReplaceable(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != ::geteuid())
        return "owned by another user, left alone";
    if ((st.st_mode & S_IWUSR) == 0)
        return "read-only, left alone";
    return {};
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a write of path goes, or why it may not happen. A symbolic link is written through (so
// a linked profile stays linked) only when the link and the file it names are both the user's
// own and that file already reads as an INI file: a link planted to a file of someone else, or
// to any other kind of file, never gets it rewritten.
struct TWriteTarget {
    std::string Path;
    std::string Error;
    // A link (symbolic, or another name of the same file): written only when the file already
    // reads as an INI file.
    bool Linked = false;
};

TWriteTarget ResolveWriteTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return {{}, ErrnoText(errno)};
        return {path, {}};
    }
    // A file of several names may be another file of the user's under one of them: it gets
    // the checks of a symbolic link.
    if (!S_ISLNK(st.st_mode))
        return {path, CheckReplaceable(st), st.st_nlink > 1};
    if (st.st_uid != ::geteuid())
        return {{}, "a symbolic link of another user, not followed"};
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {{}, "a symbolic link to nothing (" + ErrnoText(errno) + "), not followed"};
    std::string target = resolved;
    ::free(resolved);
    struct stat targetStat {};
    if (::stat(target.c_str(), &targetStat) != 0)
        return {{}, ErrnoText(errno)};
    if (std::string reason = CheckReplaceable(targetStat); !reason.empty())
        return {{}, "links to " + target + ": " + reason};
    return {target, {}, true};
}

// Empty when a new file can be made in the target's folder and renamed there.
std::string CheckFolder(const std::string& target) {
    if (::access(FolderOf(target).c_str(), W_OK | X_OK) != 0)
        return "folder not writable (" + ErrnoText(errno) + ")";
    return {};
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// 0 or an errno: the folder's entries are on the disk.
int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    TFd handle(fd);
    // Some file systems cannot sync a folder; their entries are as safe as they get.
    if (::fsync(handle.Get()) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

// Writes data to a new file beside target, on the disk, and renames it over target. Returns 0 or
// an errno.
int ReplaceFile(const std::string& target, std::string_view data, std::optional<mode_t> mode) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Created with the old file's mode at once, so it is never readable by more users than
        // the file it replaces; the umask can only narrow it (widened back below). A new file
        // gets 0666 less the umask, as any file the user creates.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    mode.value_or(0666));
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    TFd file(fd);
    int error = 0;
    if (mode && ::fchmod(file.Get(), *mode) != 0)
        error = errno;
    if (!error && !WriteAll(file.Get(), data))
        error = errno;
    // On the disk before it takes the old file's place: a power cut after the rename must not
    // leave an empty settings file.
    if (!error && ::fsync(file.Get()) != 0)
        error = errno;
    if (file.Close() != 0 && !error)
        error = errno;
    const std::string folder = FolderOf(target);
    if (!error)
        error = SyncFolder(folder);
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself, so that the next start does not find the old file again. The new file
    // is in place by now: a folder that cannot be synced does not make the write a failure.
    SyncFolder(folder);
    return 0;
}

#endif

} // namespace

// ---- TIniText ----

std::optional<std::string_view> TIniText::Find(std::string_view section,
                                               std::string_view key) const {
    TPlace place = Locate(FBytes, section, key);
    if (!place.Key)
        return std::nullopt;
    return ValueOf(FBytes, *place.Key);
}

std::string TIniText::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    return std::string(Find(section, key).value_or(defaultValue));
}

int TIniText::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string_view> value = Find(section, key);
    if (!value)
        return defaultValue;
    return ParseInteger(*value).value_or(defaultValue);
}

std::string TIniText::SetValue(std::string_view section, std::string_view key,
                               std::string_view value) {
    if (std::string reason = CheckWritable(section, key, value); !reason.empty())
        return reason;
    const std::string_view bytes = FBytes;
    const TPlace place = Locate(bytes, section, key);
    const std::string_view eol = LineEndOf(bytes);
    std::string out;
    if (place.Key) {
        // Keep the line up to its '=' as it is (spelling of the key, blanks) and its line end.
        const TLine& line = *place.Key;
        if (line.ValueBegin - line.Begin + value.size() > kMaxLineBytes)
            return "line too long";
        out.reserve(bytes.size() - (line.End - line.ValueBegin) + value.size());
        out.append(bytes.substr(0, line.ValueBegin));
        out.append(value);
        out.append(bytes.substr(line.End));
    } else if (place.Section) {
        const TLine& after = *place.LastLine;
        out.reserve(bytes.size() + key.size() + value.size() + 2 * eol.size() + 1);
        out.append(bytes.substr(0, after.Next));
        if (!after.Terminated)
            TerminateLastLine(out, eol);
        out.append(key).append("=").append(value).append(eol);
        out.append(bytes.substr(after.Next));
    } else {
        out.reserve(bytes.size() + section.size() + key.size() + value.size() + 3 * eol.size() + 3);
        out.append(bytes);
        if (!bytes.empty() && bytes.back() != '\n')
            TerminateLastLine(out, eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    FBytes = std::move(out);
    return {};
}

std::optional<int> TIniText::ParseInteger(std::string_view text) {
    text = Trim(text);
    // One sign at most, then digits only: from_chars alone would take neither "+5" nor stop
    // "+-5" from reading as -5 once the '+' is gone.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    const std::string_view digits =
        (!plus && !text.empty() && text.front() == '-') ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// ---- TIniFile ----

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniText TIniFile::Load() const {
    TLoaded file = LoadFile(FFileName);
    if (file.State != TLoadState::Loaded)
        return {};
    return TIniText(std::move(file.Bytes));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    return Load().ReadString(section, key, defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    return Load().ReadInteger(section, key, defaultValue);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Load().ValueExists(section, key);
}

std::string TIniFile::WriteProblem() const {
    const TWriteTarget target = ResolveWriteTarget(FFileName);
    if (!target.Error.empty())
        return target.Error;
    return CheckFolder(target.Path);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::pair<std::string_view, std::string_view> entry{key, value};
    return WriteValues(section, {&entry, 1});
}

bool TIniFile::WriteValues(std::string_view section,
                           std::span<const std::pair<std::string_view, std::string_view>> entries) {
    return Write(nullptr, section, entries);
}

bool TIniFile::WriteValues(const TIniText& base, std::string_view section,
                           std::span<const std::pair<std::string_view, std::string_view>> entries) {
    return Write(&base, section, entries);
}

bool TIniFile::Write(const TIniText* base, std::string_view section,
                     std::span<const std::pair<std::string_view, std::string_view>> entries) {
    for (const auto& [key, value] : entries)
        if (std::string reason = CheckWritable(section, key, value); !reason.empty())
            return Fail(reason);
    const TWriteTarget target = ResolveWriteTarget(FFileName);
    if (!target.Error.empty())
        return Fail(target.Error);
    TLoaded file = LoadFile(target.Path);
    if (file.State == TLoadState::Unusable)
        return Fail(file.Error);
    if (target.Linked && !ReadsAsIni(file.Bytes))
        return Fail(target.Path == FFileName
                        ? "a file of several names (hard links), which is no INI file, left alone"
                        : "links to " + target.Path + ", which is no INI file, not followed");
    std::optional<mode_t> mode;
    if (file.State == TLoadState::Loaded)
        mode = file.Mode;
    TIniText text(base ? base->Bytes() : std::move(file.Bytes));
    for (const auto& [key, value] : entries)
        if (std::string reason = text.SetValue(section, key, value); !reason.empty())
            return Fail(reason);
    if (text.Bytes().size() > kMaxFileBytes)
        return Fail(TooLarge());
    if (int error = ReplaceFile(target.Path, text.Bytes(), mode))
        return Fail(ErrnoText(error));
    FLastError.clear();
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::Fail(const std::string& reason) {
    FLastError = FFileName + ": " + reason;
    return false;
}

} // namespace murmel
