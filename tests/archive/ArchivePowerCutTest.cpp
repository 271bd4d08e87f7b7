// A power cut in the middle of the archive's writes, through an SQLite VFS of the test's own that
// wraps the default one: every write since a file's last xSync stays in memory (what a disk's
// cache holds), and at the cut a random subset of them reaches the file, the rest is lost, and
// the process ends at once. The archive runs as it always does (its own Open sets the journal
// mode and the synchronous level), in a forked child; the parent then opens what was left on
// "disk": the file must be sound and hold every batch whose commit had returned (and every batch
// committed before the write-ahead log's last sync), each batch whole or not at all.
#include "tests/archive/ArchiveTestSupport.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace murmel {
namespace {

using test::TTempFolder;

// --- The VFS ---

struct TCutFile {
    sqlite3_file Base;
    sqlite3_file* Real = nullptr;
    bool Tracked = false; // the database or its log; other files pass straight through
    bool Log = false;
    struct TWrite {
        sqlite3_int64 Offset;
        std::string Bytes;
    };
    std::vector<TWrite> Pending; // since the last sync, in order
};

struct TPowerCut {
    sqlite3_vfs Vfs{};
    sqlite3_vfs* Real = nullptr;
    long WritesBeforeCut = 0; // the cut comes instead of this write (counted from 1)
    std::mt19937_64 Random;
    std::vector<TCutFile*> Open;
    int ReportFd = -1;          // the log's syncs are told here
    int CommitFd = -1;          // each commit that returned is told here
    std::int64_t Committed = 0; // batches committed so far, set by the writing loop
};

TPowerCut gCut;

sqlite3_io_methods gMethods{};

// The cut: of each file's unsynced writes a random subset lands, in the order written, and the
// process ends without closing anything.
[[noreturn]] void CutThePower() {
    for (TCutFile* file : gCut.Open)
        for (const TCutFile::TWrite& write : file->Pending)
            if (gCut.Random() % 2 == 0)
                file->Real->pMethods->xWrite(file->Real, write.Bytes.data(),
                                             static_cast<int>(write.Bytes.size()), write.Offset);
    ::_exit(0);
}

sqlite3_int64 RealSize(TCutFile* file) {
    sqlite3_int64 size = 0;
    file->Real->pMethods->xFileSize(file->Real, &size);
    return size;
}

int CutClose(sqlite3_file* base) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    // A file closed before the cut: what it wrote is on its way to the disk as if synced.
    for (const TCutFile::TWrite& write : file->Pending)
        file->Real->pMethods->xWrite(file->Real, write.Bytes.data(),
                                     static_cast<int>(write.Bytes.size()), write.Offset);
    gCut.Open.erase(std::remove(gCut.Open.begin(), gCut.Open.end(), file), gCut.Open.end());
    const int code = file->Real->pMethods->xClose(file->Real);
    sqlite3_free(file->Real);
    file->~TCutFile();
    return code;
}

int CutRead(sqlite3_file* base, void* buffer, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    int code = file->Real->pMethods->xRead(file->Real, buffer, amount, offset);
    if (code != SQLITE_OK && code != SQLITE_IOERR_SHORT_READ)
        return code;
    // The file as the program sees it: what is on disk under the writes still in the cache.
    sqlite3_int64 covered = std::min(RealSize(file), offset + amount);
    const sqlite3_int64 end = offset + amount;
    for (const TCutFile::TWrite& write : file->Pending) {
        const sqlite3_int64 from = std::max(offset, write.Offset);
        const sqlite3_int64 to =
            std::min(end, write.Offset + static_cast<sqlite3_int64>(write.Bytes.size()));
        if (from < to)
            std::memcpy(static_cast<char*>(buffer) + (from - offset),
                        write.Bytes.data() + (from - write.Offset), to - from);
        covered = std::max(covered, std::min(end, to));
    }
    return covered >= end ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}

int CutWrite(sqlite3_file* base, const void* data, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    if (!file->Tracked)
        return file->Real->pMethods->xWrite(file->Real, data, amount, offset);
    if (--gCut.WritesBeforeCut == 0)
        CutThePower();
    file->Pending.push_back({offset, std::string(static_cast<const char*>(data), amount)});
    return SQLITE_OK;
}

int CutTruncate(sqlite3_file* base, sqlite3_int64 size) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    // Taken as done at once; the writes beyond the new end are gone with it.
    for (TCutFile::TWrite& write : file->Pending)
        if (write.Offset + static_cast<sqlite3_int64>(write.Bytes.size()) > size)
            write.Bytes.resize(write.Offset >= size ? 0 : size - write.Offset);
    return file->Real->pMethods->xTruncate(file->Real, size);
}

int CutSync(sqlite3_file* base, int flags) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    for (const TCutFile::TWrite& write : file->Pending) {
        const int code = file->Real->pMethods->xWrite(
            file->Real, write.Bytes.data(), static_cast<int>(write.Bytes.size()), write.Offset);
        if (code != SQLITE_OK)
            return code;
    }
    file->Pending.clear();
    const int code = file->Real->pMethods->xSync(file->Real, flags);
    if (code == SQLITE_OK && file->Log && gCut.ReportFd >= 0) {
        // Every batch committed before this sync is on the disk now.
        const std::int64_t committed = gCut.Committed;
        (void)!::write(gCut.ReportFd, &committed, sizeof committed);
    }
    return code;
}

int CutFileSize(sqlite3_file* base, sqlite3_int64* size) {
    auto* file = reinterpret_cast<TCutFile*>(base);
    const int code = file->Real->pMethods->xFileSize(file->Real, size);
    for (const TCutFile::TWrite& write : file->Pending)
        *size = std::max(*size, write.Offset + static_cast<sqlite3_int64>(write.Bytes.size()));
    return code;
}

#define MURMEL_PASS(name, signature, call)                                                         \
    int Cut##name signature {                                                                      \
        sqlite3_file* real = reinterpret_cast<TCutFile*>(base)->Real;                              \
        return real->pMethods->x##name call;                                                       \
    }
MURMEL_PASS(Lock, (sqlite3_file * base, int level), (real, level))
MURMEL_PASS(Unlock, (sqlite3_file * base, int level), (real, level))
MURMEL_PASS(CheckReservedLock, (sqlite3_file * base, int* out), (real, out))
MURMEL_PASS(FileControl, (sqlite3_file * base, int op, void* arg), (real, op, arg))
MURMEL_PASS(SectorSize, (sqlite3_file * base), (real))
MURMEL_PASS(DeviceCharacteristics, (sqlite3_file * base), (real))
MURMEL_PASS(ShmMap, (sqlite3_file * base, int page, int size, int extend, void volatile** out),
            (real, page, size, extend, out))
MURMEL_PASS(ShmLock, (sqlite3_file * base, int offset, int n, int flags), (real, offset, n, flags))
MURMEL_PASS(ShmUnmap, (sqlite3_file * base, int remove), (real, remove))
#undef MURMEL_PASS

void CutShmBarrier(sqlite3_file* base) {
    sqlite3_file* real = reinterpret_cast<TCutFile*>(base)->Real;
    real->pMethods->xShmBarrier(real);
}

// No memory map: every read goes through CutRead and sees the cached writes.
int CutFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}

int CutUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

int CutOpen(sqlite3_vfs*, const char* name, sqlite3_file* base, int flags, int* outFlags) {
    auto* file = new (base) TCutFile;
    file->Real = static_cast<sqlite3_file*>(sqlite3_malloc(gCut.Real->szOsFile));
    std::memset(file->Real, 0, gCut.Real->szOsFile);
    const int code = gCut.Real->xOpen(gCut.Real, name, file->Real, flags, outFlags);
    if (code != SQLITE_OK) {
        sqlite3_free(file->Real);
        file->~TCutFile();
        base->pMethods = nullptr;
        return code;
    }
    file->Tracked = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
    file->Log = (flags & SQLITE_OPEN_WAL) != 0;
    base->pMethods = &gMethods;
    gCut.Open.push_back(file);
    return SQLITE_OK;
}

#define MURMEL_VFS_PASS(name, signature, call)                                                     \
    int CutVfs##name signature {                                                                   \
        return gCut.Real->x##name call;                                                            \
    }
MURMEL_VFS_PASS(Delete, (sqlite3_vfs*, const char* name, int sync), (gCut.Real, name, sync))
MURMEL_VFS_PASS(Access, (sqlite3_vfs*, const char* name, int flags, int* out),
                (gCut.Real, name, flags, out))
MURMEL_VFS_PASS(FullPathname, (sqlite3_vfs*, const char* name, int size, char* out),
                (gCut.Real, name, size, out))
MURMEL_VFS_PASS(Randomness, (sqlite3_vfs*, int size, char* out), (gCut.Real, size, out))
MURMEL_VFS_PASS(Sleep, (sqlite3_vfs*, int us), (gCut.Real, us))
MURMEL_VFS_PASS(CurrentTime, (sqlite3_vfs*, double* out), (gCut.Real, out))
MURMEL_VFS_PASS(GetLastError, (sqlite3_vfs*, int size, char* out), (gCut.Real, size, out))
MURMEL_VFS_PASS(CurrentTimeInt64, (sqlite3_vfs*, sqlite3_int64* out), (gCut.Real, out))
#undef MURMEL_VFS_PASS

// Makes the cutting VFS the default, so the archive's own Open goes through it.
void InstallPowerCut(long writesBeforeCut, std::uint64_t seed, int reportFd, int commitFd) {
    gCut.Real = sqlite3_vfs_find(nullptr);
    gCut.WritesBeforeCut = writesBeforeCut;
    gCut.Random.seed(seed);
    gCut.ReportFd = reportFd;
    gCut.CommitFd = commitFd;
    gMethods = {3,
                CutClose,
                CutRead,
                CutWrite,
                CutTruncate,
                CutSync,
                CutFileSize,
                CutLock,
                CutUnlock,
                CutCheckReservedLock,
                CutFileControl,
                CutSectorSize,
                CutDeviceCharacteristics,
                CutShmMap,
                CutShmLock,
                CutShmBarrier,
                CutShmUnmap,
                CutFetch,
                CutUnfetch};
    sqlite3_vfs& vfs = gCut.Vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = sizeof(TCutFile);
    vfs.mxPathname = gCut.Real->mxPathname;
    vfs.zName = "murmel-power-cut";
    vfs.xOpen = CutOpen;
    vfs.xDelete = CutVfsDelete;
    vfs.xAccess = CutVfsAccess;
    vfs.xFullPathname = CutVfsFullPathname;
    vfs.xRandomness = CutVfsRandomness;
    vfs.xSleep = CutVfsSleep;
    vfs.xCurrentTime = CutVfsCurrentTime;
    vfs.xGetLastError = CutVfsGetLastError;
    vfs.xCurrentTimeInt64 = CutVfsCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

// --- The test ---

constexpr int kBatches = 90;
constexpr int kLinesPerBatch = 2000;

// Stores kBatches batches through the archive's own connection (its journal mode, its synchronous
// level), the batch's number as each line's time, until the cut. Runs in the child.
[[noreturn]] void WriteUntilTheCut(const std::string& path) {
    TArchiveDb db;
    if (!db.Open(path, true))
        ::_exit(3);
    TArchiveSession session;
    session.Source = "lo";
    if (!db.Begin())
        ::_exit(4);
    const std::int64_t id = db.AddSession(session);
    if (id == 0 || !db.Commit())
        ::_exit(4);
    const TCodePage codePage(949);
    const std::string speaker = codePage.FromUtf8("앨리스");
    const std::string channel = codePage.FromUtf8("거래");
    for (int batch = 1; batch <= kBatches; ++batch) {
        if (!db.Begin())
            ::_exit(5);
        for (int i = 0; i < kLinesPerBatch; ++i) {
            const std::string message =
                codePage.FromUtf8("배치 " + std::to_string(batch) + " 줄 " + std::to_string(i) +
                                  " 팝니다 검 방패 물약 골드 3000g 길드원 모집합니다 같이 해요 ");
            const std::string head = speaker + "(" + channel + ")";
            const std::string tail = " : " + message;
            TLineInfo info;
            info.TimeUs = batch;
            info.Kind = TLineInfo::TKind::Chat;
            info.Speaker = speaker;
            info.Channel = channel;
            info.Message = message;
            const TColor colors[] = {clBlue, clBlack};
            const std::string_view texts[] = {head, tail};
            std::string data;
            TArchiveEntry entry = TArchiveEntry::Fields(&info);
            TArchiveEntry::Pack(&info, colors, texts, data);
            entry.Data = data;
            if (!db.AddLine(id, 949, entry))
                ::_exit(6);
        }
        if (!db.Commit())
            ::_exit(7);
        gCut.Committed = batch;
        const std::int64_t committed = batch;
        (void)!::write(gCut.CommitFd, &committed, sizeof committed);
    }
    CutThePower(); // the cut came later than the writes: it takes what is still cached
}

std::string PragmaText(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    else
        text = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return text;
}

struct TCutCase {
    const char* Name;
    long WritesBeforeCut;
    bool AfterASync; // late enough that the log was synced at least once before the cut
};

class ArchivePowerCut : public testing::TestWithParam<TCutCase> {};

TEST_P(ArchivePowerCut, LeavesASoundFileWithEveryBatchSyncedBeforeIt) {
    const TCutCase& c = GetParam();
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    int report[2], commits[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(commits), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(commits[0]);
        InstallPowerCut(c.WritesBeforeCut, static_cast<std::uint64_t>(c.WritesBeforeCut), report[1],
                        commits[1]);
        WriteUntilTheCut(path);
    }
    ::close(report[1]);
    ::close(commits[1]);
    // The last number each pipe carried (both are read to their end: the child has exited once
    // they end, and 90 numbers never fill a pipe).
    auto lastTold = [](int fd) {
        std::int64_t last = 0, told = 0;
        while (::read(fd, &told, sizeof told) == static_cast<ssize_t>(sizeof told))
            last = told;
        ::close(fd);
        return last;
    };
    const std::int64_t synced = lastTold(report[0]);
    const std::int64_t committed = lastTold(commits[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child failed before the cut";
    if (c.AfterASync) {
        ASSERT_GT(synced, 0) << "no sync came before the cut: the case shows nothing";
    }

    // After the reboot: the shared-memory index is not on any disk.
    std::filesystem::remove(path + "-shm");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(PragmaText(db, "PRAGMA integrity_check"), "ok");
    // A cut before the first sync may leave the file without even its schema: nothing of it had
    // reached the disk.
    const bool schema =
        PragmaText(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'lines'") == "1";
    std::map<std::int64_t, std::int64_t> perBatch;
    if (schema) {
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO lines_fts(lines_fts) VALUES('integrity-check')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_stmt* count = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT time_us, count(*) FROM lines GROUP BY time_us", -1,
                                     &count, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(count) == SQLITE_ROW)
            perBatch[sqlite3_column_int64(count, 0)] = sqlite3_column_int64(count, 1);
        sqlite3_finalize(count);
    } else {
        EXPECT_EQ(synced, 0) << "the schema is lost though the log was synced";
    }
    sqlite3_close(db);
    // Batches 1 to some n, each whole, n at least the last one synced.
    std::int64_t expected = 1;
    for (const auto& [batch, lines] : perBatch) {
        EXPECT_EQ(batch, expected) << "a batch is missing before a later one";
        EXPECT_EQ(lines, kLinesPerBatch) << "batch " << batch << " is not whole";
        expected = batch + 1;
    }
    EXPECT_GE(static_cast<std::int64_t>(perBatch.size()), synced)
        << "a batch committed before the log's last sync is lost";
    // A commit is synced before it returns: only the batch being written at the cut may be lost.
    EXPECT_GE(static_cast<std::int64_t>(perBatch.size()), committed)
        << "a batch whose commit had returned is lost";

    // The archive opens it as it is, neither damaged nor moved aside.
    TArchiveDb archive;
    ASSERT_TRUE(archive.Open(path, true)) << archive.LastError();
    EXPECT_EQ(archive.Problem(), TArchiveProblem::None);
    std::cout << c.Name << ": " << committed << " batches committed, " << synced << " synced, "
              << perBatch.size() << " found after the cut\n";
}

// The cut at write N of the database and its log (a run makes some 37,000; the log is synced at
// every commit, the database first near write 22,100, as the first checkpoint ends): within the
// first batches, before the first checkpoint, while it copies the log into the database, after
// it, later, and after the last commit.
const TCutCase kCutCases[] = {
    {"InTheFirstBatches", 400, false},
    {"BeforeTheFirstCheckpoint", 12000, false},
    {"DuringACheckpoint", 19000, true},
    {"AfterACheckpoint", 25000, true},
    {"Later", 33000, true},
    {"AfterTheLastCommit", 10'000'000, true},
};

INSTANTIATE_TEST_SUITE_P(Cuts, ArchivePowerCut, testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace murmel
