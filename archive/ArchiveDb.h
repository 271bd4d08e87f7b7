#pragma once
// The chat archive: one SQLite file per user (Debian's libsqlite3) that keeps every stored line
// with its session, and the search over it.
//
// The file is in WAL mode with synchronous=FULL, so neither a kill nor a power cut loses a commit
// that returned, and neither corrupts the file; the schema carries its version in user_version and
// is migrated from the first version on at open. A line keeps its bytes as the sink received them
// (the segments with their colors, the speaker, channel and message), so murmel-dump prints a found
// line as it printed it when it was read, and its text folded for the filter (FoldCase), indexed
// by an FTS5 trigram index for terms of three characters or more; shorter terms scan the folded
// texts.
//
// Threads: a TArchiveDb is one SQLite connection and is used by one thread at a time (the writer
// thread has its own, a reader its own). Every function reports failure by its result and
// LastError(); nothing throws.
#include "core/LineSink.h"
#include "filter/LineFilter.h"
#include "platform/CodePage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace murmel {

inline constexpr int kArchiveSchemaVersion = 3;

// What went wrong, for a message the window can translate; Detail is the library's own text.
enum class TArchiveProblem {
    None,
    Off,        // the user turned the archive off: nothing is stored
    CannotOpen, // the folder or the file cannot be made or opened
    Unwritable, // read-only file or folder, no right
    DiskFull,
    Damaged, // the file was damaged: moved aside, a new one started (Detail: the new name)
    TooNew,  // made by a later version of this program
};

// The English reason, for standard error.
std::string ArchiveProblemText(TArchiveProblem problem, std::string_view detail);

// One capture session: one Start to Stop, or one file read.
struct TArchiveSession {
    std::int64_t Id = 0;
    std::int64_t StartedUs = 0;
    std::int64_t EndedUs = 0; // 0 while open or when it never ended
    std::string Source;       // the adapter's or the file's name
    bool IsFile = false;
    int CodePage = 949;
    std::string Fingerprint;              // of a file: its size and the hash of its bytes
    bool Complete = false;                // a file read to its end
    std::int64_t Lines = 0;               // filled by Sessions()
    std::int64_t FirstUs = 0, LastUs = 0; // capture times of its first and last line
};

// A line as stored: the entry the sink received, with its session.
struct TArchivedLine {
    std::int64_t Id = 0;
    std::int64_t Session = 0;
    std::int64_t TimeUs = 0;
    std::uint16_t Port = 0;
    TLineInfo::TKind Kind = TLineInfo::TKind::System;
    bool HasInfo = false;                  // stored from AddEntry (a decoded entry), not AddLine
    int CodePage = 949;                    // of its session: how its bytes read
    std::string Speaker, Channel, Message; // bytes as received
    std::vector<TColor> Colors;
    std::vector<std::string> Texts; // the segments' bytes

    // The entry's info with views into this line.
    TLineInfo Info() const;
    std::vector<std::string_view> TextViews() const;
    std::string Utf8Text() const;    // the line as shown
    std::string Utf8Speaker() const; // empty for a system line
    std::string Utf8Channel() const;
};

// A line on its way in: the entry's fields, its bytes packed into a batch's buffer (Pack).
struct TArchiveEntry {
    std::int64_t TimeUs = 0;
    std::uint16_t Port = 0;
    TLineInfo::TKind Kind = TLineInfo::TKind::System;
    bool HasInfo = false;
    std::uint32_t SpeakerBytes = 0, ChannelBytes = 0, MessageBytes = 0;
    // Speaker, channel, message, then the segments as EncodeSegments writes them; a view into
    // the buffer Pack appended to, set once that buffer no longer grows.
    std::string_view Data;

    // The entry's fields (a line without info takes the time now) and the bytes Pack appends.
    static TArchiveEntry Fields(const TLineInfo* info);
    static std::size_t PackedBytes(const TLineInfo* info, std::span<const std::string_view> texts);
    static void Pack(const TLineInfo* info, std::span<const TColor> colors,
                     std::span<const std::string_view> texts, std::string& out);
};

// The segments as stored: for each, its color and length (4 bytes each, little-endian) and its
// bytes. A colour list shorter than the texts lends its last entry, as a sink's does.
void EncodeSegments(std::span<const TColor> colors, std::span<const std::string_view> texts,
                    std::string& out);
// False when the bytes are not such a list (a damaged row): what was read stays in the lists.
bool DecodeSegments(std::string_view bytes, std::vector<TColor>& colors,
                    std::vector<std::string>& texts);

// A search nests its expression's groups (after NOT NOT x became x and a group of the operator
// around it joined it) at most this deep; a deeper one is refused with this text.
inline constexpr int kArchiveSearchMaxNesting = 20;
inline constexpr const char* kArchiveSearchTooDeep =
    "the expression nests its groups too deeply for the archive's search";

// Which lines a search returns: newest first (BeforeId pages on) or oldest first (AfterId).
struct TSearchPage {
    bool NewestFirst = true;
    std::int64_t BeforeId = 0; // newest first: only lines with a smaller id (0: from the newest)
    std::int64_t AfterId = 0;  // oldest first: only lines with a larger id
    int Limit = 100;
    std::int64_t Session = 0; // only this session's lines (0: every session)
};

class TArchiveDb {
public:
    TArchiveDb() = default;
    ~TArchiveDb();
    TArchiveDb(const TArchiveDb&) = delete;
    TArchiveDb& operator=(const TArchiveDb&) = delete;

    // Opens (and for writing makes, mode 0600, with its folder) the archive at path and brings
    // its schema to kArchiveSchemaVersion. A file that is not an archive or is damaged is moved
    // aside (path + ".damaged-DATE") and a new one started when forWriting; Problem() then says
    // Damaged with the name it was given, and Open still succeeds.
    bool Open(const std::string& path, bool forWriting);
    void Close();
    // For a file found damaged while in use: moves it aside and opens a new one (Problem() is
    // then Damaged with the name it was given).
    bool StartAnew();
    bool IsOpen() const { return FDb != nullptr; }
    const std::string& Path() const { return FPath; }

    // Cuts the statement running on this connection short, and every statement after it: each
    // fails with an interruption (an interrupt that came between two statements, or before the
    // first, is not lost). Any thread, while the connection is open (the caller keeps it from
    // closing meanwhile); for the connection's life.
    void Interrupt();
    const std::string& LastError() const { return FLastError; }
    bool Interrupted() const { return FInterrupted; } // the last failure was Interrupt's
    TArchiveProblem Problem() const { return FProblem; }
    std::string ProblemDetail() const { return FProblemDetail; }
    int SchemaVersion();

    // Writing: one transaction per batch; Commit indexes the batch's lines first. AddLine only
    // within Begin and Commit.
    bool Begin();
    bool Commit();
    void Rollback();
    // A new session; returns its id or 0.
    std::int64_t AddSession(const TArchiveSession& session);
    // Ends a session; one without lines is removed instead.
    bool EndSession(std::int64_t id, std::int64_t endedUs, bool complete);
    // The complete session read from a file of this fingerprint, or the newest incomplete one
    // (whose lines are removed, to be stored again): its id, 0 when there is none, -1 on a
    // failure.
    std::int64_t FindFileSession(const std::string& fingerprint, bool& complete);
    bool AddLine(std::int64_t session, int codePage, const TArchiveEntry& entry);

    // Retention: removes the oldest whole sessions, not those in keep, until no session ended
    // before olderThanUs (0: no limit by age) and the file's used pages fit maxBytes (0: none).
    // Returns the number of sessions removed, or -1 on a failure.
    int RemoveOldSessions(std::int64_t olderThanUs, std::int64_t maxBytes,
                          std::span<const std::int64_t> keep);
    std::int64_t UsedBytes();

    // Reading. A filter parsed with TFilterOptions::Time; the empty filter finds every line.
    std::optional<std::vector<TArchivedLine>> Search(const TLineFilter& filter,
                                                     const TSearchPage& page);
    std::optional<std::vector<TArchiveSession>> Sessions();
    // The lines of line's session around it: up to before lines before it, it, up to after after.
    std::optional<std::vector<TArchivedLine>> Context(std::int64_t lineId, int before, int after);
    // The last count lines of a session, oldest first.
    std::optional<std::vector<TArchivedLine>> SessionTail(std::int64_t session, int count);
    std::int64_t LastSessionId();

private:
    bool Execute(const char* sql);
    bool Fail(const char* what, int code);
    bool Prepare(sqlite3_stmt*& statement, const char* sql);
    bool CreateSchema();
    bool Migrate(int from);
    bool MigrateFrom1To2();
    bool IndexBatch(const char* sql, const char* what);
    bool OpenFile(bool forWriting);
    bool MoveAside();
    std::optional<std::vector<TArchivedLine>> ReadLines(sqlite3_stmt* statement);
    // The number of a folded speaker or channel, added when new; 0 for none, -1 on a failure.
    std::int64_t NameId(std::string_view folded);

    sqlite3* FDb = nullptr;
    std::atomic<bool> FInterruptWanted{false}; // read by SQLite's progress handler
    std::string FPath;
    std::string FLastError;
    bool FInterrupted = false;
    TArchiveProblem FProblem = TArchiveProblem::None;
    std::string FProblemDetail;
    sqlite3_stmt* FInsertLine = nullptr;
    sqlite3_stmt* FFindName = nullptr;
    sqlite3_stmt* FAddName = nullptr;
    // Looked up by a view of the line's folded text, without making a string of it.
    struct TNameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };
    std::unordered_map<std::string, std::int64_t, TNameHash, std::equal_to<>> FNames;
    std::vector<std::string_view> FViews; // the segments of the line being added
    std::optional<TCodePage> FCodePage;   // of the lines being added
    std::int64_t FFirstUnindexed = 0;     // the first line of this transaction, not yet indexed
    std::string FKeyScratch;
};

// Where the user's archive lives: $XDG_DATA_HOME/murmel-view/archive.sqlite (or
// ~/.local/share/...); on Windows %LOCALAPPDATA%\murmel-view\archive.sqlite. Empty when neither
// the variable nor a home is known.
std::string DefaultArchivePath();

// The fingerprint of a capture file: its size and a hash over all its bytes, so the same frames
// under another name are recognised and a file that grew is not. Empty when it cannot be read.
std::string FileFingerprint(const std::string& path);

// The schema of the first version, for the migration tests and nothing else; the second is the
// first, then Steps[0], lines filled with their folded texts and names, then Steps[1].
extern const char* const kArchiveSchemaVersion1;
extern const char* const kArchiveSchemaVersion2Steps[2];

} // namespace murmel
