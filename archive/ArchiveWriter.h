#pragma once
// Stores lines in the archive on a thread of its own, so a capture never waits for the disk.
//
// The adding side appends each entry's bytes to the batch's buffer under a short lock (no
// allocation once the buffers have grown: the writer thread hands its emptied ones back); the
// writer thread commits what gathered every 200 ms (at once when a full batch waits), so a kill
// loses at most the lines of the last fifth of a second. A failure (a full disk, a read-only file)
// is reported once through SetOnStatus's callback and the lines of the failed batch are counted as
// lost; a damaged file is moved aside, a new one started and the batch stored there. Retention
// removes the oldest whole sessions in the background.
//
// Threads: BeginSession, Add, EndSession, Flush, SetSettings and the counters may be called from
// any thread; the status callback runs on the writer thread (post it to the window). The destructor
// and Stop wait for what was queued before to be committed.
#include "archive/ArchiveDb.h"
#include "core/LineSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace murmel {

struct TArchiveSettings {
    bool Enabled = true;
    int KeepDays = 0; // 0: no limit by age
    int KeepMiB = 0;  // 0: no limit by size
};

struct TArchiveStatus {
    TArchiveProblem Problem = TArchiveProblem::None;
    std::string Detail; // the library's text, or the name a damaged file was given
    std::int64_t Stored = 0;
    std::int64_t Lost = 0;
    std::string Text() const { return ArchiveProblemText(Problem, Detail); }
};

class TArchiveWriter {
public:
    explicit TArchiveWriter(std::string path, TArchiveSettings settings = {});
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    // A capture session's handle (never 0). A file read before is recognised by its fingerprint
    // (FileFingerprint, made on the writer thread when none is given): its lines are then not
    // stored again.
    std::uint64_t BeginSession(std::string source, bool isFile, int codePage,
                               std::string fingerprint = {});
    // info may be null (a line without an entry: a separator).
    void Add(std::uint64_t session, const TLineInfo* info, std::span<const TColor> colors,
             std::span<const std::string_view> texts);
    // complete: a file read to its end.
    void EndSession(std::uint64_t session, bool complete);

    // Waits until everything queued before the call is committed (or failed), at most timeout.
    bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void SetSettings(const TArchiveSettings& settings);
    TArchiveSettings Settings() const;
    void Stop();

    TArchiveStatus Status() const;
    std::int64_t Stored() const { return FStored.load(); }
    std::int64_t Lost() const { return FLost.load(); }
    std::int64_t Skipped() const { return FSkipped.load(); } // lines of a file stored before
    const std::string& Path() const { return FPath; }

    // onStatus is called on the writer thread whenever the problem changes (also back to None);
    // a problem told before it was set is told at once, on the calling thread. Any thread.
    void SetOnStatus(std::function<void(const TArchiveStatus&)> onStatus);

private:
    enum class TOpType : std::uint8_t { Begin, Line, End };
    struct TOp {
        TOpType Type = TOpType::Line;
        bool Complete = false;
        std::uint64_t Session = 0;
        TArchiveEntry Entry;    // Data is set on the writer thread, from DataAt and DataBytes
        std::size_t DataAt = 0; // in the batch's bytes
        std::size_t DataBytes = 0;
    };
    struct TSessionState {
        TArchiveSession Info;
        std::int64_t DbId = 0; // 0: not yet in the file (or the file was started anew)
        bool Resolved = false; // looked up in this file
        bool Skip = false;     // a file stored before: its lines are not stored again
        bool Ended = false;
    };

    void Enqueue(TOp op);
    void Run();
    void Process(std::vector<TOp>& ops);
    void EnqueueLine(std::uint64_t session, const TLineInfo* info, std::span<const TColor> colors,
                     std::span<const std::string_view> texts);
    bool Store(std::vector<TOp>& ops, std::int64_t& lines);
    bool Resolve(TSessionState& state);
    bool EnsureOpen();
    void Report(TArchiveProblem problem, const std::string& detail);
    void KeepWithin(const TArchiveSettings& settings);

    const std::string FPath;
    mutable std::mutex FMutex; // the queue, the settings, the session infos, the status
    std::condition_variable FWake, FDone;
    std::vector<TOp> FQueue;
    std::string FQueueBytes;                   // the queued lines' bytes
    std::uint64_t FQueued = 0, FCommitted = 0; // ops, in order
    bool FStop = false, FFlushWanted = false, FSettingsChanged = true;
    TArchiveSettings FSettings;
    std::atomic<bool> FEnabled;
    std::atomic<std::uint64_t> FNextSession{1};
    std::map<std::uint64_t, TArchiveSession> FNewSessions; // begun, not yet seen by the thread
    TArchiveStatus FStatus;
    std::function<void(const TArchiveStatus&)> FOnStatus;

    // The writer thread's own.
    std::vector<TOp> FBatch; // the batch being stored, swapped with the queue
    std::string FBatchBytes;
    TArchiveDb FDb;
    std::map<std::uint64_t, TSessionState> FSessions;
    std::chrono::steady_clock::time_point FNextOpenTry{};
    std::chrono::steady_clock::time_point FNextRetention{};
    TArchiveProblem FReported = TArchiveProblem::None;

    std::atomic<std::int64_t> FStored{0}, FLost{0}, FSkipped{0};
    std::thread FThread;
};

// A line sink that passes every entry on to Target and stores those it took in a session of a
// writer.
class TArchiveSink : public TLineSink {
public:
    explicit TArchiveSink(TLineSink& Target) : FTarget(Target) {}
    // The writer and session the next lines go to (null or 0: not stored). Any thread; the adding
    // thread sees both before its next line. The writer outlives every line added to it.
    void SetSession(TArchiveWriter* Writer, std::uint64_t Session) {
        FSession.store(0, std::memory_order_release);
        FWriter.store(Writer, std::memory_order_release);
        FSession.store(Writer ? Session : 0, std::memory_order_release);
    }

    int AddLine(std::span<const TColor> TextColors,
                std::span<const std::string_view> Texts) override;
    int AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                 std::span<const std::string_view> Texts) override;

private:
    void Store(const TLineInfo* Info, std::span<const TColor> TextColors,
               std::span<const std::string_view> Texts);

    TLineSink& FTarget;
    std::atomic<TArchiveWriter*> FWriter{nullptr};
    std::atomic<std::uint64_t> FSession{0};
};

} // namespace murmel
