// On Windows a program never runs with more rights than the one who started it: there are no
// set-id bits or file capabilities, and an elevated copy is a new process that its user agreed
// to. The capture library's place is fixed (the driver's folder under the system folder), not
// taken from the environment, so nothing here needs dropping.
#include "platform/SecureEnvironment.h"

namespace murmel {

bool SecureExecution() {
    return false;
}

void DropLibraryPathsWhenPrivileged() {}

} // namespace murmel
