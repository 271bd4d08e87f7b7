#include "cli/dump/ArchiveCommands.h"

#include "archive/ArchiveDb.h"
#include "cli/dump/DumpWriter.h"
#include "platform/ControlEscape.h"
#include "platform/TimeText.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace murmel::dump {

namespace {

constexpr int kPageLines = 2000;

int Fail(const std::string& message) {
    std::fprintf(stderr, "murmel-dump: %s\n", message.c_str());
    return 1;
}

bool OpenArchive(const TDumpOptions& options, TArchiveDb& db, int& status) {
    const std::string path = ArchivePathOf(options);
    if (path.empty()) {
        status = Fail("no archive: neither XDG_DATA_HOME nor HOME is set (give --archive FILE)");
        return false;
    }
    if (::access(path.c_str(), F_OK) != 0) {
        status = Fail(path + ": " + std::strerror(errno));
        return false;
    }
    if (!db.Open(path, false)) {
        status = Fail(path + ": " + db.LastError());
        return false;
    }
    return true;
}

} // namespace

std::string ArchivePathOf(const TDumpOptions& options) {
    return options.ArchivePath.empty() ? DefaultArchivePath() : options.ArchivePath;
}

int SearchArchive(const TDumpOptions& options) {
    TArchiveDb db;
    int status = 0;
    if (!OpenArchive(options, db, status))
        return status;
    TFilterOptions filterOptions;
    filterOptions.Time = true;
    std::string reason;
    const std::optional<TLineFilter> filter =
        TLineFilter::Parse(options.Expression, reason, filterOptions);
    if (!filter) // the options were checked; "today" may not be the same day any more
        return Fail("--search: " + reason);

    const bool terminal = isatty(STDOUT_FILENO);
    const TWriterOptions writerOptions{.Format = options.Format,
                                       .Color = options.Color == TColorWhen::Always ||
                                                (options.Color == TColorWhen::Auto && terminal),
                                       .EscapeControls = options.Format != TOutputFormat::Bytes,
                                       .FlushEachEntry = terminal,
                                       .Time = options.Time};
    // Each line is written as its session's code page reads it; one writer per code page, the
    // one before flushed when the next takes over, so the order stays.
    std::map<int, std::pair<std::unique_ptr<TCodePage>, std::unique_ptr<TDumpWriter>>> writers;
    TDumpWriter* current = nullptr;
    std::int64_t found = 0;
    TSearchPage page;
    page.NewestFirst = false;
    page.Limit = kPageLines;
    while (true) {
        const auto lines = db.Search(*filter, page);
        if (!lines)
            return Fail(ArchivePathOf(options) + ": " + db.LastError());
        for (const TArchivedLine& line : *lines) {
            auto& [codePage, writer] = writers[line.CodePage];
            if (!writer) {
                codePage = std::make_unique<TCodePage>(line.CodePage);
                writer = std::make_unique<TDumpWriter>(stdout, *codePage, writerOptions);
            }
            if (current && current != writer.get())
                current->Flush();
            current = writer.get();
            const std::vector<std::string_view> texts = line.TextViews();
            if (line.HasInfo)
                writer->AddEntry(line.Info(), line.Colors, texts);
            else
                writer->AddLine(line.Colors, texts);
            if (writer->Failed())
                return Fail(std::string("standard output: ") + std::strerror(writer->Error()));
            ++found;
        }
        if (lines->size() < static_cast<std::size_t>(page.Limit))
            break;
        page.AfterId = lines->back().Id;
    }
    if (current) {
        current->Flush();
        if (current->Failed())
            return Fail(std::string("standard output: ") + std::strerror(current->Error()));
    }
    if (found == 0) {
        std::fprintf(stderr, "murmel-dump: no stored line matches\n");
        return 1;
    }
    return 0;
}

int ListSessions(const TDumpOptions& options) {
    TArchiveDb db;
    int status = 0;
    if (!OpenArchive(options, db, status))
        return status;
    const auto sessions = db.Sessions();
    if (!sessions)
        return Fail(ArchivePathOf(options) + ": " + db.LastError());
    std::string out;
    for (const TArchiveSession& session : *sessions) {
        out += std::to_string(session.Id);
        out += '\t';
        out += session.Lines > 0 ? LocalTimeText(session.FirstUs) : std::string("-");
        out += '\t';
        out += session.Lines > 0 ? LocalTimeText(session.LastUs) : std::string("-");
        out += '\t';
        out += std::to_string(session.Lines);
        out += '\t';
        out += session.IsFile ? (session.Complete ? "file" : "file, not to its end") : "adapter";
        out += '\t';
        // A name from the system or the command line: shown escaped like the payload.
        EscapeControls(session.Source, true, out);
        out += '\n';
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return Fail(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

} // namespace murmel::dump
