#pragma once
// A program of ours may carry a file capability (the capture helper's cap_net_raw; an old
// install gave the viewer and murmel-dump theirs) so that a desktop user can capture. Such a
// program runs in secure-execution mode, where the C library already ignores LD_LIBRARY_PATH and
// friends; variables that make our own code or Qt load a library from a path of the caller's
// choosing must be ignored the same way, or any local user could run code with the capture right.
namespace murmel {

// True when the process runs with more rights than its caller (file capabilities, set-id).
bool SecureExecution();

// In secure-execution mode, removes from the environment every variable that names a library
// or plugin to load. Does nothing otherwise. Call first thing in main, before any thread.
void DropLibraryPathsWhenPrivileged();

} // namespace murmel
