// Windows: the guard is the named mutex "Local\<name>" (the user's session), released by the
// system when the process ends. A second copy calls the holder over the named pipe
// "\\.\pipe\<name>-<session>-<user's SID>", which only this user may open (its only access entry
// is the user's) and which no other machine may reach. The caller also makes sure the pipe's
// server runs as the same user before it says anything, and lets the holder take the foreground.
//
// The handles live in the int members as the system allows (HandleToLong/LongToHandle): FFd is
// the mutex, FListenFd the pipe's connect event, which is what the window watches.
#include "platform/InstanceLock.h"

#include <map>
#include <memory>
#include <vector>

#include <windows.h>

#include <sddl.h>

namespace murmel {

namespace {

// A call carries "open " and a file's absolute name, longer than a Linux call.
constexpr std::size_t kMaxWinCall = 4 * 32768;

std::wstring Wide(std::string_view text) {
    if (text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The user of a process's token as a SID string; empty when it cannot be read.
std::string TokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    std::string result;
    if (GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size)) {
        char* text = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            result = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

std::string ThisUser() {
    return TokenUser(GetCurrentProcess());
}

std::string UserOfProcess(ULONG pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    std::string user = TokenUser(process);
    CloseHandle(process);
    return user;
}

// The listening end of one lock: the pipe instance waiting for a caller and its event.
struct TListener {
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    OVERLAPPED Connect{};
    std::wstring Path;
    std::string User;
};
std::map<const TInstanceLock*, std::unique_ptr<TListener>> gListeners;

// Makes a pipe instance (the first of its name when first) and starts waiting for a caller.
bool StartListening(TListener& listener, bool first, std::string& error) {
    const std::wstring sddl = L"D:P(A;;GA;;;" + Wide(listener.User) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = "no security descriptor: " + SystemMessage(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    listener.Pipe = CreateNamedPipeW(
        listener.Path.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
        0, &attributes);
    const DWORD created = GetLastError();
    LocalFree(descriptor);
    if (listener.Pipe == INVALID_HANDLE_VALUE) {
        error = "cannot make the call pipe: " + SystemMessage(created);
        return false;
    }
    listener.Connect = OVERLAPPED{};
    listener.Connect.hEvent = listener.Event;
    if (!ConnectNamedPipe(listener.Pipe, &listener.Connect)) {
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_CONNECTED)
            SetEvent(listener.Event);
        else if (code != ERROR_IO_PENDING) {
            error = "cannot wait for calls: " + SystemMessage(code);
            CloseHandle(listener.Pipe);
            listener.Pipe = INVALID_HANDLE_VALUE;
            return false;
        }
    }
    return true;
}

// Waits for an overlapped read or write on handle, cancelled after milliseconds.
bool Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD& done, DWORD milliseconds) {
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(overlapped.hEvent, milliseconds) != WAIT_OBJECT_0) {
        CancelIoEx(handle, &overlapped);
        GetOverlappedResult(handle, &overlapped, &done, TRUE);
        return false;
    }
    return GetOverlappedResult(handle, &overlapped, &done, FALSE) != 0;
}

bool ReadLine(HANDLE handle, std::string& line, std::size_t limit, DWORD milliseconds) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    char buffer[4096];
    bool ended = false;
    while (!ended && line.size() <= limit) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD got = 0;
        const BOOL started = ReadFile(handle, buffer, sizeof buffer, &got, &overlapped);
        if (!Finish(handle, overlapped, started, got, static_cast<DWORD>(deadline - now)) ||
            got == 0)
            break;
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (buffer[i] == '\n')
                ended = true;
            else
                line += buffer[i];
        }
    }
    CloseHandle(event);
    return ended && line.size() <= limit;
}

bool WriteAll(HANDLE handle, std::string_view text, DWORD milliseconds) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD done = 0;
    const BOOL started =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, &overlapped);
    const bool written =
        Finish(handle, overlapped, started, done, milliseconds) && done == text.size();
    CloseHandle(event);
    return written;
}

} // namespace

TInstanceLock::~TInstanceLock() {
    Release();
}

std::string TInstanceLock::LockPathFor(std::string_view name) {
    return "Local\\" + std::string(name);
}

std::string TInstanceLock::CallPathFor(std::string_view name) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return "\\\\.\\pipe\\" + std::string(name) + "-" + std::to_string(session) + "-" + ThisUser();
}

bool TInstanceLock::TryAcquire(std::string_view name) {
    return Acquire(name) != TLockResult::HeldByOther;
}

TLockResult TInstanceLock::Acquire(std::string_view name) {
    Release();
    FLastError.clear();
    FLockPath = LockPathFor(name);
    FCallPath = CallPathFor(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(FLockPath).c_str());
    const DWORD code = GetLastError();
    if (!mutex) {
        FLastError = "cannot make the mutex " + FLockPath + ": " + SystemMessage(code);
        // Also another user's mutex of that name (access denied): not trusted, the program runs
        // unguarded as on Linux, rather than never starting for this user.
        return TLockResult::Unavailable;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return TLockResult::HeldByOther;
    }
    FFd = HandleToLong(mutex);
    return TLockResult::Acquired;
}

void TInstanceLock::Release() {
    if (auto found = gListeners.find(this); found != gListeners.end()) {
        TListener& listener = *found->second;
        if (listener.Pipe != INVALID_HANDLE_VALUE) {
            CancelIoEx(listener.Pipe, nullptr);
            CloseHandle(listener.Pipe);
        }
        if (listener.Event)
            CloseHandle(listener.Event);
        gListeners.erase(found);
    }
    FListenFd = -1;
    if (FFd >= 0)
        CloseHandle(LongToHandle(FFd));
    FFd = -1;
}

int TInstanceLock::ListenForCalls() {
    if (!Held()) {
        FLastError = "the instance lock is not held";
        return -1;
    }
    if (FListenFd >= 0)
        return FListenFd;
    auto listener = std::make_unique<TListener>();
    listener->Path = Wide(FCallPath);
    listener->User = ThisUser();
    if (listener->User.empty()) {
        FLastError = "this process's user is unknown";
        return -1;
    }
    listener->Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!listener->Event) {
        FLastError = "no event: " + SystemMessage(GetLastError());
        return -1;
    }
    // The first instance of the name: a pipe somebody else made first is not listened on.
    if (!StartListening(*listener, true, FLastError)) {
        CloseHandle(listener->Event);
        return -1;
    }
    FListenFd = HandleToLong(listener->Event);
    gListeners[this] = std::move(listener);
    return FListenFd;
}

std::optional<std::string> TInstanceLock::AcceptCall() {
    const auto found = gListeners.find(this);
    if (found == gListeners.end())
        return std::nullopt;
    TListener& listener = *found->second;
    if (listener.Pipe == INVALID_HANDLE_VALUE ||
        WaitForSingleObject(listener.Event, 0) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD ignored = 0;
    std::optional<std::string> message;
    if (GetOverlappedResult(listener.Pipe, &listener.Connect, &ignored, FALSE) ||
        GetLastError() == ERROR_PIPE_CONNECTED) {
        ULONG client = 0;
        std::string line;
        // Only this user can open the pipe; the check of the caller's user is a second lock.
        if (GetNamedPipeClientProcessId(listener.Pipe, &client) &&
            UserOfProcess(client) == listener.User &&
            ReadLine(listener.Pipe, line, kMaxWinCall, kCallTimeoutMs)) {
            WriteAll(listener.Pipe, "ok\n", kCallTimeoutMs);
            FlushFileBuffers(listener.Pipe);
            message = std::move(line);
        }
    }
    // The next caller gets a fresh instance of the pipe.
    DisconnectNamedPipe(listener.Pipe);
    CloseHandle(listener.Pipe);
    listener.Pipe = INVALID_HANDLE_VALUE;
    ResetEvent(listener.Event);
    if (!StartListening(listener, false, FLastError))
        std::fprintf(stderr, "murmel: %s\n", FLastError.c_str());
    return message;
}

bool TInstanceLock::Call(std::string_view name, std::string_view message, std::string& error,
                         int timeoutMs) {
    const std::wstring path = Wide(CallPathFor(name));
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD code = GetLastError();
        const ULONGLONG now = GetTickCount64();
        // Busy: the holder answers another caller, or sets up its next instance.
        if ((code != ERROR_PIPE_BUSY && code != ERROR_FILE_NOT_FOUND) || now >= deadline) {
            error = "cannot open " + CallPathFor(name) + ": " + SystemMessage(code);
            return false;
        }
        if (code == ERROR_PIPE_BUSY)
            WaitNamedPipeW(path.c_str(),
                           static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)));
        else
            Sleep(20);
    }
    ULONG server = 0;
    bool answered = false;
    if (!GetNamedPipeServerProcessId(pipe, &server) || UserOfProcess(server) != ThisUser()) {
        error = "the call pipe is not this user's";
    } else {
        // The holder may come to the foreground, which Windows grants only to a process the
        // user's own last input went to, or one it lets.
        AllowSetForegroundWindow(server);
        std::string line;
        const DWORD left =
            static_cast<DWORD>(deadline > GetTickCount64() ? deadline - GetTickCount64() : 1);
        if (!WriteAll(pipe, std::string(message) + "\n", left))
            error = "the call was not taken";
        else if (!ReadLine(pipe, line, kMaxCallLength, left) || line != "ok")
            error = "no answer came";
        else
            answered = true;
    }
    CloseHandle(pipe);
    return answered;
}

} // namespace murmel
