#pragma once
// A live capture in the program's own process, where there is no capture helper (Windows: the
// packet driver decides who may capture, through its administrators-only option). Internal to the
// capture library.
#include "capture/PcapThread.h"

#include <string>

namespace murmel {

// Opens the adapter with the settings the Linux helper opens it with (whole frames, the read
// timeout, promiscuous or not, the kernel buffer) and activates it; the capture thread then reads
// it (TPcapThread: a live run has LiveFilter set). False with the reason in error, "Cannot open
// adapter: " and libpcap's words for the refusal and its detail (no permission, no such device).
bool OpenAdapterInProcess(const TPcapEntryPoints& pcap, const std::string& adapter,
                          bool promiscuous, int bufferMiB, TCaptureRun& run, std::string& error);

} // namespace murmel
