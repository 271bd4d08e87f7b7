#pragma once
// Questions asked of an archive file straight through SQLite, beside the archive's own
// connection: how many lines it holds, a pragma's or a query's first value; and what a file
// must hold after its writer was killed.
#include "tests/archive/ArchiveTestSupport.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace murmel::test {

// The number of stored lines; -1 when the file cannot be read.
inline std::int64_t CountLines(const std::string& path) {
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM lines", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The first column of the first row of sql; empty when there is none.
inline std::string Pragma(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// After a writer that stored lines with times 0, 1, 2, ... was killed, having committed at least
// seen of them: the file is sound and opens without a problem, nothing committed is missing, what
// is there has no gap (whole batches only), and the index agrees with the lines.
inline void ExpectEveryCommittedLineAfterAKill(const std::string& path, std::int64_t seen) {
    EXPECT_EQ(Pragma(path, "PRAGMA integrity_check"), "ok");
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, true)) << db.LastError();
    EXPECT_EQ(db.Problem(), TArchiveProblem::None);
    TSearchPage page;
    page.NewestFirst = false;
    page.Limit = 10'000'000;
    const auto lines = db.Search(TLineFilter(), page);
    ASSERT_TRUE(lines);
    ASSERT_GE(static_cast<std::int64_t>(lines->size()), seen);
    for (std::size_t i = 0; i < lines->size(); ++i)
        if ((*lines)[i].TimeUs != static_cast<std::int64_t>(i)) {
            ADD_FAILURE() << "line " << i << " holds " << (*lines)[i].TimeUs;
            break;
        }
    EXPECT_EQ(SearchAll(db, "\"line " + std::to_string(lines->size() - 1) + "\"").size(), 1u);
}

} // namespace murmel::test
