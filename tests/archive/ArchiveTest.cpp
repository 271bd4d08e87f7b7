#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "filter/FilterKey.h"
#include "platform/TimeText.h"
#include "tests/archive/ArchiveFileQueries.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace murmel {
namespace {

using test::AddChat;
using test::AddSystem;
using test::CountLines;
using test::ExpectEveryCommittedLineAfterAKill;
using test::Pragma;
using test::SearchAll;
using test::TChat;
using test::TTempFolder;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Archive, StoresEveryLineAndReadsItBackAfterARestart) {
    TTempFolder folder;
    const std::string path = folder.File("data/murmel-view/archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        AddChat(writer, session, {"앨리스", "일반", "안녕하세요", 1'000'000, 7001});
        AddSystem(writer, session, "CHAT_JOIN trade", 2'000'000);
        // A line without an entry (a separator) keeps its segments and their colours too.
        const std::string separator = "----- lo -----";
        const TColor colors[] = {clBlue};
        const std::string_view texts[] = {separator};
        writer.Add(session, nullptr, colors, texts);
        writer.EndSession(session, false);
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Stored(), 3);
        EXPECT_EQ(writer.Status().Problem, TArchiveProblem::None);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
#ifndef _WIN32
    // (On Windows the user's own profile folder is the access control, not the file's mode.)
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");

    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false)) << db.LastError();
    EXPECT_EQ(db.SchemaVersion(), kArchiveSchemaVersion);
    TSearchPage page;
    page.NewestFirst = false;
    const auto lines = db.Search(TLineFilter(), page);
    ASSERT_TRUE(lines) << db.LastError();
    ASSERT_EQ(lines->size(), 3u);
    const TArchivedLine& chat = (*lines)[0];
    EXPECT_EQ(chat.Kind, TLineInfo::TKind::Chat);
    EXPECT_TRUE(chat.HasInfo);
    EXPECT_EQ(chat.TimeUs, 1'000'000);
    EXPECT_EQ(chat.Port, 7001);
    EXPECT_EQ(chat.Utf8Speaker(), "앨리스");
    EXPECT_EQ(chat.Utf8Channel(), "일반");
    EXPECT_EQ(chat.Message, TCodePage(949).FromUtf8("안녕하세요"));
    EXPECT_EQ(chat.Utf8Text(), "앨리스(일반) : 안녕하세요");
    EXPECT_EQ(chat.Colors, (std::vector<TColor>{clBlue, clBlack}));
    EXPECT_EQ((*lines)[1].Kind, TLineInfo::TKind::System);
    EXPECT_EQ((*lines)[1].Utf8Text(), "CHAT_JOIN trade");
    EXPECT_FALSE((*lines)[2].HasInfo);
    EXPECT_EQ((*lines)[2].Colors, std::vector<TColor>{clBlue});
    EXPECT_EQ((*lines)[2].Utf8Text(), "----- lo -----");

    const auto sessions = db.Sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].Source, "lo");
    EXPECT_EQ((*sessions)[0].Lines, 3);
    EXPECT_NE((*sessions)[0].EndedUs, 0);

    // A second run adds a session of its own to the same file.
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("eth0", false, 949);
        AddChat(writer, session, {"bob", "trade", "again", 3'000'000});
        writer.EndSession(session, false);
    }
    const auto after = db.Sessions();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ((*after)[1].Lines, 1);
    EXPECT_EQ(db.LastSessionId(), (*after)[1].Id);
}

TEST(Archive, CommitsByItselfWithinASecondAndKeepsEveryLineOfABurst) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    TArchiveWriter writer(path);
    const std::uint64_t session = writer.BeginSession("lo", false, 949);
    // More than one batch, added from another thread.
    constexpr int kLines = 50'000;
    std::thread adder([&] {
        for (int i = 0; i < kLines; ++i)
            AddChat(writer, session, {"bob", "trade", "line " + std::to_string(i), i});
    });
    adder.join();
    // No Flush: the writer commits on its own.
    EXPECT_TRUE(test::WaitFor([&] { return CountLines(path) == kLines; }))
        << CountLines(path) << " lines committed";
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    const auto last = SearchAll(db, "\"line 49999\"");
    ASSERT_EQ(last.size(), 1u);
    // Ids follow the order of the adds.
    TSearchPage page;
    page.NewestFirst = false;
    page.Limit = kLines;
    const auto lines = db.Search(TLineFilter(), page);
    ASSERT_TRUE(lines);
    for (int i = 0; i < kLines; ++i)
        if ((*lines)[i].TimeUs != i) {
            ADD_FAILURE() << "line " << i << " has the time of " << (*lines)[i].TimeUs;
            break;
        }
}

// --- Search ---

// 2027-01-04 12:00 KST, as microseconds; the lines' times count from it.
constexpr std::int64_t kNowUs = 1799031600LL * 1'000'000;
constexpr std::int64_t kHourUs = 3'600'000'000LL;

struct TStoredLine {
    bool Chat;
    TChat Line; // for a system line, Message is its text
};

const std::vector<TStoredLine>& SearchFixture() {
    static const std::vector<TStoredLine> lines = {
        {true, {"Bob", "trade", "selling 3 swords", kNowUs - 16 * kHourUs}}, // 0 yesterday
        {true, {"bobby", "trade", "buying swords", kNowUs - 3 * kHourUs}},   // 1 today 09:00
        {true, {"앨리스", "일반", "안녕하세요 Bob", kNowUs - 2 * kHourUs}},  // 2 10:00
        {true, {"철수", "일반", "안녕 친구", kNowUs - kHourUs / 2}},         // 3 11:30
        {true, {"영희", "거래", "편안", kNowUs - kHourUs / 4}},              // 4 11:45
        {false, {"", "", "CHAT_JOIN trade Bob", kNowUs - kHourUs}},          // 5 11:00
        {false, {"", "", "PING 12:30", kNowUs + 13 * kHourUs}},              // 6 tomorrow
        {true, {"Ёлка", "Рынок", "STRASSE привет", kNowUs - 96 * kHourUs}},  // 7
    };
    return lines;
}

struct TSearchCase {
    const char* Name;
    const char* Expression;
    const char* Found; // y/n per fixture line
};

class ArchiveSearch : public testing::TestWithParam<TSearchCase> {
protected:
    static void SetUpTestSuite() {
#ifndef _WIN32
        // (On Windows the zone is the system's: the test is started with TZ=KST-9, which wine
        // takes as its zone.)
        setenv("TZ", "KST-9", 1);
        tzset();
#endif
        gFolder = new TTempFolder();
        {
            TArchiveWriter writer(gFolder->File("archive.sqlite"));
            const std::uint64_t session = writer.BeginSession("lo", false, 949);
            for (const TStoredLine& line : SearchFixture()) {
                if (line.Chat)
                    AddChat(writer, session, line.Line);
                else
                    AddSystem(writer, session, line.Line.Message, line.Line.TimeUs);
            }
            writer.EndSession(session, false);
        }
        gDb = new TArchiveDb();
        ASSERT_TRUE(gDb->Open(gFolder->File("archive.sqlite"), false)) << gDb->LastError();
    }
    static void TearDownTestSuite() {
        delete gDb;
        delete gFolder;
    }
    static inline TTempFolder* gFolder = nullptr;
    static inline TArchiveDb* gDb = nullptr;
};

TEST_P(ArchiveSearch, FindsTheLinesTheExpressionMatches) {
    const TSearchCase& c = GetParam();
    const std::vector<TArchivedLine> found = SearchAll(*gDb, c.Expression, kNowUs);
    std::set<std::int64_t> ids;
    for (const TArchivedLine& line : found)
        ids.insert(line.Id);
    std::string shown;
    for (std::size_t i = 0; i < SearchFixture().size(); ++i)
        shown += ids.count(static_cast<std::int64_t>(i) + 1) ? 'y' : 'n';
    EXPECT_EQ(shown, c.Found) << "search: " << c.Expression;
    // Newest first.
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_GT(found[i - 1].Id, found[i].Id);

    // The window's filter over the same lines, read back, agrees with the SQL.
    TFilterOptions options;
    options.Time = true;
    options.NowUs = kNowUs;
    std::string error;
    const auto filter = TLineFilter::Parse(c.Expression, error, options);
    ASSERT_TRUE(filter);
    TSearchPage page;
    page.NewestFirst = false;
    const auto all = gDb->Search(TLineFilter(), page);
    ASSERT_TRUE(all);
    std::string inMemory;
    for (const TArchivedLine& line : *all) {
        const TFilterKey key =
            MakeFilterKey(line.Kind, line.Utf8Speaker(), line.Utf8Channel(), line.Utf8Text());
        TFilterSubject subject = key.Subject();
        subject.TimeUs = line.TimeUs;
        inMemory += filter->Matches(subject) ? 'y' : 'n';
    }
    EXPECT_EQ(inMemory, c.Found) << "filter: " << c.Expression;
}

const TSearchCase kSearchCases[] = {
    {"HangulOfOneCharacter", "안", "nnyyynnn"},
    {"HangulOfTwoCharacters", "안녕", "nnyynnnn"},
    {"HangulOfThreeCharacters", "안녕하", "nnynnnnn"},
    {"HangulOfFourCharacters", "녕하세요", "nnynnnnn"},
    {"AsciiTextAnywhereInTheLine", "bob", "yyynnynn"},
    {"TextIgnoresCase", "SWORDS", "yynnnnnn"},
    {"TextIgnoresCaseBeyondAscii", "ПРИВЕТ ёЛКА", "nnnnnnny"},
    {"TwoAsciiCharacters", "st", "nnnnnnny"},
    {"APhraseWithABlank", "\"3 sw\"", "ynnnnnnn"},
    {"AColonInText", "12:30", "nnnnnnyn"},
    {"Speaker", "speaker:bob", "ynnnnnnn"},
    {"TwoSpeakers", "speaker:bob or speaker:앨리스", "ynynnnnn"},
    {"Channel", "channel:일반", "nnyynnnn"},
    {"KindSystem", "kind:system", "nnnnnyyn"},
    {"NotChat", "-kind:chat", "nnnnnyyn"},
    {"TextWithoutText", "swords -selling", "nynnnnnn"},
    {"ASpeakerAndText", "speaker:bobby swords", "nynnnnnn"},
    {"ASpeakerAndANegatedLongText", "channel:일반 -안녕하세요", "nnnynnnn"},
    {"ANeverStoredSpeakerNegated", "-speaker:nobody", "yyyyyyyy"},
    {"ANeverStoredChannel", "channel:nowhere", "nnnnnnnn"},
    {"TwoLongTermsEitherWay", "안녕하세요 or swords", "yyynnnnn"},
    {"ALongTermInAGroupWithAShortOne", "(안녕하세요 or 안) kind:chat", "nnyyynnn"},
    {"AGroup", "kind:chat (swords or bob)", "yyynnnnn"},
    {"ANegatedChannelAfterAGroup", "(안녕 or ping) -channel:일반", "nnnnnnyn"},
    {"Today", "today", "nyyyyynn"},
    {"Yesterday", "yesterday", "ynnnnnnn"},
    {"AfterADateAndTime", "after:2027-01-04 10:00", "nnyyyyyn"},
    {"BeforeADate", "before:2027-01-01", "nnnnnnny"},
    {"TextToday", "bob today", "nyynnynn"},
    {"TheEmptyPhraseIsEveryLine", "\"\"", "yyyyyyyy"},
    {"NothingMatches", "nobody", "nnnnnnnn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveSearch, testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ArchiveSearchPages, PagesNewestFirstWithoutAGapOrATwiceFoundLine) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        for (int i = 0; i < 1000; ++i)
            AddChat(writer, session,
                    {i % 3 == 0 ? "bob" : "eve", "trade", "안녕하세요 " + std::to_string(i), i});
    }
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    for (const char* expression : {"안녕하", "speaker:bob", "", "speaker:bob 안녕하"}) {
        std::string error;
        const auto filter = TLineFilter::Parse(expression, error);
        ASSERT_TRUE(filter);
        TSearchPage page;
        page.Limit = 70;
        std::vector<std::int64_t> ids;
        while (true) {
            const auto lines = db.Search(*filter, page);
            ASSERT_TRUE(lines) << db.LastError();
            if (lines->empty())
                break;
            for (const TArchivedLine& line : *lines)
                ids.push_back(line.TimeUs);
            page.BeforeId = lines->back().Id;
        }
        std::vector<std::int64_t> want;
        for (int i = 999; i >= 0; --i)
            if (std::string_view(expression).find("bob") == std::string_view::npos || i % 3 == 0)
                want.push_back(i);
        EXPECT_EQ(ids, want) << expression;
    }
}

TEST(ArchiveSearchPages, ContextIsTheLinesAroundInTheirSession) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t first = writer.BeginSession("lo", false, 949);
        for (int i = 0; i < 5; ++i)
            AddChat(writer, first, {"bob", "a", "first " + std::to_string(i), i});
        writer.EndSession(first, false);
        const std::uint64_t second = writer.BeginSession("lo", false, 949);
        for (int i = 0; i < 5; ++i)
            AddChat(writer, second, {"bob", "a", "second " + std::to_string(i), 10 + i});
        writer.EndSession(second, false);
    }
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    const auto hit = SearchAll(db, "\"second 1\"");
    ASSERT_EQ(hit.size(), 1u);
    const auto context = db.Context(hit[0].Id, 3, 2);
    ASSERT_TRUE(context);
    std::vector<std::int64_t> times;
    for (const TArchivedLine& line : *context)
        times.push_back(line.TimeUs);
    // Not the first session's lines, however many were asked for before.
    EXPECT_EQ(times, (std::vector<std::int64_t>{10, 11, 12, 13}));
    const auto tail = db.SessionTail(hit[0].Session, 2);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->size(), 2u);
    EXPECT_EQ((*tail)[0].TimeUs, 13);
    EXPECT_EQ((*tail)[1].TimeUs, 14);
}

// An interrupt that comes while no statement runs (between a search's statements, or before its
// first, as a window closing can ask it) still cuts what follows short; the connection keeps
// answering with the interruption, as a cancelled search wants.
TEST(Archive, AnInterruptWhileNoStatementRunsCutsTheNextSearchShort) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        for (int i = 0; i < 200; ++i)
            AddChat(writer, session, {"앨리스", "일반", "안녕하세요 " + std::to_string(i), i});
        writer.EndSession(session, false);
        ASSERT_TRUE(writer.Flush());
    }
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false)) << db.LastError();
    ASSERT_EQ(SearchAll(db, "안녕하").size(), 200u);
    db.Interrupt();
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse("안녕하", error);
    ASSERT_TRUE(filter) << error;
    TSearchPage page;
    page.Limit = 1000;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(db.Search(*filter, page)) << "a search after the interrupt ran to its end";
        EXPECT_TRUE(db.Interrupted()) << db.LastError();
    }
}

TEST(Archive, ASessionThatStoredNothingIsNotKept) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    TArchiveWriter writer(path);
    const std::uint64_t refused = writer.BeginSession("eth9", false, 949);
    writer.EndSession(refused, false);
    const std::uint64_t kept = writer.BeginSession("lo", false, 949);
    AddChat(writer, kept, {"bob", "a", "one line", 1});
    writer.EndSession(kept, false);
    ASSERT_TRUE(writer.Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    const auto sessions = db.Sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().Source, "lo");
}

// --- Files read twice ---

TEST(Archive, AFileReadTwiceIsStoredOnce) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        std::ofstream(folder.File("a.pcap"), std::ios::binary) << "frames of a capture";
        std::ofstream(folder.File("copy.pcap"), std::ios::binary) << "frames of a capture";
        std::ofstream(folder.File("other.pcap"), std::ios::binary) << "frames of another one";
    }
    const std::string print = FileFingerprint(folder.File("a.pcap"));
    ASSERT_FALSE(print.empty());
    EXPECT_EQ(FileFingerprint(folder.File("copy.pcap")), print);
    EXPECT_NE(FileFingerprint(folder.File("other.pcap")), print);
    EXPECT_EQ(FileFingerprint(folder.File("missing.pcap")), "");

    auto read = [&](const std::string& name, int lines, bool toTheEnd) {
        TArchiveWriter writer(path);
        const std::uint64_t session =
            writer.BeginSession(name, true, 949, FileFingerprint(folder.File(name)));
        for (int i = 0; i < lines; ++i)
            AddChat(writer, session, {"bob", "a", name + " " + std::to_string(i), i});
        writer.EndSession(session, toTheEnd);
        EXPECT_TRUE(writer.Flush());
        return std::pair{writer.Stored(), writer.Skipped()};
    };
    // Stopped half-way: read again, the whole file replaces the half.
    EXPECT_EQ(read("a.pcap", 2, false), std::pair(std::int64_t{2}, std::int64_t{0}));
    EXPECT_EQ(read("a.pcap", 4, true), std::pair(std::int64_t{4}, std::int64_t{0}));
    // Read to its end before: not again, under another name neither.
    EXPECT_EQ(read("a.pcap", 4, true), std::pair(std::int64_t{0}, std::int64_t{4}));
    EXPECT_EQ(read("copy.pcap", 4, true), std::pair(std::int64_t{0}, std::int64_t{4}));
    EXPECT_EQ(read("other.pcap", 3, true), std::pair(std::int64_t{3}, std::int64_t{0}));

    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    EXPECT_EQ(CountLines(path), 7);
    const auto sessions = db.Sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_EQ((*sessions)[0].Lines, 4);
    EXPECT_TRUE((*sessions)[0].Complete);
}

// --- Damage, migration, a killed writer ---

TEST(Archive, ADamagedFileIsMovedAsideAndANewOneStarted) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    const std::string garbage(8192, '\x5A');
    std::ofstream(path, std::ios::binary) << garbage;
    std::vector<TArchiveStatus> reports;
    std::mutex reportsMutex;
    {
        TArchiveWriter writer(path);
        writer.SetOnStatus([&](const TArchiveStatus& status) {
            std::scoped_lock lock(reportsMutex);
            reports.push_back(status);
        });
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        AddChat(writer, session, {"bob", "a", "kept", 1});
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Stored(), 1);
        EXPECT_EQ(writer.Lost(), 0);
    }
    std::scoped_lock lock(reportsMutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Problem, TArchiveProblem::Damaged);
    const std::string aside = reports[0].Detail;
    EXPECT_EQ(aside.rfind(path + ".damaged-", 0), 0u) << aside;
    // The damaged bytes are kept as they were, for the user to look at.
    EXPECT_EQ(ReadWhole(aside), garbage);
    EXPECT_EQ(CountLines(path), 1);
    EXPECT_NE(reports[0].Text().find("moved aside"), std::string::npos);
}

TEST(Archive, AFileOfTheFirstSchemaIsMigratedAndSearchable) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kArchiveSchemaVersion1, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO sessions(started_us, source, is_file, code_page) "
                               "VALUES (5, 'lo', 0, 949)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const TCodePage codePage(949);
        const std::string speaker = codePage.FromUtf8("앨리스");
        const std::string text = codePage.FromUtf8("앨리스(일반) : 안녕하세요");
        std::string segments;
        const TColor colors[] = {clBlack};
        const std::string_view texts[] = {text};
        EncodeSegments(colors, texts, segments);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO lines(session, time_us, port, kind, has_info, "
                                     "speaker, channel, message, segments) VALUES (1, 42, 7000, "
                                     "1, 1, ?, ?, ?, ?)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        const std::string channel = codePage.FromUtf8("일반");
        sqlite3_bind_blob(insert, 1, speaker.data(), static_cast<int>(speaker.size()), nullptr);
        sqlite3_bind_blob(insert, 2, channel.data(), static_cast<int>(channel.size()), nullptr);
        sqlite3_bind_blob(insert, 3, "", 0, nullptr);
        sqlite3_bind_blob(insert, 4, segments.data(), static_cast<int>(segments.size()), nullptr);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // Read-only, a file of the first schema is refused (it has no index to search with).
    TArchiveDb reader;
    EXPECT_FALSE(reader.Open(path, false));
    {
        TArchiveWriter writer(path);
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Status().Problem, TArchiveProblem::None) << writer.Status().Text();
    }
    ASSERT_TRUE(reader.Open(path, false)) << reader.LastError();
    EXPECT_EQ(reader.SchemaVersion(), kArchiveSchemaVersion);
    for (const char* expression : {"안녕하", "안녕", "speaker:앨리스", "channel:일반"}) {
        const auto found = SearchAll(reader, expression);
        ASSERT_EQ(found.size(), 1u) << expression;
        EXPECT_EQ(found[0].TimeUs, 42);
        EXPECT_EQ(found[0].Utf8Text(), "앨리스(일반) : 안녕하세요");
    }
}

TEST(Archive, AFileOfTheSecondSchemaIsMigratedAndSearchable) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    const TCodePage codePage(949);
    const std::string line = "앨리스(일반) : 안녕하세요";
    {
        // A version-2 file as that version wrote it: the names and the folded text beside the
        // bytes, the speaker and channel indexes and the trigram index over the lines.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        auto run = [&](const char* sql) {
            char* error = nullptr;
            const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
            EXPECT_EQ(code, SQLITE_OK) << (error ? error : "") << " in " << sql;
            sqlite3_free(error);
            return code == SQLITE_OK;
        };
        ASSERT_TRUE(run(kArchiveSchemaVersion1));
        ASSERT_TRUE(run(kArchiveSchemaVersion2Steps[0]));
        ASSERT_TRUE(run("INSERT INTO sessions(started_us, source, is_file, code_page) "
                        "VALUES (5, 'lo', 0, 949);"
                        "INSERT INTO names(id, folded) VALUES (1, '앨리스'), (2, '일반'), "
                        "(3, 'bob');"));
        std::string segments;
        const std::string bytes = codePage.FromUtf8(line);
        const TColor colors[] = {clBlack};
        const std::string_view texts[] = {bytes};
        EncodeSegments(colors, texts, segments);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO lines(session, time_us, port, kind, has_info, "
                                     "speaker, channel, message, segments, speaker_n, channel_n, "
                                     "folded) VALUES (1, ?, 7000, ?, 1, ?, ?, '', ?, ?, 2, ?)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        // Two chat lines of two speakers in the same channel, then a system line.
        const std::string alice = codePage.FromUtf8("앨리스");
        const std::string channel = codePage.FromUtf8("일반");
        for (int i = 0; i < 3; ++i) {
            sqlite3_bind_int64(insert, 1, 40 + i);
            sqlite3_bind_int(insert, 2, i < 2 ? 1 : 0);
            sqlite3_bind_blob(insert, 3, alice.data(), static_cast<int>(alice.size()), nullptr);
            sqlite3_bind_blob(insert, 4, channel.data(), static_cast<int>(channel.size()), nullptr);
            sqlite3_bind_blob(insert, 5, segments.data(), static_cast<int>(segments.size()),
                              nullptr);
            sqlite3_bind_int64(insert, 6, i == 1 ? 3 : 1);
            const std::string folded = "안녕하세요 " + std::to_string(i);
            sqlite3_bind_text(insert, 7, folded.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ASSERT_TRUE(run(kArchiveSchemaVersion2Steps[1]));
        sqlite3_close(db);
    }
    TArchiveDb reader;
    EXPECT_FALSE(reader.Open(path, false)); // not searched before the writer migrated it
    {
        TArchiveWriter writer(path);
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Status().Problem, TArchiveProblem::None) << writer.Status().Text();
        // Lines stored after the migration are found beside the migrated ones.
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        AddChat(writer, session, {"bob", "일반", "안녕하세요 3", 50});
        writer.EndSession(session, false);
    }
    ASSERT_TRUE(reader.Open(path, false)) << reader.LastError();
    EXPECT_EQ(reader.SchemaVersion(), kArchiveSchemaVersion);
    const struct {
        const char* Expression;
        std::vector<std::int64_t> Times; // newest first
    } cases[] = {
        {"speaker:앨리스", {40}},  // the system line has the number but not the kind
        {"speaker:bob", {50, 41}}, // one migrated, one stored after
        {"channel:일반", {50, 41, 40}},
        {"안녕하세요", {50, 42, 41, 40}},
        {"speaker:bob 안녕하세요 -\"세요 3\"", {41}},
        {"speaker:nobody", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> times;
        for (const TArchivedLine& found : SearchAll(reader, c.Expression))
            times.push_back(found.TimeUs);
        EXPECT_EQ(times, c.Times) << c.Expression;
    }
}

TEST(Archive, AFileOfANewerSchemaIsLeftAlone) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version = 99", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TArchiveDb db;
    EXPECT_FALSE(db.Open(path, true));
    EXPECT_EQ(db.Problem(), TArchiveProblem::TooNew);
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), "99");
}

#ifndef _WIN32
// (Windows: ArchiveWin.ATerminatedWriterLeavesASoundFileWithEveryCommittedLine, with a process
// of its own ended by TerminateProcess.)
TEST(Archive, AKilledWriterLeavesASoundFileWithEveryCommittedLine) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TArchiveWriter writer(path);
        const std::uint64_t session = writer.BeginSession("lo", false, 949);
        // Paced by whole flushes, so the queue never overflows and drops a line.
        for (std::int64_t i = 0;; ++i) {
            AddChat(writer, session, {"bob", "trade", "line " + std::to_string(i), i});
            if (i % 5000 == 4999)
                (void)writer.Flush();
        }
    }
    // Wait until a good many lines are committed, then kill it in the middle of its writes.
    std::int64_t seen = 0;
    const bool committed = test::WaitFor([&] {
        seen = CountLines(path);
        return seen >= 30'000;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(committed) << seen;
    EXPECT_TRUE(WIFSIGNALED(status));

    ExpectEveryCommittedLineAfterAKill(path, seen);
}
#endif

// --- Retention and the off switch ---

TEST(Archive, RetentionRemovesTheOldestWholeSessionsButNotAnOpenOne) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    TArchiveWriter writer(path);
    std::vector<std::uint64_t> sessions;
    for (int s = 0; s < 4; ++s) {
        sessions.push_back(writer.BeginSession("lo", false, 949));
        for (int i = 0; i < 3000; ++i)
            AddChat(writer, sessions.back(),
                    {"bob", "trade", std::string(60, 'a' + s) + std::to_string(i), i});
        if (s < 3)
            writer.EndSession(sessions.back(), false);
    }
    ASSERT_TRUE(writer.Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    const std::int64_t before = db.UsedBytes();
    ASSERT_GT(before, 0);
    // A limit of size below what is stored: the oldest sessions go until the rest fits, and the
    // open one stays whatever its size.
    const int limitMiB = 1;
    ASSERT_GT(before, 3 * limitMiB * 1024 * 1024) << "the fixture is too small for the limit";
    writer.SetSettings({true, 0, limitMiB});
    ASSERT_TRUE(test::WaitFor([&] {
        const auto left = db.Sessions();
        return left && left->size() < 4 && left->back().Lines == 3000;
    }));
    ASSERT_TRUE(writer.Flush());
    const auto left = db.Sessions();
    ASSERT_TRUE(left);
    ASSERT_FALSE(left->empty());
    EXPECT_EQ(left->back().EndedUs, 0); // the open session
    for (std::size_t i = 1; i < left->size(); ++i)
        EXPECT_GT((*left)[i].Id, (*left)[i - 1].Id);
    // Only the open session is left, at about its own size (a quarter and the index's pages).
    EXPECT_EQ(left->size(), 1u);
    EXPECT_LE(db.UsedBytes(), before / 4 + 256 * 1024) << "of " << before;
    // The indexes lost the removed lines too.
    EXPECT_EQ(SearchAll(db, std::string(60, 'a')).size(), 0u);
    EXPECT_EQ(SearchAll(db, std::string(60, 'd')).size(), 3000u);
    EXPECT_EQ(SearchAll(db, "speaker:bob").size(), 3000u);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw,
                                     "SELECT count(*) FROM lines_names WHERE lines_names MATCH "
                                     "'s' || (SELECT id FROM names WHERE folded = 'bob')",
                                     -1, &count, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(count, 0), 3000);
        sqlite3_finalize(count);
        sqlite3_close(raw);
    }

    // By age: every ended session is older than a day in the future's eyes; none is now.
    writer.SetSettings({true, 1, 0});
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(db.Sessions()->size(), left->size());
}

TEST(Archive, RetentionByAgeRemovesSessionsThatEndedBeforeTheLimit) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        TArchiveDb db;
        ASSERT_TRUE(db.Open(path, true));
        ASSERT_TRUE(db.Begin());
        TArchiveSession old;
        old.StartedUs = NowUs() - 10 * 86'400'000'000LL;
        old.EndedUs = old.StartedUs + 1;
        old.Source = "old";
        ASSERT_NE(db.AddSession(old), 0);
        TArchiveSession recent = old;
        recent.StartedUs = NowUs() - 86'400'000'000LL;
        recent.EndedUs = recent.StartedUs + 1;
        recent.Source = "recent";
        ASSERT_NE(db.AddSession(recent), 0);
        ASSERT_TRUE(db.Commit());
    }
    TArchiveWriter writer(path, {true, 7, 0});
    ASSERT_TRUE(writer.Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    ASSERT_TRUE(test::WaitFor([&] { return db.Sessions()->size() == 1; }));
    EXPECT_EQ(db.Sessions()->front().Source, "recent");
}

TEST(Archive, OffStoresNothingAndSaysSoOnce) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    std::atomic<int> offReports{0};
    TArchiveWriter writer(path, {false, 0, 0});
    writer.SetOnStatus([&](const TArchiveStatus& status) {
        if (status.Problem == TArchiveProblem::Off)
            ++offReports;
    });
    writer.SetSettings({false, 0, 0}); // once more: still one report
    const std::uint64_t session = writer.BeginSession("lo", false, 949);
    AddChat(writer, session, {"bob", "a", "not kept", 1});
    writer.EndSession(session, false);
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(writer.Stored(), 0);
    EXPECT_EQ(writer.Status().Problem, TArchiveProblem::Off);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Told once, whether before the callback was set or after.
    EXPECT_EQ(offReports.load(), 1);

    // Turned on again: the next lines are stored.
    writer.SetSettings({true, 0, 0});
    const std::uint64_t next = writer.BeginSession("lo", false, 949);
    AddChat(writer, next, {"bob", "a", "kept", 2});
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(writer.Stored(), 1);
    EXPECT_EQ(writer.Status().Problem, TArchiveProblem::None);
    EXPECT_EQ(CountLines(path), 1);
}

// --- Segments as stored ---

TEST(ArchiveSegments, ADamagedSegmentListReadsAsFarAsItGoes) {
    std::string bytes;
    const TColor colors[] = {clBlue};
    const std::string_view texts[] = {"ab", "cde"};
    EncodeSegments(colors, texts, bytes);
    std::vector<TColor> gotColors;
    std::vector<std::string> gotTexts;
    ASSERT_TRUE(DecodeSegments(bytes, gotColors, gotTexts));
    EXPECT_EQ(gotColors, (std::vector<TColor>{clBlue, clBlue})); // the last colour lent on
    EXPECT_EQ(gotTexts, (std::vector<std::string>{"ab", "cde"}));
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        if (cut == 10)
            continue; // exactly the first segment
        // A copy of its own, so a read past the cut shows under ASan.
        const std::string prefix = bytes.substr(0, cut);
        std::vector<TColor> c;
        std::vector<std::string> t;
        EXPECT_FALSE(DecodeSegments(prefix, c, t)) << cut;
        EXPECT_LE(t.size(), 1u);
    }
    std::string huge = bytes;
    huge[4] = '\xFF'; // a length beyond the bytes
    huge[7] = '\x7F';
    std::vector<TColor> c;
    std::vector<std::string> t;
    EXPECT_FALSE(DecodeSegments(huge, c, t));
    EXPECT_TRUE(t.empty());
}

} // namespace
} // namespace murmel
