// console-ctrl.exe: runs a program in this process's console and, once a trigger file appears,
// sends the console's processes Ctrl+C (GenerateConsoleCtrlEvent), as a user's Ctrl+C in the
// console does. Exits with the program's exit status, or 90 + a reason when something failed on
// the way. Under wine a console exists when the standard input is a terminal.
//   console-ctrl.exe TRIGGER-FILE PROGRAM.exe ARGS...
// The program's standard streams are this process's. Every wait has a deadline.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD kTriggerWaitMs = 120000;
constexpr DWORD kEndWaitMs = 30000;

// A command line that CommandLineToArgvW reads back as the same words.
std::wstring Quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

int Fail(int status, const char* what) {
    std::fprintf(stderr, "console-ctrl: %s (error %lu)\n", what, GetLastError());
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return Fail(90, "usage: console-ctrl.exe TRIGGER PROGRAM ARGS...");
    if (GetConsoleWindow() == nullptr && GetConsoleProcessList(nullptr, 0) == 0)
        return Fail(91, "no console to send the event in");
    std::wstring command;
    for (int i = 2; i < argc; ++i)
        command += (i > 2 ? L" " : L"") + Quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return Fail(92, "cannot start the program");
    // The event reaches every process of the console: this one ignores it (the program, started
    // before, does not inherit that).
    SetConsoleCtrlHandler(nullptr, TRUE);
    const DWORD started = GetTickCount();
    while (GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            return Fail(93, "the program ended before the trigger");
        if (GetTickCount() - started > kTriggerWaitMs) {
            TerminateProcess(process.hProcess, 1);
            return Fail(94, "no trigger file in time");
        }
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        TerminateProcess(process.hProcess, 1);
        return Fail(95, "cannot send the event");
    }
    if (WaitForSingleObject(process.hProcess, kEndWaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return Fail(96, "the program did not end after the event");
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
