// The archive's file on Windows, under wine: a writer process ended by TerminateProcess in the
// middle of its writes, its place under %LOCALAPPDATA% in a Korean folder, and the SQLite inside,
// the Linux build's release and options. (A read-only archive: archive-readonly.sh, since wine
// run as root writes a file whose read-only attribute is set.)
#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "tests/archive/ArchiveFileQueries.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace murmel {
namespace {

using test::AddChat;
using test::CountLines;
using test::ExpectEveryCommittedLineAfterAKill;
using test::Pragma;
using test::SearchAll;
using test::TTempFolder;

constexpr char kWriterSwitch[] = "--write-until-ended";

std::wstring WideOf(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}

// The child's part: store lines into path until the parent ends the process.
int WriteUntilEnded(const std::string& path) {
    TArchiveWriter writer(path);
    const std::uint64_t session = writer.BeginSession("lo", false, 949);
    // Paced by whole flushes, so the queue never overflows and drops a line.
    for (std::int64_t i = 0;; ++i) {
        AddChat(writer, session, {"bob", "trade", "line " + std::to_string(i), i});
        if (i % 5000 == 4999)
            (void)writer.Flush();
    }
}

TEST(ArchiveWin, ATerminatedWriterLeavesASoundFileWithEveryCommittedLine) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" " + WideOf(kWriterSwitch) + L" \"" + WideOf(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child))
        << GetLastError();
    std::int64_t seen = 0;
    const bool committed = test::WaitFor(
        [&] {
            seen = CountLines(path);
            return seen >= 30'000;
        },
        std::chrono::seconds(60));
    // Windows' kill -9: the process ends at once, without its destructors or a last commit.
    TerminateProcess(child.hProcess, 9);
    const DWORD waited = WaitForSingleObject(child.hProcess, 30'000);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    ASSERT_TRUE(committed) << seen;
    EXPECT_EQ(code, 9u);

    ExpectEveryCommittedLineAfterAKill(path, seen);
}

TEST(ArchiveWin, TheArchiveLivesInLocalAppDataAndItsFoldersAreMade) {
    TTempFolder folder;
    const std::string base = folder.Path() + "\\사용자 데이터";
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", WideOf(base).c_str()));
    const std::string path = DefaultArchivePath();
    EXPECT_EQ(path, base + "\\murmel-view\\archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        AddChat(writer, session, {"앨리스", "일반", "여기", 1});
        writer.EndSession(session, false);
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Status().Problem, TArchiveProblem::None) << writer.Status().Text();
    }
    const DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(CountLines(path), 1);

    // Without the variable, the shell's own folder of that name.
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
    const std::string fallback = DefaultArchivePath();
    const std::string tail = "\\murmel-view\\archive.sqlite";
    ASSERT_GT(fallback.size(), tail.size());
    EXPECT_EQ(fallback.substr(fallback.size() - tail.size()), tail);
    EXPECT_EQ(fallback[1], ':') << fallback;
}

std::set<std::string> Words(const std::string& text, char separator) {
    std::set<std::string> words;
    std::stringstream in(text);
    for (std::string word; std::getline(in, word, separator);)
        if (!word.empty())
            words.insert(word);
    return words;
}

TEST(ArchiveWin, SqliteIsTheLinuxBuildsReleaseWithItsOptions) {
    EXPECT_STREQ(sqlite3_sourceid(), MURMEL_LINUX_SQLITE_SOURCE_ID);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::set<std::string> options;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA compile_options", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW)
        options.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    // What only the platform or its compiler decides.
    const auto platformOnly = [](const std::string& option) {
        return option.rfind("COMPILER=", 0) == 0 || option.rfind("MUTEX_", 0) == 0 ||
               option == "HAVE_ISNAN" || option == "ENABLE_LOAD_EXTENSION" ||
               option == "OMIT_LOAD_EXTENSION" || option.rfind("OS_", 0) == 0 ||
               option == "WIN32_MALLOC";
    };
    std::set<std::string> linux = Words(MURMEL_LINUX_SQLITE_OPTIONS, ',');
    std::erase_if(options, platformOnly);
    std::erase_if(linux, platformOnly);
    std::vector<std::string> onlyWindows, onlyLinux;
    std::set_difference(options.begin(), options.end(), linux.begin(), linux.end(),
                        std::back_inserter(onlyWindows));
    std::set_difference(linux.begin(), linux.end(), options.begin(), options.end(),
                        std::back_inserter(onlyLinux));
    EXPECT_TRUE(onlyWindows.empty()) << "only here: " << testing::PrintToString(onlyWindows);
    EXPECT_TRUE(onlyLinux.empty()) << "only on Linux: " << testing::PrintToString(onlyLinux);
    EXPECT_TRUE(options.count("ENABLE_FTS5") && options.count("THREADSAFE=1"));
    // The tokenizer the archive's index is made with.
    EXPECT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace
} // namespace murmel

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == murmel::kWriterSwitch)
        return murmel::WriteUntilEnded(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
