#pragma once
// A slow scanner that follows the rules word for word, to check the fast one against: the
// lead-byte test walks back over the run of lead-set bytes every time, every comparison goes
// through ScanCharEqual, and the abort flag is read after every byte.
//
// Two choices of the real scanner are mirrored here on purpose: an empty pattern is never found,
// and the failure table's last element is the plain border length (see BruteForceMatches, which
// shows why the shortcut is wrong there).
#include "platform/CodePage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace murmel::test {

struct TRefEntry {
    std::string Str; // the pattern bytes; a zero byte follows in Str.c_str()
    bool IgnoreCase = false;
    bool AndMatch = false;
    bool MbcsAware = false;
    std::vector<std::int32_t> Next;
    std::vector<std::int32_t> Matches;
};

class TReferenceScanner {
public:
    explicit TReferenceScanner(const TCodePage& cp) : FCp(cp) {}

    bool FindAll = false;
    int DoneCalls = 0;
    bool* AbortFlag = nullptr;
    int AbortAfterEntry = -1; // like an OnScanStrDone that sets the flag after this entry's pass

    std::vector<TRefEntry> Entries;

    // The lead-byte test, literally.
    bool IsLeadAt(const std::uint8_t* seq, std::int64_t m) const {
        if (!FCp.DbcsEnabled() || !FCp.IsLeadByte(seq[m]))
            return false;
        std::int64_t run = 0;
        for (std::int64_t k = m - 1; k >= 0 && FCp.IsLeadByte(seq[k]); --k)
            ++run;
        return run % 2 == 0;
    }
    bool IsTrailAt(const std::uint8_t* seq, std::int64_t k) const {
        return k >= 1 && IsLeadAt(seq, k - 1);
    }
    static std::uint8_t Upper(std::uint8_t b) { return b >= 'a' && b <= 'z' ? b - 0x20 : b; }

    bool ScanCharEqual(const std::uint8_t* a, std::int64_t ai, const std::uint8_t* b,
                       std::int64_t bi, bool ignoreCase, bool mbcsAware) const {
        if (!ignoreCase)
            return a[ai] == b[bi];
        std::uint8_t x = (mbcsAware && IsTrailAt(a, ai)) ? a[ai] : Upper(a[ai]);
        std::uint8_t y = (mbcsAware && IsTrailAt(b, bi)) ? b[bi] : Upper(b[bi]);
        return x == y;
    }

    void Add(const std::string& pattern, bool ignoreCase, bool andMatch, bool mbcsAware) {
        TRefEntry e;
        e.Str = pattern;
        e.IgnoreCase = ignoreCase;
        e.AndMatch = andMatch;
        e.MbcsAware = mbcsAware;
        e.Next = BuildNext(e);
        Entries.push_back(std::move(e));
    }

    std::vector<std::int32_t> BuildNext(const TRefEntry& e) const {
        const auto len = static_cast<std::int64_t>(e.Str.size());
        std::vector<std::uint8_t> w(e.Str.begin(), e.Str.end());
        w.push_back(0);
        if (e.IgnoreCase && len > 0) {
            if (!e.MbcsAware) {
                for (std::int64_t p = 0; p < len; ++p)
                    w[p] = Upper(w[p]);
            } else {
                for (std::int64_t p = 0; p < len;) {
                    if (IsLeadAt(w.data(), p)) {
                        p += 2;
                    } else {
                        w[p] = Upper(w[p]);
                        ++p;
                    }
                }
            }
        }
        std::vector<std::int32_t> next(len + 1);
        next[0] = -1;
        if (len <= 0)
            return next;
        std::int64_t j = 0, i = -1;
        while (j < len) {
            while (i > -1 && !ScanCharEqual(w.data(), j, w.data(), i, e.IgnoreCase, e.MbcsAware))
                i = next[i];
            ++j;
            ++i;
            if (j < len && ScanCharEqual(w.data(), j, w.data(), i, e.IgnoreCase, e.MbcsAware))
                next[j] = next[i];
            else
                next[j] = static_cast<std::int32_t>(i);
        }
        return next;
    }

    bool Aborted() const { return AbortFlag && *AbortFlag; }

    bool Scan(const std::string& buf, std::int32_t base) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(buf.data());
        const auto bufLen = static_cast<std::int64_t>(buf.size());
        bool r = false;
        const size_t n = Entries.size();
        for (size_t k = 0; k < n; ++k) {
            TRefEntry& e = Entries[k];
            const auto* s = reinterpret_cast<const std::uint8_t*>(e.Str.c_str());
            const auto len = static_cast<std::int64_t>(e.Str.size());
            bool found = false;
            std::int64_t i = 0, j = 0;
            while (len > 0 && i < bufLen) {
                while (j > -1 && !ScanCharEqual(s, j, b, i, e.IgnoreCase, e.MbcsAware))
                    j = e.Next[j];
                ++j;
                ++i;
                if (j >= len) {
                    e.Matches.push_back(static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(i - j) + static_cast<std::uint32_t>(base)));
                    found = true;
                    if (!FindAll)
                        break;
                    j = e.Next[j];
                }
                if (Aborted())
                    break;
            }
            if (Aborted())
                return false;
            if (e.AndMatch) {
                if (k == 0)
                    r = true;
                r = r && found;
            } else {
                r = r || found;
            }
            ++DoneCalls;
            if (AbortFlag && static_cast<int>(k) == AbortAfterEntry)
                *AbortFlag = true;
        }
        if (Aborted())
            r = false;
        return r;
    }

    // Every position where the pattern compares equal byte for byte: what "every match" means.
    std::vector<std::int32_t> BruteForceMatches(const TRefEntry& e, const std::string& buf) const {
        std::vector<std::int32_t> out;
        const auto* b = reinterpret_cast<const std::uint8_t*>(buf.data());
        const auto* s = reinterpret_cast<const std::uint8_t*>(e.Str.c_str());
        const auto len = static_cast<std::int64_t>(e.Str.size());
        const auto bufLen = static_cast<std::int64_t>(buf.size());
        for (std::int64_t p = 0; len > 0 && p + len <= bufLen; ++p) {
            bool all = true;
            for (std::int64_t k = 0; k < len && all; ++k)
                all = ScanCharEqual(s, k, b, p + k, e.IgnoreCase, e.MbcsAware);
            if (all)
                out.push_back(static_cast<std::int32_t>(p));
        }
        return out;
    }

private:
    const TCodePage& FCp;
};

} // namespace murmel::test
