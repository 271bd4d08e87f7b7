#pragma once
// The command line of murmel-gen, callable in-process for tests.
#include <cstdio>
#include <string>
#include <vector>

namespace murmel::gen {

// Runs murmel-gen with args (without the program name). Messages go to err, help to out.
// Returns the exit code: 0 done, 1 failed (input or output), 2 bad usage.
int RunGenCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace murmel::gen
