#pragma once
// What the end of a capture tells about the chat stream, as murmel-dump prints it on standard
// error: the frames with a wrong checksum, the bytes missing, and one line per flow that had
// gaps or dropped lines (its addresses and ports, the gaps, the bytes skipped, and the lines
// dropped at gaps, at the flow's start and at its end).
// Read while no capture thread exists.
#include "chat/ChatPipeline.h"

#include <string>

namespace murmel {

// "203.0.113.7:7777 > 192.168.0.10:51234", IPv6 addresses in brackets.
std::string FlowName(const TFlowKey& key);

// The lines, each ending in LF; empty when there is nothing to tell.
std::string StreamEndReport(const TChatPipeline& pipeline);

} // namespace murmel
