#pragma once
// Exact capture files from a small text description, for golden tests: one frame or setting per
// line, "#" starts a comment. Example:
//
//   link ethernet
//   defaults src=203.0.113.7:7777 dst=192.168.0.10:51234
//   tcp flags=S
//   tcp text="CHAT_LOGIN 0 무르멜\r\n"          # UTF-8 here, code page 949 in the frame
//   tcp text="CHAT_PRINT_MSG 0 1 1 0 1채널 0 홍길동 0 0 ffffff--안녕\r\n" count=3
//   udp src=10.0.0.1:53 dst=10.0.0.2:40000 hex="00 01 ff"
//   arp pad=60
//
// ScriptHelp() describes every setting and key. Owner thread only.
#include "cli/gen/FrameCraft.h"

#include <string>
#include <string_view>
#include <vector>

namespace murmel::gen {

struct TScript {
    int LinkType = 1; // the file's link type
    std::vector<TCraftedFrame> Frames;
};

// Parses the script; on failure returns false with "name:line: what" in error.
bool ParseScript(std::string_view text, const std::string& name, TScript& script,
                 std::string& error);

// The description of the script language, for the command line's help.
const char* ScriptHelp();

} // namespace murmel::gen
