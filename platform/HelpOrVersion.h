#pragma once
// The two arguments every program answers alike, before it reads any other: --help (or -h)
// prints its usage on stdout, --version "program N.N.N". No toolkit.
#include <optional>
#include <string_view>

namespace murmel {

// The exit status (0) when argument is --help, -h or --version, after printing the answer;
// no value for any other argument.
std::optional<int> AnswerHelpOrVersion(std::string_view argument, std::string_view program,
                                       const char* usage);

} // namespace murmel
