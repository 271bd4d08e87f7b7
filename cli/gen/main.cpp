// murmel-gen: writes capture files of crafted frames for tests and load (see GenCommand.cpp).
#include "cli/gen/GenCommand.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return murmel::gen::RunGenCommand(args, stdout, stderr);
}
