// The INI file on disk: real files in a temporary folder, including the ones that cannot be read
// or written.
#include "platform/IniFile.h"
#include "tests/platform/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murmel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

// Every name in the folder: a write must leave no temporary file behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IniFile, MissingFileReadsDefaultsAndTheFirstWriteCreatesIt) {
    TTempDir dir;
    TIniFile ini(dir.File("view.INI"));
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", 42), 42);
    EXPECT_EQ(ini.ReadString("FORM", "NormPos", "none"), "none");
    EXPECT_FALSE(ini.ValueExists("FORM", "ShowCmd"));
    EXPECT_TRUE(Names(dir.Path()).empty());

    ASSERT_TRUE(ini.WriteInteger("FORM", "ShowCmd", 3)) << ini.LastError();
    ASSERT_TRUE(ini.WriteString("FORM", "NormPos", "1,2,3,4")) << ini.LastError();
    EXPECT_EQ(ini.LastError(), "");
    EXPECT_EQ(ReadBytes(dir.File("view.INI")), "[FORM]\nShowCmd=3\nNormPos=1,2,3,4\n");
    // A second object on the same file sees the writes at once.
    TIniFile other(dir.File("view.INI"));
    EXPECT_EQ(other.ReadInteger("FORM", "ShowCmd", 0), 3);
    EXPECT_EQ(other.ReadString("form", "normpos", ""), "1,2,3,4");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"view.INI"});
}

TEST(IniFile, WriteKeepsTheRestOfTheFileAndItsPermissions) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    WriteBytes(path, "; mine\r\n[Other]\r\nA=1\r\n[FORM]\r\nFlags=0\r\n\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString("FORM", "Flags", "2")) << ini.LastError();
    ASSERT_TRUE(ini.WriteString("FORM", "Visible", "0")) << ini.LastError();
    EXPECT_EQ(ReadBytes(path),
              "; mine\r\n[Other]\r\nA=1\r\n[FORM]\r\nFlags=2\r\nVisible=0\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, SymbolicLinkIsWrittenThrough) {
    TTempDir dir;
    WriteBytes(dir.File("real.INI"), "[FORM]\nFlags=0\n");
    fs::create_symlink(dir.File("real.INI"), dir.File("link.INI"));
    TIniFile ini(dir.File("link.INI"));
    ASSERT_TRUE(ini.WriteString("FORM", "Flags", "1")) << ini.LastError();
    EXPECT_TRUE(fs::is_symlink(dir.File("link.INI")));
    EXPECT_EQ(ReadBytes(dir.File("real.INI")), "[FORM]\nFlags=1\n");
}

// A linked shell profile is neither written through nor broken: only a file that reads as an INI
// file is.
TEST(IniFile, SymbolicLinkToAShellProfileIsNotWrittenThrough) {
    TTempDir dir;
    WriteBytes(dir.File("profile"), "export SECRET=1\n");
    fs::create_symlink(dir.File("profile"), dir.File("link.INI"));
    TIniFile ini(dir.File("link.INI"));
    EXPECT_FALSE(ini.WriteString("FORM", "Flags", "1"));
    EXPECT_NE(ini.LastError().find("no INI file"), std::string::npos) << ini.LastError();
    EXPECT_EQ(ReadBytes(dir.File("profile")), "export SECRET=1\n");
    EXPECT_TRUE(fs::is_symlink(dir.File("link.INI")));
}

// A file that is also known under another name (a hard link): written only when it reads as an
// INI file of the user's own, as a symbolic link is followed only to such a file.
struct THardLinked {
    const char* Name;
    const char* Bytes; // the file's bytes before the write
    bool Written;
};

void PrintTo(const THardLinked& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class IniFileHardLinked : public ::testing::TestWithParam<THardLinked> {};

TEST_P(IniFileHardLinked, IsReplacedOnlyWhenItReadsAsAnIniFile) {
    TTempDir dir;
    const std::string other = dir.File("notes.txt");
    const std::string path = dir.File("view.INI");
    WriteBytes(other, GetParam().Bytes);
    ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
    fs::create_hard_link(other, path);
    TIniFile ini(path);
    const bool written = ini.WriteString("FORM", "Flags", "1");
    EXPECT_EQ(written, GetParam().Written) << ini.LastError();
    // The other name keeps its bytes either way: the new file takes the place of this name.
    EXPECT_EQ(ReadBytes(other), GetParam().Bytes);
    if (written) {
        EXPECT_EQ(ReadBytes(path), std::string(GetParam().Bytes) + "[FORM]\nFlags=1\n");
        EXPECT_EQ(fs::hard_link_count(path), 1u);
    } else {
        EXPECT_NE(ini.LastError().find("hard links"), std::string::npos) << ini.LastError();
        EXPECT_EQ(fs::hard_link_count(path), 2u);
        EXPECT_EQ(ReadBytes(path), GetParam().Bytes);
    }
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"notes.txt", "view.INI"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileHardLinked,
    ::testing::Values(THardLinked{"ShellScript", "#!/bin/sh\nrm -rf \"$HOME\"\n", false},
                      THardLinked{"PrivateKey", "-----BEGIN KEY-----\nAAAA\n", false},
                      THardLinked{"Binary",
                                  "\x7f"
                                  "ELF\x02\x01\x01",
                                  false},
                      // Shell lines the lenient reading would take for keys or sections.
                      THardLinked{"ShellProfileExport", "export SECRET=1\n", false},
                      THardLinked{"ShellAlias", "# aliases\nalias ll='ls -l'\n", false},
                      THardLinked{"ShellTest", "[ -f ~/.profile ] && . ~/.profile\n", false},
                      THardLinked{"ShellTestAlone", "[ -f ~/.profile ]\n", false},
                      THardLinked{"SectionThenJunk", "[VIEW] x\nRaw=1\n", false},
                      THardLinked{"IniFile", "; mine\n[VIEW]\nRaw=1\n\n", true},
                      THardLinked{"IniFileWithBlanks", "  [VIEW]  \n\tLeft(1024x768) = 5 \n# c\n",
                                  true},
                      THardLinked{"EmptyFile", "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The new file has the old one's mode whatever the umask, and a new file 0666 less the umask.
struct TModeCase {
    const char* Name;
    mode_t Umask;
    int OldMode; // -1: no file yet
    mode_t Expected;
};

void PrintTo(const TModeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class IniFileMode : public ::testing::TestWithParam<TModeCase> {};

TEST_P(IniFileMode, NewFileHasTheModeItReplaces) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    if (GetParam().OldMode >= 0) {
        WriteBytes(path, "[FORM]\n");
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(GetParam().OldMode)), 0);
    }
    const mode_t previous = ::umask(GetParam().Umask);
    TIniFile ini(path);
    const bool written = ini.WriteString("FORM", "Flags", "0");
    ::umask(previous);
    ASSERT_TRUE(written) << ini.LastError();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileMode,
                         ::testing::Values(TModeCase{"PrivateUnderOpenUmask", 0, 0600, 0600},
                                           TModeCase{"SharedUnderClosedUmask", 077, 0644, 0644},
                                           TModeCase{"GroupReadable", 022, 0640, 0640},
                                           TModeCase{"NewFileTakesTheUmask", 027, -1, 0640}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(IniFile, EndlessLineOfSeveralMegabytesIsKeptAndSkipped) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    const std::string endless(6u << 20, 'z');
    WriteBytes(path, "[FORM]\n" + endless + "\nShowCmd=3\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", 0), 3);
    ASSERT_TRUE(ini.WriteString("FORM", "Flags", "0")) << ini.LastError();
    EXPECT_EQ(ReadBytes(path), "[FORM]\n" + endless + "\nShowCmd=3\nFlags=0\n");
}

TEST(IniFile, OversizedFileReadsAsEmptyAndIsNeverOverwritten) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    const std::string big = "[FORM]\nShowCmd=3\n" + std::string(TIniFile::kMaxFileBytes, '\n');
    WriteBytes(path, big);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", 1), 1);
    EXPECT_FALSE(ini.WriteString("FORM", "ShowCmd", "2"));
    EXPECT_NE(ini.LastError().find(path), std::string::npos) << ini.LastError();
    EXPECT_EQ(fs::file_size(path), big.size());
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"view.INI"});
}

TEST(IniFile, WriteThatWouldGrowTheFileBeyondTheLimitFails) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    const std::string nearlyFull(TIniFile::kMaxFileBytes - 4, '\n');
    WriteBytes(path, nearlyFull);
    TIniFile ini(path);
    EXPECT_FALSE(ini.WriteString("FORM", "ShowCmd", "1"));
    EXPECT_EQ(fs::file_size(path), nearlyFull.size());
}

// Places where no file can be written, for any user including root.
struct TUnwritable {
    const char* Name;
    std::string (*Prepare)(const TTempDir& dir); // returns the INI path
};

void PrintTo(const TUnwritable& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class IniFileUnwritable : public ::testing::TestWithParam<TUnwritable> {};

TEST_P(IniFileUnwritable, ReadsDefaultsAndWriteFailsWithTheReason) {
    TTempDir dir;
    const std::string path = GetParam().Prepare(dir);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", 7), 7);
    EXPECT_FALSE(ini.WriteString("FORM", "ShowCmd", "1"));
    EXPECT_EQ(ini.LastError().rfind(path + ": ", 0), 0u) << ini.LastError();
    EXPECT_GT(ini.LastError().size(), path.size() + 2);
    EXPECT_EQ(ini.ReadInteger("FORM", "ShowCmd", 7), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileUnwritable,
    ::testing::Values(
        // A folder nobody may create files in, root included.
        TUnwritable{"ProcFolder",
                    [](const TTempDir&) {
                        return "/proc/murmel-test-" + std::to_string(::getpid()) + ".INI";
                    }},
        TUnwritable{"FolderIsAFile",
                    [](const TTempDir& dir) {
                        WriteBytes(dir.File("plain"), "x");
                        return dir.File("plain") + "/view.INI";
                    }},
        TUnwritable{"FolderMissing",
                    [](const TTempDir& dir) { return dir.File("gone") + "/view.INI"; }},
        TUnwritable{"PathIsAFolder",
                    [](const TTempDir& dir) {
                        fs::create_directory(dir.File("view.INI"));
                        return dir.File("view.INI");
                    }},
        // Opening a FIFO for reading would wait for a writer: it must neither hang nor be
        // replaced by a regular file.
        TUnwritable{"PathIsAFifo",
                    [](const TTempDir& dir) {
                        if (::mkfifo(dir.File("view.INI").c_str(), 0600) != 0)
                            throw std::runtime_error("mkfifo");
                        return dir.File("view.INI");
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The checks of a read-only folder, as whoever runs them: the value reads, the write is refused
// and the file keeps its bytes.
bool ReadOnlyFolderRefusesTheWrite(const std::string& file) {
    TIniFile ini(file);
    return ini.ReadInteger("FORM", "ShowCmd", 0) == 3 && !ini.WriteString("FORM", "ShowCmd", "1") &&
           !ini.LastError().empty() && ReadBytes(file) == "[FORM]\nShowCmd=3\n";
}

TEST(IniFile, ReadOnlyFolderFailsForAnOrdinaryUser) {
    TTempDir dir;
    const std::string folder = dir.File("ro");
    const std::string file = dir.File("ro/view.INI");
    fs::create_directory(folder);
    WriteBytes(file, "[FORM]\nShowCmd=3\n");
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        EXPECT_TRUE(ReadOnlyFolderRefusesTheWrite(file));
        ::chmod(folder.c_str(), 0755);
        return;
    }
    // Root writes into any folder: the ordinary user is a child that gives up root for an
    // unprivileged user and group (65534), who owns the folder and the file.
    constexpr uid_t kPlainUser = 65534;
    constexpr gid_t kPlainGroup = 65534;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), kPlainUser, kPlainGroup), 0);
    ASSERT_EQ(::chown(file.c_str(), kPlainUser, kPlainGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kPlainGroup) == 0 &&
                             ::setuid(kPlainUser) == 0 && ::geteuid() == kPlainUser;
        ::_exit(!dropped ? 2 : ReadOnlyFolderRefusesTheWrite(file) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become the plain user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write into the read-only folder was not refused";
}

TEST(IniFile, RefusedValueLeavesTheFileAlone) {
    TTempDir dir;
    const std::string path = dir.File("view.INI");
    WriteBytes(path, "[FORM]\nFlags=0\n");
    TIniFile ini(path);
    EXPECT_FALSE(ini.WriteString("FORM", "Flags", "1\n[Injected]"));
    EXPECT_NE(ini.LastError().find("line break"), std::string::npos) << ini.LastError();
    EXPECT_EQ(ReadBytes(path), "[FORM]\nFlags=0\n");
    // A good write afterwards clears the error.
    EXPECT_TRUE(ini.WriteString("FORM", "Flags", "1"));
    EXPECT_EQ(ini.LastError(), "");
}

} // namespace
} // namespace murmel
