#pragma once
// The scratch folder of a fuzz target that needs real files: one per process, removed at exit.
// It lies under TMPDIR when set (scripts/fuzz.sh points that into its own scratch folder), else
// in memory-backed /dev/shm where there is one, else in the temporary folder.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace murmel::fuzz {

inline std::string& ScratchDir() {
    static std::string dir;
    return dir;
}

inline void RemoveScratch() {
    std::error_code ignored;
    if (!ScratchDir().empty())
        std::filesystem::remove_all(ScratchDir(), ignored);
}

inline std::filesystem::path ScratchBase() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    if (std::filesystem::is_directory("/dev/shm"))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// Makes the folder ("murmel-<name>-XXXXXX") once and returns it; aborts when it cannot.
inline const std::string& MakeScratchDir(const char* name) {
    if (ScratchDir().empty()) {
        std::string pattern =
            (ScratchBase() / (std::string("murmel-") + name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        ScratchDir() = pattern;
        std::atexit(RemoveScratch);
    }
    return ScratchDir();
}

} // namespace murmel::fuzz
