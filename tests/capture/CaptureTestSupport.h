#pragma once
// Helpers of the capture tests: records kept beyond their event, and capture files written from
// crafted frames (the user-interface queue's stand-in is tests/support/UiQueue.h).
#include "capture/MonitorPcap.h"
#include "cli/gen/CaptureFileWriter.h"
#include "cli/gen/FrameCraft.h"
#include "tests/support/UiQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace murmel::test {

// A record with copies of the bytes it views, which live only during the event: Info's views
// are cleared; Replayable() gives the record with them pointing at the copies.
struct TKeptRecord {
    TPacketInfo Info;
    std::string Payload;
    std::thread::id Thread;
    std::string Datagram; // what the checksum check reads

    TPacketInfo Replayable() const {
        TPacketInfo info = Info;
        info.Payload = Payload;
        info.Datagram = Datagram;
        return info;
    }
};

// Collects the records of a capture; the event may run on any thread.
class TRecordCollector {
public:
    TPacketEvent Event() {
        return [this](TMonitorPcap*, const TPacketInfo& info) {
            TKeptRecord kept{info, std::string(info.Payload), std::this_thread::get_id(),
                             std::string(info.Datagram)};
            kept.Info.Payload = {};
            kept.Info.Datagram = {};
            std::lock_guard lock(FMutex);
            FRecords.push_back(std::move(kept));
        };
    }
    std::vector<TKeptRecord> Records() const {
        std::lock_guard lock(FMutex);
        return FRecords;
    }
    std::size_t Count() const {
        std::lock_guard lock(FMutex);
        return FRecords.size();
    }

private:
    mutable std::mutex FMutex;
    std::vector<TKeptRecord> FRecords;
};

inline void WriteCaptureFile(const std::string& path, const std::vector<gen::TCraftedFrame>& frames,
                             gen::TFileFormat format, int linkType = -1) {
    gen::TCaptureFileWriter writer;
    const int type = linkType >= 0 ? linkType : (frames.empty() ? 1 : frames.front().LinkType);
    ASSERT_TRUE(writer.Open(path, type, format)) << writer.Error();
    for (const gen::TCraftedFrame& frame : frames) {
        gen::TCraftedFrame copy = frame;
        copy.LinkType = type;
        ASSERT_TRUE(writer.Write(copy)) << writer.Error();
    }
    ASSERT_TRUE(writer.Close()) << writer.Error();
}

} // namespace murmel::test
