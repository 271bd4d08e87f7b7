// The packet-capture library on Windows: the driver's wpcap.dll, loaded only from the driver's own
// folder under the system folder (System32\Npcap) or from the system folder itself, never from
// the program's folder, the current folder or PATH, where anyone who can write a file could plant
// one. Its own dependencies are looked up beside it and in the system folder only. File names go
// to it as UTF-8 (pcap_init), as everywhere in this program. MURMEL_PCAP_LIBRARY is not read.
#include "capture/PacketDriverLoad.h"

#include <windows.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

std::string Utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(),
                            length, nullptr, nullptr);
    return text;
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

} // namespace

bool LoadPacketDriver() {
    return driver::LoadOnce([](std::string& loaded) -> std::unique_ptr<TPcapEntryPoints> {
        const std::wstring system = SystemFolder();
        if (system.empty())
            return nullptr;
        // The process's own later loads leave out the current folder and PATH as well.
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        const std::vector<std::wstring> candidates = {system + L"\\Npcap\\wpcap.dll",
                                                      system + L"\\wpcap.dll"};
        for (const std::wstring& path : candidates) {
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
                continue;
            // A full path: the file itself; its dependencies beside it and in the system folder.
            HMODULE library =
                LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (library == nullptr)
                continue;
            using TInit = int (*)(unsigned int, char*);
            if (auto init = reinterpret_cast<TInit>(
                    reinterpret_cast<void*>(GetProcAddress(library, "pcap_init")))) {
                char errbuf[PCAP_ERRBUF_SIZE] = {};
                init(PCAP_CHAR_ENC_UTF_8, errbuf);
            }
            loaded = Utf8Of(path);
            return driver::BindAll([library](const char* symbol) {
                return reinterpret_cast<void*>(GetProcAddress(library, symbol));
            });
        }
        return nullptr;
    });
}

} // namespace murmel
