// The archive on a disk that fills up and on one turned read-only: small tmpfs mounts in a mount
// namespace of this process's own, so nothing outlives the test (root only; skipped otherwise).
#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

namespace murmel {
namespace {

using test::AddChat;
using test::SearchAll;
using test::TTempFolder;

class ArchiveDisk : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        static const bool gPrivate = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        ASSERT_TRUE(gPrivate) << "no mount namespace: " << std::strerror(errno);
    }
    void TearDown() override {
        if (FMounted)
            ::umount2(FFolder.Path().c_str(), MNT_DETACH);
    }
    void Mount(const char* options) {
        ASSERT_EQ(::mount("tmpfs", FFolder.Path().c_str(), "tmpfs", 0, options), 0)
            << std::strerror(errno);
        FMounted = true;
    }
    void RemountReadOnly() {
        ASSERT_EQ(
            ::mount(nullptr, FFolder.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    TTempFolder FFolder;
    bool FMounted = false;
};

struct TReports {
    std::mutex Mutex;
    std::vector<TArchiveProblem> Problems;
    int Count(TArchiveProblem problem) {
        std::scoped_lock lock(Mutex);
        return static_cast<int>(std::count(Problems.begin(), Problems.end(), problem));
    }
};

TEST_F(ArchiveDisk, AFullDiskIsReportedOnceTheAddsGoOnAndTheStoredLinesStaySound) {
    Mount("size=1m");
    const std::string path = FFolder.File("archive.sqlite");
    // A filler that leaves the archive little room, removed later to free the disk.
    {
        std::ofstream filler(FFolder.File("filler"), std::ios::binary);
        filler << std::string(512 * 1024, 'f');
    }
    TReports reports;
    TArchiveWriter writer(path);
    writer.SetOnStatus([&](const TArchiveStatus& status) {
        std::scoped_lock lock(reports.Mutex);
        reports.Problems.push_back(status.Problem);
    });
    const std::uint64_t session = writer.BeginSession("lo", false, 949);
    int added = 0;
    const bool full = test::WaitFor([&] {
        for (int i = 0; i < 200; ++i, ++added)
            AddChat(
                writer, session,
                {"bob", "trade", "line " + std::to_string(added) + std::string(200, 'x'), added});
        (void)writer.Flush();
        return writer.Status().Problem == TArchiveProblem::DiskFull;
    });
    ASSERT_TRUE(full) << "never full after " << added << " lines: " << writer.Status().Text();
    const std::int64_t storedWhenFull = writer.Stored();
    EXPECT_GT(storedWhenFull, 0);
    EXPECT_GT(writer.Lost(), 0);
    // More batches fail, but the user hears it once until it changes: a batch may still fit in
    // the journal's room, and only a success between two failures tells again.
    const std::int64_t lostWhenFull = writer.Lost();
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 200; ++i, ++added)
            AddChat(writer, session, {"bob", "trade", std::string(200, 'y'), added});
        ASSERT_TRUE(writer.Flush());
    }
    EXPECT_GT(writer.Lost(), lostWhenFull + 200);
    EXPECT_GE(reports.Count(TArchiveProblem::DiskFull), 1);
    EXPECT_LE(reports.Count(TArchiveProblem::DiskFull), reports.Count(TArchiveProblem::None) + 1);
    EXPECT_NE(writer.Status().Text().find("disk is full"), std::string::npos);

    // The lines stored before are whole and found.
    {
        TArchiveDb db;
        ASSERT_TRUE(db.Open(path, false)) << db.LastError();
        EXPECT_EQ(SearchAll(db, "\"line 0x\"").size(), 1u);
        EXPECT_GE(static_cast<std::int64_t>(SearchAll(db, "").size()), storedWhenFull);
    }

    // Room again: the next lines are stored and the all-clear is told.
    ASSERT_EQ(std::remove(FFolder.File("filler").c_str()), 0);
    AddChat(writer, session, {"bob", "trade", "after the room came back", added});
    ASSERT_TRUE(test::WaitFor([&] {
        (void)writer.Flush();
        return writer.Status().Problem == TArchiveProblem::None;
    })) << writer.Status().Text();
    writer.Stop();
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false)) << db.LastError();
    EXPECT_EQ(SearchAll(db, "\"after the room came back\"").size(), 1u);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);
}

TEST_F(ArchiveDisk, AReadOnlyArchiveIsReportedAndStillSearched) {
    Mount("size=4m");
    const std::string path = FFolder.File("archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        AddChat(writer, session, {"앨리스", "일반", "안녕하세요", 1});
        writer.EndSession(session, false);
    }
    RemountReadOnly();

    TReports reports;
    TArchiveWriter writer(path);
    writer.SetOnStatus([&](const TArchiveStatus& status) {
        std::scoped_lock lock(reports.Mutex);
        reports.Problems.push_back(status.Problem);
    });
    const std::uint64_t session = writer.BeginSession("lo", false, 949);
    AddChat(writer, session, {"bob", "trade", "not stored", 2});
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(writer.Status().Problem, TArchiveProblem::Unwritable) << writer.Status().Text();
    EXPECT_EQ(writer.Stored(), 0);
    EXPECT_EQ(writer.Lost(), 1);
    EXPECT_EQ(reports.Count(TArchiveProblem::Unwritable), 1);

    // What it holds is still found.
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false)) << db.LastError();
    const auto found = SearchAll(db, "안녕하");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Utf8Speaker(), "앨리스");
}

} // namespace
} // namespace murmel
