// The INI file over the Windows file API, under wine: written whole and read back, other keys and
// bytes kept, nothing left beside it, and the files it must leave alone left alone with a reason.
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace murmel {
namespace {

std::wstring WideOf(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}

std::string Utf8Of(const std::wstring& wide) {
    std::string text(wide.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

class IniFileWindows : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // A Korean folder name: the path is UTF-8 inside and UTF-16 at the calls.
        FDir = std::wstring(temp) + L"murmel-ini-\uBB34\uB974\uBA5C-" +
               std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(FDir.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((FDir + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = FDir + L"\\" + name;
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    RemoveDirectoryW(path.c_str());
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(FDir.c_str());
    }
    std::string Path(const wchar_t* name) const { return Utf8Of(FDir + L"\\" + name); }
    int FileCount() const {
        int count = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((FDir + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0;
        do {
            const std::wstring name = found.cFileName;
            count += name != L"." && name != L"..";
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return count;
    }
    static std::string Read(const std::string& path) {
        std::string bytes;
        if (std::FILE* in = _wfopen(WideOf(path).c_str(), L"rb")) {
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
                bytes.append(chunk, n);
            std::fclose(in);
        }
        return bytes;
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::FILE* out = _wfopen(WideOf(path).c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        ASSERT_EQ(std::fclose(out), 0);
    }

    std::wstring FDir;
};

TEST_F(IniFileWindows, WritesReadsBackAndKeepsTheRest) {
    const std::string path = Path(L"murmel-view.INI");
    Write(path, "; placement\r\n[FORM]\r\nLeft=10\r\n[OTHER]\r\nx=1\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.WriteProblem(), "");
    ASSERT_TRUE(ini.WriteInteger("FORM", "Left", 20)) << ini.LastError();
    ASSERT_TRUE(ini.WriteString("VIEW", "Adapter", "\uC5B4\uB311\uD130")) << ini.LastError();
    EXPECT_EQ(ini.ReadInteger("FORM", "Left", 0), 20);
    EXPECT_EQ(ini.ReadString("VIEW", "Adapter", ""), "\uC5B4\uB311\uD130");
    EXPECT_EQ(Read(path), "; placement\r\n[FORM]\r\nLeft=20\r\n[OTHER]\r\nx=1\r\n[VIEW]\r\n"
                          "Adapter=\uC5B4\uB311\uD130\r\n");
    EXPECT_EQ(FileCount(), 1) << "the new file's temporary name is left behind";
}

TEST_F(IniFileWindows, ANewFileIsMadeAndAMissingOneReadsEmpty) {
    const std::string path = Path(L"new.INI");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("FORM", "Left", "none"), "none");
    ASSERT_TRUE(ini.WriteInteger("FORM", "Left", 5)) << ini.LastError();
    EXPECT_EQ(Read(path), "[FORM]\nLeft=5\n");
}

TEST_F(IniFileWindows, AReadOnlyFileIsLeftAlone) {
    const std::string path = Path(L"ro.INI");
    Write(path, "[FORM]\nLeft=1\n");
    ASSERT_TRUE(SetFileAttributesW(WideOf(path).c_str(), FILE_ATTRIBUTE_READONLY));
    TIniFile ini(path);
    EXPECT_NE(ini.WriteProblem(), "");
    EXPECT_FALSE(ini.WriteInteger("FORM", "Left", 2));
    EXPECT_NE(ini.LastError().find("read-only"), std::string::npos) << ini.LastError();
    EXPECT_EQ(ini.ReadInteger("FORM", "Left", 0), 1);
}

TEST_F(IniFileWindows, AFolderUnderTheNameIsNoFile) {
    const std::string path = Path(L"folder.INI");
    ASSERT_TRUE(CreateDirectoryW(WideOf(path).c_str(), nullptr));
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("FORM", "Left", "none"), "none");
    EXPECT_FALSE(ini.WriteInteger("FORM", "Left", 2));
    EXPECT_NE(ini.LastError().find("not a regular file"), std::string::npos) << ini.LastError();
}

TEST_F(IniFileWindows, AMissingFolderIsNotWritable) {
    const std::string path = Path(L"missing\\x.INI");
    TIniFile ini(path);
    EXPECT_EQ(ini.WriteProblem(), "folder not writable (No such file or directory)");
    EXPECT_FALSE(ini.WriteInteger("FORM", "Left", 2));
}

TEST_F(IniFileWindows, AnOversizedFileIsNeitherReadNorRewritten) {
    const std::string path = Path(L"big.INI");
    std::string bytes = "[FORM]\nLeft=1\n";
    bytes.resize(TIniFile::kMaxFileBytes + 1, ';');
    Write(path, bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("FORM", "Left", 7), 7);
    EXPECT_FALSE(ini.WriteInteger("FORM", "Left", 2));
    EXPECT_NE(ini.LastError().find("larger than"), std::string::npos) << ini.LastError();
    EXPECT_EQ(Read(path).size(), bytes.size());
}

TEST_F(IniFileWindows, AFileOfSeveralNamesIsWrittenOnlyWhenItIsAnIniFile) {
    const std::string other = Path(L"notes.txt");
    const std::string linked = Path(L"linked.INI");
    Write(other, "my own notes, not settings\n");
    ASSERT_TRUE(CreateHardLinkW(WideOf(linked).c_str(), WideOf(other).c_str(), nullptr))
        << GetLastError();
    TIniFile ini(linked);
    EXPECT_FALSE(ini.WriteInteger("FORM", "Left", 2));
    EXPECT_EQ(Read(other), "my own notes, not settings\n");
}

} // namespace
} // namespace murmel
