#include "archive/ArchiveFile.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

// The user's own profile folder (%LOCALAPPDATA%) admits only the user (and the system and the
// administrators), and what is made in it inherits that list: that is the archive's access
// control here, where the POSIX build sets 0700 and 0600 itself.
namespace murmel::archive_file {

namespace {

std::wstring WideOf(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::string Utf8Of(const wchar_t* wide, std::size_t size) {
    if (size == 0)
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

// The system's text of an error, without its closing full stop and line end.
std::string ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text),
        0, nullptr);
    std::string result = length ? Utf8Of(text, length) : std::string();
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == '.' || result.back() == ' '))
        result.pop_back();
    return result.empty() ? "error " + std::to_string(code) : result;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Where the folders to make begin: after "C:\" or after "\\server\share\".
std::size_t FirstFolderEnd(const std::wstring& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at]))
                ++at;
            ++at;
        }
        return at;
    }
    if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]))
        return 3;
    // "\folder" is on the current drive, whose root is there.
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

bool MakeFolders(const std::wstring& path, DWORD& code) {
    for (std::size_t at = FirstFolderEnd(path); at < path.size(); ++at) {
        if (!IsSeparator(path[at]))
            continue;
        const std::wstring folder = path.substr(0, at);
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

bool IsRefusal(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ||
           code == ERROR_FILE_READ_ONLY;
}

} // namespace

TFileFailure MakeFile(const std::string& path, std::string& error) {
    const std::wstring wide = WideOf(path);
    if (wide.empty()) {
        error = path + ": not a valid file name";
        return TFileFailure::CannotOpen;
    }
    DWORD code = 0;
    if (!MakeFolders(wide, code)) {
        error = path + ": " + ErrorText(code);
        return IsRefusal(code) ? TFileFailure::Unwritable : TFileFailure::CannotOpen;
    }
    // Opened for writing as SQLite will open it, so a read-only file or folder is told here.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        error = path + ": " + ErrorText(code);
        return IsRefusal(code) ? TFileFailure::Unwritable : TFileFailure::CannotOpen;
    }
    CloseHandle(file);
    return TFileFailure::None;
}

bool OnReadOnlyVolume(const std::string& path) {
    // Asked through a handle of the folder: a volume named by its root may be read as a device,
    // which needs rights the user need not have.
    std::wstring folder = WideOf(path);
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD flags = 0;
    const bool known =
        GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    CloseHandle(handle);
    return known && (flags & FILE_READ_ONLY_VOLUME);
}

std::string ImmutableUri(const std::string& path) {
    // file:///C:/folder/archive.sqlite: SQLite drops the slash before a drive letter.
    std::string name = path.size() >= 2 && path[1] == ':' ? "file:///" : "file:";
    for (const char c : path) {
        if (c == '\\')
            name += '/';
        else if (c == '?')
            name += "%3f";
        else if (c == '#')
            name += "%23";
        else if (c == '%')
            name += "%25";
        else
            name += c;
    }
    return name + "?immutable=1";
}

bool Exists(const std::string& path) {
    const std::wstring wide = WideOf(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveAside(const std::string& from, const std::string& to, std::string& error) {
    const std::wstring wideFrom = WideOf(from);
    const std::wstring wideTo = WideOf(to);
    // No MOVEFILE_REPLACE_EXISTING: a file of that name is never overwritten.
    if (!wideFrom.empty() && !wideTo.empty() &&
        MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    error = ErrorText(GetLastError());
    return false;
}

std::string LocalStamp() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return stamp;
}

std::string DefaultPath() {
    std::string base;
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
    if (length > 0 && length < 32768)
        base = Utf8Of(value, length);
    const bool absolute =
        base.size() >= 3 && ((base[1] == ':' && (base[2] == '\\' || base[2] == '/')) ||
                             (base[0] == '\\' && base[1] == '\\'));
    if (!absolute) {
        base.clear();
        PWSTR known = nullptr;
        if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &known) ==
            S_OK)
            base = Utf8Of(known, std::wcslen(known));
        CoTaskMemFree(known);
    }
    if (base.empty())
        return {};
    return base + "\\murmel-view\\archive.sqlite";
}

} // namespace murmel::archive_file
