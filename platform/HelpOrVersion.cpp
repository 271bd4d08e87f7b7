#include "platform/HelpOrVersion.h"

#include "platform/Version.h"

#include <cstdio>

namespace murmel {

std::optional<int> AnswerHelpOrVersion(std::string_view argument, std::string_view program,
                                       const char* usage) {
    if (argument == "--help" || argument == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argument == "--version") {
        std::printf("%.*s %.*s\n", static_cast<int>(program.size()), program.data(),
                    static_cast<int>(kVersion.size()), kVersion.data());
        return 0;
    }
    return std::nullopt;
}

} // namespace murmel
