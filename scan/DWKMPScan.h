#pragma once
// TDWKMPScan: an ordered list of byte patterns, each searched in a buffer with the
// Knuth-Morris-Pratt method, optionally case-insensitive (ASCII letters only) and aware of
// double-byte characters (a trailing byte is never upper-cased).
//
// One thread at a time; no lock. The Abort flag may be set by another thread during a scan.
//
// Double-byte rule, per sequence (the pattern, or Buf, each counted from its own first byte):
// byte m acts as a lead byte when the code page has double-byte characters, the byte is in its
// lead-byte set and the number of consecutive lead-set bytes directly before m is even; the byte
// after an acting lead byte is a trailing byte. With IgnoreCase and MbcsAware a trailing byte is
// compared unchanged, every other byte upper-cased ('a'..'z' only).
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

    // The code page gives the lead-byte set. The scanner keeps its own copy, so a temporary
    // code page is fine.
    explicit TDWKMPScan(const TCodePage& codePage = TCodePage::System());
    ~TDWKMPScan();
    TDWKMPScan(const TDWKMPScan&) = delete;
    TDWKMPScan& operator=(const TDWKMPScan&) = delete;

    // Appends one entry. Pattern must point to Len readable bytes (zero bytes allowed).
    // Raises murmel::Exception("AddScanStr00") on failure, leaving the list unchanged (MaxLen may
    // already be raised); only a failure to allocate the entry itself passes unchanged
    // (std::bad_alloc). A negative Len adds nothing and raises nothing. Len 0 is accepted.
    void AddScanStr(const void* Pattern, std::int32_t Len, bool IgnoreCase, bool AndMatch,
                    bool MbcsAware);

    // Scans BufLen bytes of Buf with every entry in list order and joins the entries' found
    // values left to right, each by its own AndMatch (AND) or OR. Every match appends its first
    // byte's position plus Base to the entry's Matches (the sum wraps like a 32-bit integer);
    // with FindAll false a pass stops at its first match, with FindAll true it records every
    // match, overlapping ones included. OnScanStrDone is called after each entry's pass.
    //
    // Abort, when given, is read (never written) between bytes: once it reads true the current
    // pass ends, the scan stops without joining that entry or calling OnScanStrDone, and the
    // result is false. A flag that is already true when a pass starts lets that pass examine
    // Buf's first byte only.
    //
    // An empty pattern (Len 0) is never found: it records nothing and its found value is false,
    // since a match must start at a byte of Buf. Entries deleted by OnScanStrDone make the scan
    // raise murmel::Exception for the index it can no longer reach.
    //
    // Linear in BufLen for every entry and option; allocates only to grow Matches.
    bool ScanBuf(const void* Buf, std::int32_t BufLen, const std::atomic<bool>* Abort = nullptr,
                 std::int32_t Base = 0);

    // The list operations. The scanner owns its entries and releases one when it leaves.
    int Count() const;
    TDWKMPScanRec& Items(int Index); // raises murmel::Exception for an index out of bounds
    const TDWKMPScanRec& Items(int Index) const;
    void Delete(int Index); // raises murmel::Exception for an index out of bounds
    void Clear();

    TNotifyEvent OnScanStrDone;
    bool FindAll = false;
    std::int32_t MaxLen = 0;

private:
    // One entry with what a scan compares, prepared once when the entry is added. Scans read
    // only this copy (and append to Rec->Matches; the join reads Rec->AndMatch), so changes to an
    // entry's public fields can neither make a scan read outside its tables nor compare the
    // buffer by other rules than the table was built for.
    struct TPrepared {
        std::unique_ptr<TDWKMPScanRec> Rec;
        std::vector<std::uint8_t> Folded; // the pattern as compared: Len bytes and a zero byte
        std::vector<std::int32_t> Next;   // the failure table over Folded
        bool IgnoreCase = false;          // Rec->IgnoreCase when the entry was added
        bool TrackTrail = false;          // case folding must know the trailing bytes of Buf
    };

    void BuildNext(TPrepared& Entry) const;
    bool ScanEntry(TPrepared& Entry, const std::uint8_t* Buf, std::int32_t BufLen,
                   const std::atomic<bool>* Abort, std::int32_t Base) const;
    bool TrailAt(const std::uint8_t* Buf, std::int32_t Pos, std::int32_t Known,
                 bool KnownTrail) const;
    void CheckIndex(int Index) const;

    const TCodePage FCodePage;
    std::vector<TPrepared> FItems;
};

} // namespace murmel
