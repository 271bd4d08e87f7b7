#pragma once
// murmel-dump's readers of the archive: --search and --sessions.
#include "cli/dump/DumpOptions.h"

#include <string>

namespace murmel::dump {

// The archive the options name, or the user's own; empty when no place is known.
std::string ArchivePathOf(const TDumpOptions& options);

// Exit codes: 0 found (listed), 1 nothing found or the archive cannot be read or output failed.
int SearchArchive(const TDumpOptions& options);
int ListSessions(const TDumpOptions& options);

} // namespace murmel::dump
