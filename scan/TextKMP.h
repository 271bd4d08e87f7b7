#pragma once
// TDWKMPScan: an ordered list of byte patterns, each searched in a buffer with the
// Knuth-Morris-Pratt method, optionally case-insensitive (ASCII letters only) and aware of
// double-byte characters (a trailing byte is never upper-cased).
//
// One thread at a time; no lock. The Abort flag may be set by another thread during a scan.
#include "platform/CodePage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace murmel {

struct TDWKMPScanRec {
    std::int32_t Len = 0;
    std::unique_ptr<std::uint8_t[]> Str; // Len bytes and a zero byte; never upper-cased
    std::vector<std::int32_t> Next;      // failure table, Len + 1 elements
    std::vector<std::int32_t> Matches;   // appended to by scans, never emptied
    bool IgnoreCase = false;
    bool AndMatch = false;
    bool MbcsAware = false;
};

class TDWKMPScan {
public:
    using TNotifyEvent = std::function<void(TDWKMPScan* Sender)>;

    // The code page gives the lead-byte set; it must outlive the scanner.
    explicit TDWKMPScan(const TCodePage& codePage = TCodePage::System());
    ~TDWKMPScan();
    TDWKMPScan(const TDWKMPScan&) = delete;
    TDWKMPScan& operator=(const TDWKMPScan&) = delete;

    // Raises murmel::Exception("AddScanStr00") on failure; a negative Len adds nothing.
    void AddScanStr(const void* Pattern, std::int32_t Len, bool IgnoreCase, bool AndMatch,
                    bool MbcsAware);
    bool ScanBuf(const void* Buf, std::int32_t BufLen, const std::atomic<bool>* Abort = nullptr,
                 std::int32_t Base = 0);

    // The list operations.
    int Count() const;
    TDWKMPScanRec& Items(int Index); // raises murmel::Exception for an index out of bounds
    const TDWKMPScanRec& Items(int Index) const;
    void Delete(int Index);
    void Clear();

    TNotifyEvent OnScanStrDone;
    bool FindAll = false;
    std::int32_t MaxLen = 0;

private:
    // implementation-defined
};

} // namespace murmel
