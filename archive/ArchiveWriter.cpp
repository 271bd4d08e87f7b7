#include "archive/ArchiveWriter.h"

#include "platform/TimeText.h"

namespace murmel {

namespace {

constexpr auto kBatchDelay = std::chrono::milliseconds(200);
constexpr std::size_t kBatchLines = 20000;
// A file that cannot be opened is tried again after this; its lines meanwhile are lost.
constexpr auto kOpenRetry = std::chrono::seconds(5);
constexpr auto kRetentionEvery = std::chrono::minutes(10);
// While the archive is unusable the queue keeps at most this many lines, then drops the oldest.
constexpr std::size_t kMaxQueued = 1'000'000;
constexpr std::size_t kKeptBufferBytes = 64u << 20;

} // namespace

TArchiveWriter::TArchiveWriter(std::string path, TArchiveSettings settings)
    : FPath(std::move(path)), FSettings(settings), FEnabled(settings.Enabled) {
    FThread = std::thread([this] { Run(); });
}

TArchiveWriter::~TArchiveWriter() {
    Stop();
}

void TArchiveWriter::Stop() {
    {
        std::scoped_lock lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TArchiveWriter::Enqueue(TOp op) {
    bool wake;
    {
        std::scoped_lock lock(FMutex);
        if (FStop)
            return;
        if (FQueue.size() >= kMaxQueued && op.Type == TOpType::Line) {
            FLost.fetch_add(1);
            return;
        }
        FQueue.push_back(std::move(op));
        ++FQueued;
        wake = FQueue.size() == 1 || FQueue.size() == kBatchLines;
    }
    if (wake)
        FWake.notify_one();
}

std::uint64_t TArchiveWriter::BeginSession(std::string source, bool isFile, int codePage,
                                           std::string fingerprint) {
    const std::uint64_t handle = FNextSession.fetch_add(1);
    TArchiveSession info;
    info.StartedUs = NowUs();
    info.Source = std::move(source);
    info.IsFile = isFile;
    info.CodePage = codePage;
    info.Fingerprint = std::move(fingerprint);
    {
        std::scoped_lock lock(FMutex);
        FNewSessions.emplace(handle, std::move(info));
    }
    TOp op;
    op.Type = TOpType::Begin;
    op.Session = handle;
    Enqueue(std::move(op));
    return handle;
}

void TArchiveWriter::Add(std::uint64_t session, const TLineInfo* info,
                         std::span<const TColor> colors, std::span<const std::string_view> texts) {
    if (session == 0 || !FEnabled.load(std::memory_order_relaxed))
        return;
    EnqueueLine(session, info, colors, texts);
}

void TArchiveWriter::EnqueueLine(std::uint64_t session, const TLineInfo* info,
                                 std::span<const TColor> colors,
                                 std::span<const std::string_view> texts) {
    TOp op;
    op.Session = session;
    op.Entry = TArchiveEntry::Fields(info);
    op.DataBytes = TArchiveEntry::PackedBytes(info, texts);
    bool wake;
    {
        std::scoped_lock lock(FMutex);
        if (FStop)
            return;
        if (FQueue.size() >= kMaxQueued) {
            FLost.fetch_add(1);
            return;
        }
        op.DataAt = FQueueBytes.size();
        TArchiveEntry::Pack(info, colors, texts, FQueueBytes);
        FQueue.push_back(op);
        ++FQueued;
        wake = FQueue.size() == 1 || FQueue.size() == kBatchLines;
    }
    if (wake)
        FWake.notify_one();
}

void TArchiveWriter::EndSession(std::uint64_t session, bool complete) {
    TOp op;
    op.Type = TOpType::End;
    op.Session = session;
    op.Complete = complete;
    Enqueue(std::move(op));
}

bool TArchiveWriter::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    const std::uint64_t target = FQueued;
    FFlushWanted = true;
    FWake.notify_one();
    return FDone.wait_for(lock, timeout,
                          [&] { return FCommitted >= target || !FThread.joinable(); });
}

void TArchiveWriter::SetSettings(const TArchiveSettings& settings) {
    {
        std::scoped_lock lock(FMutex);
        FSettings = settings;
        FSettingsChanged = true;
        FEnabled.store(settings.Enabled);
    }
    FWake.notify_one();
}

TArchiveSettings TArchiveWriter::Settings() const {
    std::scoped_lock lock(FMutex);
    return FSettings;
}

TArchiveStatus TArchiveWriter::Status() const {
    std::scoped_lock lock(FMutex);
    TArchiveStatus status = FStatus;
    status.Stored = FStored.load();
    status.Lost = FLost.load();
    return status;
}

void TArchiveWriter::Report(TArchiveProblem problem, const std::string& detail) {
    // Damaged is news each time; the others once until they change.
    if (problem == FReported && problem != TArchiveProblem::Damaged)
        return;
    FReported = problem;
    TArchiveStatus status;
    std::function<void(const TArchiveStatus&)> callback;
    {
        std::scoped_lock lock(FMutex);
        FStatus.Problem = problem;
        FStatus.Detail = detail;
        status = FStatus;
        callback = FOnStatus;
    }
    status.Stored = FStored.load();
    status.Lost = FLost.load();
    if (callback)
        callback(status);
}

void TArchiveWriter::SetOnStatus(std::function<void(const TArchiveStatus&)> onStatus) {
    TArchiveStatus status;
    {
        std::scoped_lock lock(FMutex);
        FOnStatus = onStatus;
        status = FStatus;
    }
    // What the writer thread told before there was anyone to hear it.
    if (onStatus && status.Problem != TArchiveProblem::None) {
        status.Stored = FStored.load();
        status.Lost = FLost.load();
        onStatus(status);
    }
}

bool TArchiveWriter::EnsureOpen() {
    if (FDb.IsOpen())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < FNextOpenTry)
        return false;
    if (!FDb.Open(FPath, true)) {
        FNextOpenTry = now + kOpenRetry;
        Report(FDb.Problem(), FDb.ProblemDetail());
        return false;
    }
    for (auto& [handle, state] : FSessions) {
        state.DbId = 0;
        state.Resolved = false;
    }
    Report(FDb.Problem(), FDb.ProblemDetail()); // Damaged when it was moved aside, else None
    return true;
}

bool TArchiveWriter::Resolve(TSessionState& state) {
    if (state.Resolved)
        return true;
    if (state.Info.IsFile && state.Info.Fingerprint.empty())
        state.Info.Fingerprint = FileFingerprint(state.Info.Source);
    if (state.Info.IsFile && !state.Info.Fingerprint.empty()) {
        bool complete = false;
        const std::int64_t id = FDb.FindFileSession(state.Info.Fingerprint, complete);
        if (id < 0)
            return false;
        if (id > 0) {
            state.DbId = id;
            state.Skip = complete;
            state.Resolved = true;
            return true;
        }
    }
    state.DbId = FDb.AddSession(state.Info);
    state.Skip = false;
    state.Resolved = state.DbId != 0;
    return state.Resolved;
}

bool TArchiveWriter::Store(std::vector<TOp>& ops, std::int64_t& lines) {
    lines = 0;
    std::int64_t skipped = 0;
    if (!FDb.Begin())
        return false;
    for (TOp& op : ops) {
        auto found = FSessions.find(op.Session);
        if (found == FSessions.end())
            continue; // a session begun before the archive was turned on
        TSessionState& state = found->second;
        switch (op.Type) {
        case TOpType::Begin:
            if (!Resolve(state))
                return false;
            break;
        case TOpType::Line:
            if (!Resolve(state))
                return false;
            if (state.Skip) {
                ++skipped;
                break;
            }
            if (!FDb.AddLine(state.DbId, state.Info.CodePage, op.Entry))
                return false;
            ++lines;
            break;
        case TOpType::End:
            state.Ended = true;
            if (!Resolve(state))
                return false;
            if (!state.Skip && !FDb.EndSession(state.DbId, NowUs(), op.Complete))
                return false;
            break;
        }
    }
    if (!FDb.Commit())
        return false;
    FSkipped.fetch_add(skipped);
    return true;
}

void TArchiveWriter::Process(std::vector<TOp>& ops) {
    // Sessions first, so a batch that fails does not forget them.
    {
        std::scoped_lock lock(FMutex);
        for (auto& [handle, info] : FNewSessions)
            FSessions[handle].Info = std::move(info);
        FNewSessions.clear();
    }
    std::int64_t lineOps = 0;
    for (const TOp& op : ops)
        lineOps += op.Type == TOpType::Line;
    if (!FEnabled.load()) {
        for (const TOp& op : ops)
            if (op.Type == TOpType::End)
                FSessions.erase(op.Session);
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!EnsureOpen()) {
            FLost.fetch_add(lineOps);
            break;
        }
        std::int64_t stored = 0;
        if (Store(ops, stored)) {
            FStored.fetch_add(stored);
            if (FReported != TArchiveProblem::None && FReported != TArchiveProblem::Damaged)
                Report(TArchiveProblem::None, {});
            break;
        }
        const TArchiveProblem problem = FDb.Problem();
        const std::string detail = FDb.LastError();
        FDb.Rollback();
        // What the rolled-back transaction made is gone: look every session up again.
        for (auto& [handle, state] : FSessions)
            state.Resolved = false;
        if (problem == TArchiveProblem::Damaged && attempt == 0) {
            // Moved aside and started anew; the batch goes to the new file.
            if (FDb.StartAnew()) {
                Report(TArchiveProblem::Damaged, FDb.ProblemDetail());
                continue;
            }
        }
        FLost.fetch_add(lineOps);
        Report(problem, detail);
        break;
    }
    for (const TOp& op : ops)
        if (op.Type == TOpType::End)
            FSessions.erase(op.Session);
}

void TArchiveWriter::KeepWithin(const TArchiveSettings& settings) {
    if (!settings.Enabled || (settings.KeepDays <= 0 && settings.KeepMiB <= 0) || !EnsureOpen())
        return;
    std::vector<std::int64_t> keep;
    for (const auto& [handle, state] : FSessions)
        if (!state.Ended && state.DbId != 0)
            keep.push_back(state.DbId);
    const std::int64_t olderThan =
        settings.KeepDays > 0 ? NowUs() - std::int64_t{settings.KeepDays} * 86'400'000'000 : 0;
    const std::int64_t maxBytes = std::int64_t{settings.KeepMiB} * 1024 * 1024;
    if (FDb.RemoveOldSessions(olderThan, maxBytes, keep) < 0)
        Report(FDb.Problem(), FDb.LastError());
}

void TArchiveWriter::Run() {
    std::unique_lock lock(FMutex);
    while (true) {
        FWake.wait_for(lock, kRetentionEvery, [&] {
            return FStop || !FQueue.empty() || FSettingsChanged || FFlushWanted;
        });
        if (!FQueue.empty() && !FStop && !FFlushWanted) {
            // Gather a batch: until it is full, a flush or the end is asked, or the delay passed.
            FWake.wait_for(lock, kBatchDelay,
                           [&] { return FStop || FFlushWanted || FQueue.size() >= kBatchLines; });
        }
        // The emptied buffers go back to the adding side, which appends to them without
        // allocating once they have grown to a batch.
        std::vector<TOp>& ops = FBatch;
        ops.swap(FQueue);
        FBatchBytes.swap(FQueueBytes);
        const std::uint64_t upTo = FQueued;
        FFlushWanted = false;
        const bool settingsChanged = FSettingsChanged;
        FSettingsChanged = false;
        const TArchiveSettings settings = FSettings;
        const bool stop = FStop;
        lock.unlock();

        if (settingsChanged && !settings.Enabled) {
            FDb.Close();
            Report(TArchiveProblem::Off, {});
        } else if (settingsChanged && FReported == TArchiveProblem::Off) {
            Report(TArchiveProblem::None, {});
        }
        for (TOp& op : ops)
            if (op.Type == TOpType::Line)
                op.Entry.Data = std::string_view(FBatchBytes).substr(op.DataAt, op.DataBytes);
        if (!ops.empty() || (settings.Enabled && settingsChanged))
            Process(ops);
        ops.clear();
        FBatchBytes.clear();
        if (FBatchBytes.capacity() > kKeptBufferBytes) {
            // A queue that grew while the archive could not be written is not kept at that size.
            std::string().swap(FBatchBytes);
            std::vector<TOp>().swap(ops);
        }
        const auto now = std::chrono::steady_clock::now();
        if (settingsChanged || now >= FNextRetention) {
            KeepWithin(settings);
            FNextRetention = now + kRetentionEvery;
        }

        lock.lock();
        FCommitted = upTo;
        FDone.notify_all();
        if (stop && FQueue.empty())
            break;
    }
    lock.unlock();
    FDb.Close();
    lock.lock();
    FDone.notify_all();
}

// --- The sink ---

void TArchiveSink::Store(const TLineInfo* Info, std::span<const TColor> TextColors,
                         std::span<const std::string_view> Texts) {
    const std::uint64_t session = FSession.load(std::memory_order_acquire);
    if (session == 0)
        return;
    if (TArchiveWriter* writer = FWriter.load(std::memory_order_acquire))
        writer->Add(session, Info, TextColors, Texts);
}

int TArchiveSink::AddLine(std::span<const TColor> TextColors,
                          std::span<const std::string_view> Texts) {
    const int index = FTarget.AddLine(TextColors, Texts);
    if (index >= 0)
        Store(nullptr, TextColors, Texts);
    return index;
}

int TArchiveSink::AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                           std::span<const std::string_view> Texts) {
    const int index = FTarget.AddEntry(Info, TextColors, Texts);
    if (index >= 0)
        Store(&Info, TextColors, Texts);
    return index;
}

} // namespace murmel
