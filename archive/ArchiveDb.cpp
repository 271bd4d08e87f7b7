#include "archive/ArchiveDb.h"

#include "archive/ArchiveFile.h"
#include "filter/FilterKey.h"
#include "platform/CodePage.h"
#include "platform/TimeText.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <variant>

namespace murmel {

namespace {

// The first schema. Later versions add to it only by the migrations below, so a file of any
// version and a new file go the same way.
constexpr const char* kSchema1 = R"sql(
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    started_us INTEGER NOT NULL,
    ended_us INTEGER NOT NULL DEFAULT 0,
    source TEXT NOT NULL,
    is_file INTEGER NOT NULL,
    code_page INTEGER NOT NULL,
    fingerprint TEXT NOT NULL DEFAULT '',
    complete INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sessions_fingerprint ON sessions(fingerprint);
CREATE TABLE lines(
    id INTEGER PRIMARY KEY,
    session INTEGER NOT NULL,
    time_us INTEGER NOT NULL,
    port INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    has_info INTEGER NOT NULL,
    speaker BLOB NOT NULL,
    channel BLOB NOT NULL,
    message BLOB NOT NULL,
    segments BLOB NOT NULL);
CREATE INDEX lines_session ON lines(session, id);
PRAGMA user_version = 1;
)sql";

// Version 2: the folded texts the filter reads, their indexes and the trigram index. Speakers
// and channels are numbers into names (0: none), so their indexes hold two integers a line: a
// text index took a third of a batch's time and a sixth of the file. detail=none
// keeps the index small; a term's trigrams narrow the lines down and instr() confirms them. New
// lines enter the index a batch at a time, in the batch's transaction (Commit): one statement
// for the batch is more than ten times faster than a trigger's row by row. Removed lines leave
// it by the trigger.
constexpr const char* kAddFolded = R"sql(
CREATE TABLE names(id INTEGER PRIMARY KEY, folded TEXT NOT NULL UNIQUE);
ALTER TABLE lines ADD COLUMN speaker_n INTEGER NOT NULL DEFAULT 0;
ALTER TABLE lines ADD COLUMN channel_n INTEGER NOT NULL DEFAULT 0;
ALTER TABLE lines ADD COLUMN folded TEXT NOT NULL DEFAULT '';
)sql";
constexpr const char* kIndexFolded = R"sql(
CREATE INDEX lines_speaker ON lines(speaker_n, id);
CREATE INDEX lines_channel ON lines(channel_n, id);
CREATE VIRTUAL TABLE lines_fts USING fts5(folded, content='lines', content_rowid='id',
    tokenize='trigram case_sensitive 1', detail=none, columnsize=0);
INSERT INTO lines_fts(lines_fts, rank) VALUES('automerge', 8);
INSERT INTO lines_fts(lines_fts) VALUES('rebuild');
CREATE TRIGGER lines_fts_delete AFTER DELETE ON lines BEGIN
    INSERT INTO lines_fts(lines_fts, rowid, folded) VALUES ('delete', old.id, old.folded);
END;
PRAGMA user_version = 2;
)sql";

// Version 3: the speaker and channel indexes gave way to a second FTS5 index, of two words a line
// (s<speaker number> c<channel number>), filled a batch at a time like the trigram index. Each
// B-tree index cost a line about a third of its time, as every line went into it on its own;
// the FTS index takes a batch's words at once. Contentless: the words come from the numbers, so
// a removed line leaves it by a trigger that makes the same words again.
constexpr const char* kNameIndex = R"sql(
DROP INDEX lines_speaker;
DROP INDEX lines_channel;
CREATE VIRTUAL TABLE lines_names USING fts5(names, content='', tokenize='ascii', detail=none,
    columnsize=0);
INSERT INTO lines_names(rowid, names)
    SELECT id, iif(speaker_n, 's' || speaker_n, '') || ' ' || iif(channel_n, 'c' || channel_n, '')
    FROM lines WHERE speaker_n OR channel_n;
CREATE TRIGGER lines_names_delete AFTER DELETE ON lines WHEN old.speaker_n OR old.channel_n BEGIN
    INSERT INTO lines_names(lines_names, rowid, names) VALUES ('delete', old.id,
        iif(old.speaker_n, 's' || old.speaker_n, '') || ' ' ||
        iif(old.channel_n, 'c' || old.channel_n, ''));
END;
PRAGMA user_version = 3;
)sql";
// A batch's lines into the index of names, as kNameIndex fills it.
constexpr const char* kIndexNamesFrom = R"sql(
INSERT INTO lines_names(rowid, names)
    SELECT id, iif(speaker_n, 's' || speaker_n, '') || ' ' || iif(channel_n, 'c' || channel_n, '')
    FROM lines WHERE id >= ? AND (speaker_n OR channel_n)
)sql";

constexpr const char* kLineColumns =
    "l.id, l.session, l.time_us, l.port, l.kind, l.has_info, l.speaker, l.channel, l.message, "
    "l.segments, (SELECT code_page FROM sessions WHERE id = l.session)";

void PutU32(std::uint32_t value, std::string& out) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

std::string_view Blob(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

void BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
    sqlite3_bind_blob64(statement, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        SQLITE_STATIC);
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                        SQLITE_STATIC, SQLITE_UTF8);
}

TArchiveProblem ProblemOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return TArchiveProblem::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_IOERR:
        return TArchiveProblem::Unwritable;
    case SQLITE_CANTOPEN:
        return TArchiveProblem::CannotOpen;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return TArchiveProblem::Damaged;
    default:
        return TArchiveProblem::CannotOpen;
    }
}

// A prepared statement that finalizes itself.
struct TStatement {
    sqlite3_stmt* Handle = nullptr;
    ~TStatement() { sqlite3_finalize(Handle); }
};

std::size_t CodePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

// A text term the trigram index can find: three characters or more, and no NUL, which ends an
// FTS5 query's string.
bool TrigramUsable(std::string_view folded) {
    return CodePoints(folded) >= 3 && folded.find('\0') == std::string_view::npos;
}

// The term's trigrams at every third character and its last one, each quoted for FTS5 and all
// of them required: a line that holds the term holds them all.
std::string TrigramQuery(std::string_view folded) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < folded.size(); ++i)
        if ((static_cast<std::uint8_t>(folded[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const std::size_t count = starts.size();
    starts.push_back(folded.size());
    std::string query;
    auto add = [&](std::size_t first) {
        if (!query.empty())
            query += " AND ";
        query += '"';
        for (const char c : folded.substr(starts[first], starts[first + 3] - starts[first])) {
            if (c == '"')
                query += '"';
            query += c;
        }
        query += '"';
    };
    for (std::size_t i = 0; i + 3 <= count; i += 3)
        add(i);
    if (count % 3 != 0)
        add(count - 3);
    return query;
}

using TBinding = std::variant<std::int64_t, std::string>;

// The filter's tree as an SQL condition over lines l.
class TSqlCondition {
public:
    // narrow: a text term may ask the trigram index for its lines. Not where another index
    // leads (the lines it gives are few, instr() checks them) and not under a negation (the
    // index would list most lines to leave them out).
    void Add(const TLineFilter::TNode& node, bool narrow) {
        using TOp = TLineFilter::TNode::TOp;
        switch (node.Op) {
        case TOp::Not: {
            // NOT NOT x is x: a run of negations nests no deeper than one.
            const TLineFilter::TNode* inner = &node.Children.front();
            bool negated = true;
            while (inner->Op == TOp::Not) {
                negated = !negated;
                inner = &inner->Children.front();
            }
            if (negated)
                Open("NOT (");
            Add(*inner, false);
            if (negated)
                Close();
            return;
        }
        case TOp::And:
        case TOp::Or: {
            Open("(");
            bool first = true;
            AddChildren(node, narrow, first);
            Close();
            return;
        }
        case TOp::Term:
            AddTerm(node.Term, narrow);
            return;
        }
    }

    // A child of the same operator joins its parent's list without parentheses of its own.
    void AddChildren(const TLineFilter::TNode& node, bool narrow, bool& first) {
        for (const TLineFilter::TNode& child : node.Children) {
            if (child.Op == node.Op) {
                AddChildren(child, narrow, first);
                continue;
            }
            if (!first)
                Sql += node.Op == TLineFilter::TNode::TOp::And ? " AND " : " OR ";
            first = false;
            Add(child, narrow);
        }
    }

    void Open(const char* text) {
        Sql += text;
        ++Depth;
        MaxDepth = std::max(MaxDepth, Depth);
    }
    void Close() {
        Sql += ')';
        --Depth;
    }

    void AddTerm(const TLineFilter::TTerm& term, bool narrow) {
        using TField = TLineFilter::TField;
        switch (term.Field) {
        case TField::Text:
            if (term.Value.empty()) {
                Sql += "1";
            } else if (narrow && TrigramUsable(term.Value)) {
                Sql += "(l.id IN (SELECT rowid FROM lines_fts WHERE lines_fts MATCH ?) AND "
                       "instr(l.folded, ?) > 0)";
                Bindings.emplace_back(TrigramQuery(term.Value));
                Bindings.emplace_back(term.Value);
            } else {
                Sql += "instr(l.folded, ?) > 0";
                Bindings.emplace_back(term.Value);
            }
            return;
        case TField::Speaker:
        case TField::Channel:
            // A name never stored is no number: -1, so that its negation holds for every line.
            Sql += term.Field == TField::Speaker
                       ? "(l.kind = 1 AND l.speaker_n = "
                         "IFNULL((SELECT id FROM names WHERE folded = ?), -1))"
                       : "(l.kind = 1 AND l.channel_n = "
                         "IFNULL((SELECT id FROM names WHERE folded = ?), -1))";
            Bindings.emplace_back(term.Value);
            return;
        case TField::Kind:
            Sql += term.Kind == TLineInfo::TKind::Chat ? "l.kind = 1" : "l.kind = 0";
            return;
        case TField::Time:
            Sql += "(l.time_us >= ? AND l.time_us < ?)";
            Bindings.emplace_back(term.FromUs);
            Bindings.emplace_back(term.ToUs);
            return;
        }
    }

    void Bind(sqlite3_stmt* statement, int& index) const {
        for (const TBinding& binding : Bindings) {
            if (const auto* number = std::get_if<std::int64_t>(&binding))
                sqlite3_bind_int64(statement, index++, *number);
            else
                BindText(statement, index++, std::get<std::string>(binding));
        }
    }

    std::string Sql;
    std::vector<TBinding> Bindings;
    int Depth = 0, MaxDepth = 0; // of the groups opened
};

// A text term of three characters or more that every match must hold: the trigram index can
// lead the search (its rowid order is the lines' order), the rest is checked on its lines.
// A speaker or channel every match must have: the index of names leads instead.
const TLineFilter::TTerm* LeadingName(const TLineFilter::TNode& root) {
    using TOp = TLineFilter::TNode::TOp;
    auto name = [](const TLineFilter::TNode& node) {
        return node.Op == TOp::Term && (node.Term.Field == TLineFilter::TField::Speaker ||
                                        node.Term.Field == TLineFilter::TField::Channel);
    };
    if (name(root))
        return &root.Term;
    if (root.Op == TOp::And)
        for (const TLineFilter::TNode& child : root.Children)
            if (name(child))
                return &child.Term;
    return nullptr;
}

const TLineFilter::TTerm* LeadingTrigramTerm(const TLineFilter::TNode& root,
                                             const TLineFilter::TNode*& rest) {
    using TOp = TLineFilter::TNode::TOp;
    auto usable = [](const TLineFilter::TNode& node) {
        return node.Op == TOp::Term && node.Term.Field == TLineFilter::TField::Text &&
               TrigramUsable(node.Term.Value);
    };
    rest = nullptr;
    if (usable(root))
        return &root.Term;
    if (root.Op == TOp::And)
        for (const TLineFilter::TNode& child : root.Children)
            if (usable(child)) {
                rest = &root;
                return &child.Term;
            }
    return nullptr;
}

} // namespace

const char* const kArchiveSchemaVersion1 = kSchema1;
const char* const kArchiveSchemaVersion2Steps[2] = {kAddFolded, kIndexFolded};

std::string ArchiveProblemText(TArchiveProblem problem, std::string_view detail) {
    std::string text;
    switch (problem) {
    case TArchiveProblem::None:
        return {};
    case TArchiveProblem::Off:
        return "the archive is off: no line is stored";
    case TArchiveProblem::CannotOpen:
        text = "the archive cannot be opened";
        break;
    case TArchiveProblem::Unwritable:
        text = "the archive cannot be written";
        break;
    case TArchiveProblem::DiskFull:
        text = "the archive's disk is full: new lines are not stored";
        break;
    case TArchiveProblem::Damaged:
        text = "the archive was damaged: it was moved aside and a new one started";
        break;
    case TArchiveProblem::TooNew:
        text = "the archive was made by a newer version of this program";
        break;
    }
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ')';
    }
    return text;
}

// --- Lines and entries ---

void EncodeSegments(std::span<const TColor> colors, std::span<const std::string_view> texts,
                    std::string& out) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TColor color = colors.empty()      ? clWindowText
                             : i < colors.size() ? colors[i]
                                                 : colors.back();
        PutU32(color, out);
        PutU32(static_cast<std::uint32_t>(texts[i].size()), out);
        out.append(texts[i]);
    }
}

bool DecodeSegments(std::string_view bytes, std::vector<TColor>& colors,
                    std::vector<std::string>& texts) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8)
            return false;
        const TColor color = GetU32(bytes, at);
        const std::uint32_t length = GetU32(bytes, at + 4);
        at += 8;
        if (length > bytes.size() - at)
            return false;
        colors.push_back(color);
        texts.emplace_back(bytes.substr(at, length));
        at += length;
    }
    return true;
}

TArchiveEntry TArchiveEntry::Fields(const TLineInfo* info) {
    TArchiveEntry entry;
    if (info) {
        entry.TimeUs = info->TimeUs;
        entry.Port = info->Port;
        entry.Kind = info->Kind;
        entry.HasInfo = true;
        entry.SpeakerBytes = static_cast<std::uint32_t>(info->Speaker.size());
        entry.ChannelBytes = static_cast<std::uint32_t>(info->Channel.size());
        entry.MessageBytes = static_cast<std::uint32_t>(info->Message.size());
    } else {
        entry.TimeUs = NowUs();
    }
    return entry;
}

std::size_t TArchiveEntry::PackedBytes(const TLineInfo* info,
                                       std::span<const std::string_view> texts) {
    std::size_t size = 0;
    for (const std::string_view text : texts)
        size += text.size() + 8;
    if (info)
        size += info->Speaker.size() + info->Channel.size() + info->Message.size();
    return size;
}

void TArchiveEntry::Pack(const TLineInfo* info, std::span<const TColor> colors,
                         std::span<const std::string_view> texts, std::string& out) {
    if (info)
        out.append(info->Speaker).append(info->Channel).append(info->Message);
    EncodeSegments(colors, texts, out);
}

TLineInfo TArchivedLine::Info() const {
    TLineInfo info;
    info.TimeUs = TimeUs;
    info.Port = Port;
    info.Kind = Kind;
    info.Speaker = Speaker;
    info.Channel = Channel;
    info.Message = Message;
    return info;
}

std::vector<std::string_view> TArchivedLine::TextViews() const {
    return {Texts.begin(), Texts.end()};
}

std::string TArchivedLine::Utf8Text() const {
    const TCodePage codePage(TCodePage::Parse(std::to_string(CodePage)).value_or(949));
    std::string out;
    for (const std::string& text : Texts)
        codePage.AppendUtf8(text, out);
    return out;
}

std::string TArchivedLine::Utf8Speaker() const {
    return TCodePage(TCodePage::Parse(std::to_string(CodePage)).value_or(949)).ToUtf8(Speaker);
}

std::string TArchivedLine::Utf8Channel() const {
    return TCodePage(TCodePage::Parse(std::to_string(CodePage)).value_or(949)).ToUtf8(Channel);
}

// --- The file ---

TArchiveDb::~TArchiveDb() {
    Close();
}

void TArchiveDb::Interrupt() {
    FInterruptWanted.store(true, std::memory_order_relaxed);
    if (FDb)
        sqlite3_interrupt(FDb);
}

void TArchiveDb::Close() {
    sqlite3_finalize(FInsertLine);
    sqlite3_finalize(FFindName);
    sqlite3_finalize(FAddName);
    FInsertLine = FFindName = FAddName = nullptr;
    FNames.clear();
    if (FDb)
        sqlite3_close_v2(FDb);
    FDb = nullptr;
}

bool TArchiveDb::Fail(const char* what, int code) {
    FLastError = std::string(what) + ": " + (FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(code));
    FInterrupted = (code & 0xFF) == SQLITE_INTERRUPT;
    FProblem = ProblemOf(code);
    FProblemDetail = FLastError;
    return false;
}

bool TArchiveDb::Execute(const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(FDb, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        FLastError = message ? message : sqlite3_errstr(code);
        FProblem = ProblemOf(sqlite3_extended_errcode(FDb));
        FProblemDetail = FLastError;
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool TArchiveDb::Prepare(sqlite3_stmt*& statement, const char* sql) {
    const int code = sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr);
    return code == SQLITE_OK || Fail("prepare", code);
}

int TArchiveDb::SchemaVersion() {
    TStatement statement;
    if (!Prepare(statement.Handle, "PRAGMA user_version"))
        return -1;
    const int code = sqlite3_step(statement.Handle);
    if (code != SQLITE_ROW) {
        Fail("read the schema version", code);
        return -1;
    }
    return sqlite3_column_int(statement.Handle, 0);
}

bool TArchiveDb::OpenFile(bool forWriting) {
    FProblem = TArchiveProblem::None;
    FProblemDetail.clear();
    FLastError.clear();
    if (forWriting) {
        // The folders and the file, with the user's rights only, before SQLite opens it.
        const archive_file::TFileFailure failure = archive_file::MakeFile(FPath, FLastError);
        if (failure != archive_file::TFileFailure::None) {
            FProblem = failure == archive_file::TFileFailure::Unwritable
                           ? TArchiveProblem::Unwritable
                           : TArchiveProblem::CannotOpen;
            FProblemDetail = FLastError;
            return false;
        }
    }
    int flags = (forWriting ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    std::string name = FPath;
    // On a read-only file system nobody can change the file, and SQLite could not make the
    // shared-memory file its WAL readers need: it is read as immutable.
    if (!forWriting && archive_file::OnReadOnlyVolume(FPath)) {
        name = archive_file::ImmutableUri(FPath);
        flags |= SQLITE_OPEN_URI;
    }
    const int code = sqlite3_open_v2(name.c_str(), &FDb, flags, nullptr);
    if (code != SQLITE_OK) {
        Fail(FPath.c_str(), code);
        Close();
        return false;
    }
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, 5000);
    // sqlite3_interrupt acts only on statements running at that moment: the progress handler
    // cuts short every statement after an Interrupt too. Every 1,000 instructions costs nothing
    // measurable, and a scan notices within microseconds.
    sqlite3_progress_handler(
        FDb, 1000,
        [](void* self) -> int {
            return static_cast<TArchiveDb*>(self)->FInterruptWanted.load(std::memory_order_relaxed)
                       ? 1
                       : 0;
        },
        this);
    return true;
}

bool TArchiveDb::MoveAside() {
    Close();
    const std::string stamp = archive_file::LocalStamp();
    std::string aside = FPath + ".damaged-" + stamp;
    for (int n = 2; archive_file::Exists(aside); ++n)
        aside = FPath + ".damaged-" + stamp + "-" + std::to_string(n);
    std::string reason;
    if (!archive_file::MoveAside(FPath, aside, reason)) {
        FLastError = FPath + ": cannot be moved aside: " + reason;
        FProblem = TArchiveProblem::Unwritable;
        FProblemDetail = FLastError;
        return false;
    }
    // Its journal goes with it, so neither the new file nor the moved one reads a stranger's.
    for (const char* suffix : {"-wal", "-shm"})
        if (archive_file::Exists(FPath + suffix))
            archive_file::MoveAside(FPath + suffix, aside + suffix, reason);
    FProblem = TArchiveProblem::Damaged;
    FProblemDetail = aside;
    FLastError = ArchiveProblemText(FProblem, aside);
    return true;
}

bool TArchiveDb::Open(const std::string& path, bool forWriting) {
    Close();
    FPath = path;
    if (!OpenFile(forWriting))
        return false;
    int version = SchemaVersion();
    bool damaged = false;
    if (version < 0 && FProblem == TArchiveProblem::Damaged && forWriting) {
        if (!MoveAside())
            return false;
        const std::string aside = FProblemDetail;
        if (!OpenFile(true))
            return false;
        FProblemDetail = aside;
        damaged = true;
        version = SchemaVersion();
    }
    if (version < 0) {
        Close();
        return false;
    }
    if (version > kArchiveSchemaVersion) {
        FProblem = TArchiveProblem::TooNew;
        FLastError = ArchiveProblemText(FProblem, FPath);
        FProblemDetail = FPath;
        Close();
        return false;
    }
    if (forWriting) {
        if (version == 0 &&
            (!Execute("PRAGMA page_size = 8192") || !Execute("PRAGMA auto_vacuum = INCREMENTAL"))) {
            Close();
            return false;
        }
        // WAL with synchronous=FULL: the log is synced at every commit, so a commit that returned
        // outlives a crashed program and a power cut alike, and the file is never torn. It costs
        // one sync a commit, on the writer's thread, which commits about once a second.
        // A page cache of 64 MiB: the indexes take lines in an order of their own, and with
        // SQLite's 2 MiB most of a batch's time went to reading their pages back.
        if (!Execute("PRAGMA journal_mode = WAL") || !Execute("PRAGMA synchronous = FULL") ||
            !Execute("PRAGMA cache_size = -65536") ||
            !Execute("PRAGMA wal_autocheckpoint = 8192") || !Migrate(version)) {
            Close();
            return false;
        }
        if (!Prepare(FInsertLine,
                     "INSERT INTO lines(session, time_us, port, kind, has_info, speaker, channel, "
                     "message, segments, speaker_n, channel_n, folded) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
            Close();
            return false;
        }
    } else if (version < kArchiveSchemaVersion) {
        // An older file read as it is would miss its indexes: the writer migrates it first.
        FProblem = TArchiveProblem::CannotOpen;
        FLastError = FPath + ": schema version " + std::to_string(version) +
                     " is older than this program's; open it for writing once";
        FProblemDetail = FLastError;
        Close();
        return false;
    }
    if (damaged) {
        FProblem = TArchiveProblem::Damaged;
        FLastError = ArchiveProblemText(FProblem, FProblemDetail);
    }
    return true;
}

bool TArchiveDb::StartAnew() {
    if (!MoveAside())
        return false;
    const std::string aside = FProblemDetail;
    if (!Open(FPath, true))
        return false;
    FProblem = TArchiveProblem::Damaged;
    FProblemDetail = aside;
    FLastError = ArchiveProblemText(FProblem, aside);
    return true;
}

bool TArchiveDb::Migrate(int from) {
    if (from == kArchiveSchemaVersion)
        return true;
    if (!Execute("BEGIN IMMEDIATE"))
        return false;
    bool done = true;
    if (from == 0)
        done = Execute(kSchema1);
    if (done && from <= 1)
        done = MigrateFrom1To2();
    if (done && from <= 2)
        done = Execute(kNameIndex);
    if (!done) {
        const std::string error = FLastError;
        const TArchiveProblem problem = FProblem;
        Rollback();
        FLastError = "the archive's schema cannot be brought to version " +
                     std::to_string(kArchiveSchemaVersion) + ": " + error;
        FProblem = problem;
        FProblemDetail = FLastError;
        return false;
    }
    return Execute("COMMIT");
}

bool TArchiveDb::MigrateFrom1To2() {
    if (!Execute(kAddFolded))
        return false;
    // Version 1 kept the bytes only: fold every line as its session's code page reads it.
    TStatement read, write;
    if (!Prepare(read.Handle,
                 "SELECT l.id, l.kind, l.has_info, l.speaker, l.channel, l.segments, "
                 "(SELECT code_page FROM sessions WHERE id = l.session) FROM lines l") ||
        !Prepare(write.Handle,
                 "UPDATE lines SET speaker_n = ?, channel_n = ?, folded = ? WHERE id = ?"))
        return false;
    int code;
    std::vector<TColor> colors;
    std::vector<std::string> texts;
    std::string scratch;
    while ((code = sqlite3_step(read.Handle)) == SQLITE_ROW) {
        const int codePageNumber = sqlite3_column_int(read.Handle, 6);
        const TCodePage codePage(TCodePage::Parse(std::to_string(codePageNumber)).value_or(949));
        colors.clear();
        texts.clear();
        DecodeSegments(Blob(read.Handle, 5), colors, texts);
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        TLineInfo info;
        info.Kind = sqlite3_column_int(read.Handle, 1) == 1 ? TLineInfo::TKind::Chat
                                                            : TLineInfo::TKind::System;
        info.Speaker = Blob(read.Handle, 3);
        info.Channel = Blob(read.Handle, 4);
        const bool hasInfo = sqlite3_column_int(read.Handle, 2) != 0;
        const TFilterKey key =
            MakeEntryFilterKey(codePage, hasInfo ? &info : nullptr, views, scratch);
        const std::string_view folded = key.Folded;
        const std::int64_t speaker = NameId(folded.substr(0, key.SpeakerBytes));
        const std::int64_t channel = NameId(folded.substr(key.SpeakerBytes, key.ChannelBytes));
        if (speaker < 0 || channel < 0)
            return false;
        sqlite3_bind_int64(write.Handle, 1, speaker);
        sqlite3_bind_int64(write.Handle, 2, channel);
        BindText(write.Handle, 3, folded.substr(std::size_t{key.SpeakerBytes} + key.ChannelBytes));
        sqlite3_bind_int64(write.Handle, 4, sqlite3_column_int64(read.Handle, 0));
        const int written = sqlite3_step(write.Handle);
        sqlite3_reset(write.Handle);
        if (written != SQLITE_DONE)
            return Fail("migrate a line", written);
    }
    if (code != SQLITE_DONE)
        return Fail("migrate the lines", code);
    return Execute(kIndexFolded);
}

// --- Writing ---

bool TArchiveDb::Begin() {
    FFirstUnindexed = 0;
    return Execute("BEGIN IMMEDIATE");
}

bool TArchiveDb::IndexBatch(const char* sql, const char* what) {
    TStatement index;
    if (!Prepare(index.Handle, sql))
        return false;
    sqlite3_bind_int64(index.Handle, 1, FFirstUnindexed);
    const int code = sqlite3_step(index.Handle);
    return code == SQLITE_DONE || Fail(what, code);
}

bool TArchiveDb::Commit() {
    if (FFirstUnindexed != 0) {
        if (!IndexBatch("INSERT INTO lines_fts(rowid, folded) SELECT id, folded FROM lines WHERE "
                        "id >= ?",
                        "index the lines") ||
            !IndexBatch(kIndexNamesFrom, "index the names"))
            return false;
        FFirstUnindexed = 0;
    }
    return Execute("COMMIT");
}

void TArchiveDb::Rollback() {
    FFirstUnindexed = 0;
    FNames.clear(); // names added in the transaction are gone with it
    if (FDb && !sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t TArchiveDb::AddSession(const TArchiveSession& session) {
    TStatement statement;
    if (!Prepare(statement.Handle,
                 "INSERT INTO sessions(started_us, ended_us, source, is_file, code_page, "
                 "fingerprint, complete) VALUES (?, ?, ?, ?, ?, ?, ?)"))
        return 0;
    sqlite3_bind_int64(statement.Handle, 1, session.StartedUs);
    sqlite3_bind_int64(statement.Handle, 2, session.EndedUs);
    BindText(statement.Handle, 3, session.Source);
    sqlite3_bind_int(statement.Handle, 4, session.IsFile ? 1 : 0);
    sqlite3_bind_int(statement.Handle, 5, session.CodePage);
    BindText(statement.Handle, 6, session.Fingerprint);
    sqlite3_bind_int(statement.Handle, 7, session.Complete ? 1 : 0);
    const int code = sqlite3_step(statement.Handle);
    if (code != SQLITE_DONE) {
        Fail("add a session", code);
        return 0;
    }
    return sqlite3_last_insert_rowid(FDb);
}

bool TArchiveDb::EndSession(std::int64_t id, std::int64_t endedUs, bool complete) {
    // A session that stored nothing (a refused start, a file without chat) is not kept.
    TStatement empty;
    if (!Prepare(empty.Handle, "DELETE FROM sessions WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM "
                               "lines WHERE session = ?1)"))
        return false;
    sqlite3_bind_int64(empty.Handle, 1, id);
    if (const int code = sqlite3_step(empty.Handle); code != SQLITE_DONE)
        return Fail("end a session", code);
    TStatement statement;
    if (!Prepare(statement.Handle, "UPDATE sessions SET ended_us = ?, complete = ? WHERE id = ?"))
        return false;
    sqlite3_bind_int64(statement.Handle, 1, endedUs);
    sqlite3_bind_int(statement.Handle, 2, complete ? 1 : 0);
    sqlite3_bind_int64(statement.Handle, 3, id);
    const int code = sqlite3_step(statement.Handle);
    return code == SQLITE_DONE || Fail("end a session", code);
}

std::int64_t TArchiveDb::FindFileSession(const std::string& fingerprint, bool& complete) {
    complete = false;
    if (fingerprint.empty())
        return 0;
    TStatement statement;
    if (!Prepare(statement.Handle, "SELECT id, complete FROM sessions WHERE fingerprint = ? AND "
                                   "is_file = 1 ORDER BY complete DESC, id DESC LIMIT 1"))
        return -1;
    BindText(statement.Handle, 1, fingerprint);
    const int found = sqlite3_step(statement.Handle);
    if (found == SQLITE_DONE)
        return 0;
    if (found != SQLITE_ROW) {
        Fail("look for a file read before", found);
        return -1;
    }
    const std::int64_t id = sqlite3_column_int64(statement.Handle, 0);
    complete = sqlite3_column_int(statement.Handle, 1) != 0;
    if (!complete) {
        // An earlier read that did not reach the end: its lines make way for the whole file.
        TStatement remove;
        if (!Prepare(remove.Handle, "DELETE FROM lines WHERE session = ?"))
            return -1;
        sqlite3_bind_int64(remove.Handle, 1, id);
        const int code = sqlite3_step(remove.Handle);
        if (code != SQLITE_DONE) {
            Fail("clear an unfinished session", code);
            return -1;
        }
    }
    return id;
}

std::int64_t TArchiveDb::NameId(std::string_view folded) {
    if (folded.empty())
        return 0;
    if (const auto known = FNames.find(folded); known != FNames.end())
        return known->second;
    if ((!FFindName && !Prepare(FFindName, "SELECT id FROM names WHERE folded = ?")) ||
        (!FAddName && !Prepare(FAddName, "INSERT INTO names(folded) VALUES (?)")))
        return -1;
    BindText(FFindName, 1, folded);
    int code = sqlite3_step(FFindName);
    std::int64_t id = code == SQLITE_ROW ? sqlite3_column_int64(FFindName, 0) : 0;
    sqlite3_reset(FFindName);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        Fail("look up a name", code);
        return -1;
    }
    if (id == 0) {
        BindText(FAddName, 1, folded);
        code = sqlite3_step(FAddName);
        sqlite3_reset(FAddName);
        if (code != SQLITE_DONE) {
            Fail("add a name", code);
            return -1;
        }
        id = sqlite3_last_insert_rowid(FDb);
    }
    FNames.emplace(std::string(folded), id);
    return id;
}

bool TArchiveDb::AddLine(std::int64_t session, int codePage, const TArchiveEntry& entry) {
    const std::string_view data = entry.Data;
    const std::string_view speaker = data.substr(0, entry.SpeakerBytes);
    const std::string_view channel = data.substr(entry.SpeakerBytes, entry.ChannelBytes);
    const std::size_t infoBytes =
        std::size_t{entry.SpeakerBytes} + entry.ChannelBytes + entry.MessageBytes;
    const std::string_view message =
        data.substr(std::size_t{entry.SpeakerBytes} + entry.ChannelBytes, entry.MessageBytes);
    const std::string_view segments = data.substr(infoBytes);

    // The folded text is the joined segments as the code page reads them, as the log's key.
    FViews.clear();
    for (std::size_t at = 0; segments.size() - at >= 8;) {
        const std::uint32_t length = GetU32(segments, at + 4);
        at += 8;
        if (length > segments.size() - at)
            break;
        FViews.push_back(segments.substr(at, length));
        at += length;
    }
    const std::vector<std::string_view>& views = FViews;
    TLineInfo info;
    info.Kind = entry.Kind;
    info.Speaker = speaker;
    info.Channel = channel;
    if (!FCodePage || FCodePage->Number() != codePage)
        FCodePage.emplace(TCodePage::Parse(std::to_string(codePage)).value_or(949));
    const TFilterKey key =
        MakeEntryFilterKey(*FCodePage, entry.HasInfo ? &info : nullptr, views, FKeyScratch);
    const std::string_view folded = key.Folded;

    sqlite3_stmt* s = FInsertLine;
    sqlite3_bind_int64(s, 1, session);
    sqlite3_bind_int64(s, 2, entry.TimeUs);
    sqlite3_bind_int(s, 3, entry.Port);
    sqlite3_bind_int(s, 4, key.Kind == TLineInfo::TKind::Chat ? 1 : 0);
    sqlite3_bind_int(s, 5, entry.HasInfo ? 1 : 0);
    BindBlob(s, 6, speaker);
    BindBlob(s, 7, channel);
    BindBlob(s, 8, message);
    BindBlob(s, 9, segments);
    const std::int64_t speakerId = NameId(folded.substr(0, key.SpeakerBytes));
    const std::int64_t channelId = NameId(folded.substr(key.SpeakerBytes, key.ChannelBytes));
    if (speakerId < 0 || channelId < 0)
        return false;
    sqlite3_bind_int64(s, 10, speakerId);
    sqlite3_bind_int64(s, 11, channelId);
    BindText(s, 12, folded.substr(std::size_t{key.SpeakerBytes} + key.ChannelBytes));
    const int code = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (code != SQLITE_DONE)
        return Fail("store a line", code);
    if (FFirstUnindexed == 0)
        FFirstUnindexed = sqlite3_last_insert_rowid(FDb);
    return true;
}

std::int64_t TArchiveDb::UsedBytes() {
    TStatement statement;
    if (!Prepare(statement.Handle, "SELECT (SELECT page_count FROM pragma_page_count) - (SELECT "
                                   "freelist_count FROM pragma_freelist_count), (SELECT "
                                   "page_size FROM pragma_page_size)"))
        return -1;
    if (sqlite3_step(statement.Handle) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(statement.Handle, 0) * sqlite3_column_int64(statement.Handle, 1);
}

int TArchiveDb::RemoveOldSessions(std::int64_t olderThanUs, std::int64_t maxBytes,
                                  std::span<const std::int64_t> keep) {
    TStatement list, lines, session;
    if (!Prepare(list.Handle, "SELECT id, max(started_us, ended_us), (SELECT count(*) FROM lines "
                              "WHERE session = s.id) FROM sessions s ORDER BY id") ||
        !Prepare(lines.Handle, "DELETE FROM lines WHERE session = ?") ||
        !Prepare(session.Handle, "DELETE FROM sessions WHERE id = ?"))
        return -1;
    struct TCandidate {
        std::int64_t Id, LastUs, Lines;
    };
    std::vector<TCandidate> candidates;
    std::int64_t totalLines = 0;
    int code;
    while ((code = sqlite3_step(list.Handle)) == SQLITE_ROW) {
        candidates.push_back({sqlite3_column_int64(list.Handle, 0),
                              sqlite3_column_int64(list.Handle, 1),
                              sqlite3_column_int64(list.Handle, 2)});
        totalLines += candidates.back().Lines;
    }
    if (code != SQLITE_DONE) {
        Fail("list the sessions", code);
        return -1;
    }
    // The size a session takes is taken as its share of the lines: the trigram index frees its
    // pages only when it is merged, so the file's size cannot be read again after each one.
    const std::int64_t used = UsedBytes();
    std::int64_t remainingLines = totalLines;
    std::vector<std::int64_t> remove;
    for (const TCandidate& candidate : candidates) {
        bool kept = false;
        for (const std::int64_t k : keep)
            kept = kept || k == candidate.Id;
        if (kept)
            continue;
        const bool tooOld = olderThanUs != 0 && candidate.LastUs < olderThanUs;
        const bool tooBig = maxBytes != 0 && totalLines > 0 &&
                            used / static_cast<double>(totalLines) * remainingLines > maxBytes;
        if (!tooOld && !tooBig)
            break;
        remove.push_back(candidate.Id);
        remainingLines -= candidate.Lines;
    }
    if (remove.empty())
        return 0;
    if (!Begin())
        return -1;
    for (const std::int64_t id : remove) {
        sqlite3_bind_int64(lines.Handle, 1, id);
        sqlite3_bind_int64(session.Handle, 1, id);
        const int a = sqlite3_step(lines.Handle);
        const int b = a == SQLITE_DONE ? sqlite3_step(session.Handle) : a;
        sqlite3_reset(lines.Handle);
        sqlite3_reset(session.Handle);
        if (b != SQLITE_DONE) {
            Fail("remove an old session", b);
            Rollback();
            return -1;
        }
    }
    // The index merged without the removed lines, and the freed pages given back to the file
    // system, so the size limit is the file's.
    if (!Execute("INSERT INTO lines_fts(lines_fts) VALUES('optimize')") ||
        !Execute("INSERT INTO lines_names(lines_names) VALUES('optimize')") || !Commit()) {
        Rollback();
        return -1;
    }
    Execute("PRAGMA incremental_vacuum");
    return static_cast<int>(remove.size());
}

// --- Reading ---

std::optional<std::vector<TArchivedLine>> TArchiveDb::ReadLines(sqlite3_stmt* statement) {
    std::vector<TArchivedLine> lines;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        TArchivedLine& line = lines.emplace_back();
        line.Id = sqlite3_column_int64(statement, 0);
        line.Session = sqlite3_column_int64(statement, 1);
        line.TimeUs = sqlite3_column_int64(statement, 2);
        line.Port = static_cast<std::uint16_t>(sqlite3_column_int(statement, 3));
        line.Kind = sqlite3_column_int(statement, 4) == 1 ? TLineInfo::TKind::Chat
                                                          : TLineInfo::TKind::System;
        line.HasInfo = sqlite3_column_int(statement, 5) != 0;
        line.Speaker = Blob(statement, 6);
        line.Channel = Blob(statement, 7);
        line.Message = Blob(statement, 8);
        // A row whose segments do not read keeps what did: the line is shown as far as it goes.
        DecodeSegments(Blob(statement, 9), line.Colors, line.Texts);
        line.CodePage =
            TCodePage::Parse(std::to_string(sqlite3_column_int(statement, 10))).value_or(949);
    }
    if (code != SQLITE_DONE) {
        Fail("read lines", code);
        return std::nullopt;
    }
    return lines;
}

std::optional<std::vector<TArchivedLine>> TArchiveDb::Search(const TLineFilter& filter,
                                                             const TSearchPage& page) {
    if (!FDb)
        return std::nullopt;
    TSqlCondition condition;
    std::string sql;
    const TLineFilter::TNode* root = filter.Root();
    const TLineFilter::TNode* rest = nullptr;
    const TLineFilter::TTerm* name = root ? LeadingName(*root) : nullptr;
    const TLineFilter::TTerm* lead = root && !name ? LeadingTrigramTerm(*root, rest) : nullptr;
    const char* order = page.NewestFirst ? " DESC" : "";
    const char* idColumn = lead || name ? "f.rowid" : "l.id";
    if (name) {
        // The name's lines in the index's rowid order; the whole expression is checked on each
        // (the name again too: cheap, and it holds the kind). A name never stored asks for the
        // word s0 or c0, which no line has.
        sql = std::string("SELECT ") + kLineColumns +
              " FROM lines_names f CROSS JOIN lines l ON l.id = f.rowid WHERE lines_names MATCH "
              "(? || IFNULL((SELECT id FROM names WHERE folded = ?), 0)) AND ";
        condition.Bindings.emplace_back(
            std::string(name->Field == TLineFilter::TField::Speaker ? "s" : "c"));
        condition.Bindings.emplace_back(name->Value);
        condition.Add(*root, false);
    } else if (lead) {
        // The trigram index leads, in its rowid order, and the lines of each hit are checked.
        sql = std::string("SELECT ") + kLineColumns +
              " FROM lines_fts f CROSS JOIN lines l ON l.id = f.rowid"
              " WHERE lines_fts MATCH ? AND instr(l.folded, ?) > 0";
        condition.Bindings.emplace_back(TrigramQuery(lead->Value));
        condition.Bindings.emplace_back(lead->Value);
        if (rest) {
            condition.Sql = " AND ";
            condition.Add(*rest, false);
        }
    } else {
        sql = std::string("SELECT ") + kLineColumns + " FROM lines l WHERE 1";
        if (root) {
            condition.Sql = " AND ";
            condition.Add(*root, true);
        }
    }
    if (condition.MaxDepth > kArchiveSearchMaxNesting) {
        // SQLite's parser takes some 30 nested parentheses; the query itself needs a few.
        FLastError = kArchiveSearchTooDeep;
        FInterrupted = false;
        return std::nullopt;
    }
    sql += condition.Sql;
    if (page.Session != 0)
        sql += " AND l.session = ?";
    if (page.NewestFirst && page.BeforeId != 0)
        sql += std::string(" AND ") + idColumn + " < ?";
    if (!page.NewestFirst && page.AfterId != 0)
        sql += std::string(" AND ") + idColumn + " > ?";
    sql += std::string(" ORDER BY ") + idColumn + order + " LIMIT ?";

    TStatement statement;
    if (!Prepare(statement.Handle, sql.c_str()))
        return std::nullopt;
    int index = 1;
    condition.Bind(statement.Handle, index);
    if (page.Session != 0)
        sqlite3_bind_int64(statement.Handle, index++, page.Session);
    if (page.NewestFirst && page.BeforeId != 0)
        sqlite3_bind_int64(statement.Handle, index++, page.BeforeId);
    if (!page.NewestFirst && page.AfterId != 0)
        sqlite3_bind_int64(statement.Handle, index++, page.AfterId);
    sqlite3_bind_int(statement.Handle, index, page.Limit);
    return ReadLines(statement.Handle);
}

std::optional<std::vector<TArchiveSession>> TArchiveDb::Sessions() {
    if (!FDb)
        return std::nullopt;
    TStatement statement;
    if (!Prepare(statement.Handle,
                 "SELECT s.id, s.started_us, s.ended_us, s.source, s.is_file, s.code_page, "
                 "s.fingerprint, s.complete, (SELECT count(*) FROM lines WHERE session = s.id), "
                 "(SELECT time_us FROM lines WHERE session = s.id ORDER BY id LIMIT 1), "
                 "(SELECT time_us FROM lines WHERE session = s.id ORDER BY id DESC LIMIT 1) "
                 "FROM sessions s ORDER BY s.id"))
        return std::nullopt;
    std::vector<TArchiveSession> sessions;
    int code;
    while ((code = sqlite3_step(statement.Handle)) == SQLITE_ROW) {
        TArchiveSession& s = sessions.emplace_back();
        s.Id = sqlite3_column_int64(statement.Handle, 0);
        s.StartedUs = sqlite3_column_int64(statement.Handle, 1);
        s.EndedUs = sqlite3_column_int64(statement.Handle, 2);
        s.Source = Blob(statement.Handle, 3);
        s.IsFile = sqlite3_column_int(statement.Handle, 4) != 0;
        s.CodePage = sqlite3_column_int(statement.Handle, 5);
        s.Fingerprint = Blob(statement.Handle, 6);
        s.Complete = sqlite3_column_int(statement.Handle, 7) != 0;
        s.Lines = sqlite3_column_int64(statement.Handle, 8);
        s.FirstUs = sqlite3_column_int64(statement.Handle, 9);
        s.LastUs = sqlite3_column_int64(statement.Handle, 10);
    }
    if (code != SQLITE_DONE) {
        Fail("read the sessions", code);
        return std::nullopt;
    }
    return sessions;
}

std::optional<std::vector<TArchivedLine>> TArchiveDb::Context(std::int64_t lineId, int before,
                                                              int after) {
    if (!FDb)
        return std::nullopt;
    TStatement statement;
    const std::string sql =
        std::string("SELECT * FROM (SELECT ") + kLineColumns +
        " FROM lines l WHERE l.session = (SELECT session FROM lines WHERE id = ?1) AND l.id < ?1 "
        "ORDER BY l.id DESC LIMIT ?2) UNION ALL SELECT * FROM (SELECT " +
        kLineColumns +
        " FROM lines l WHERE l.session = (SELECT session FROM lines WHERE id = ?1) AND l.id >= ?1 "
        "ORDER BY l.id LIMIT ?3 + 1) ORDER BY 1";
    if (!Prepare(statement.Handle, sql.c_str()))
        return std::nullopt;
    sqlite3_bind_int64(statement.Handle, 1, lineId);
    sqlite3_bind_int(statement.Handle, 2, before);
    sqlite3_bind_int(statement.Handle, 3, after);
    return ReadLines(statement.Handle);
}

std::optional<std::vector<TArchivedLine>> TArchiveDb::SessionTail(std::int64_t session, int count) {
    if (!FDb)
        return std::nullopt;
    TStatement statement;
    const std::string sql = std::string("SELECT * FROM (SELECT ") + kLineColumns +
                            " FROM lines l WHERE l.session = ? ORDER BY l.id DESC LIMIT ?) "
                            "ORDER BY 1";
    if (!Prepare(statement.Handle, sql.c_str()))
        return std::nullopt;
    sqlite3_bind_int64(statement.Handle, 1, session);
    sqlite3_bind_int(statement.Handle, 2, count);
    return ReadLines(statement.Handle);
}

std::int64_t TArchiveDb::LastSessionId() {
    if (!FDb)
        return 0;
    TStatement statement;
    if (!Prepare(statement.Handle, "SELECT session FROM lines ORDER BY id DESC LIMIT 1") ||
        sqlite3_step(statement.Handle) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64(statement.Handle, 0);
}

// --- Places ---

std::string DefaultArchivePath() {
    return archive_file::DefaultPath();
}

std::string FileFingerprint(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    // FNV-1a over every byte: the same frames give the same value wherever the file lies.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::uint64_t size = 0;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            hash ^= static_cast<std::uint8_t>(buffer[i]);
            hash *= 0x100000001b3ULL;
        }
        size += got;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%016llx", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(hash));
    return text;
}

} // namespace murmel
