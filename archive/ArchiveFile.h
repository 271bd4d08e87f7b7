#pragma once

#include <string>

// The archive's file on the operating system: its place, its folders and rights, a damaged one
// moved aside. POSIX in ArchiveFile.cpp, Windows in ArchiveFileWin.cpp (names are UTF-8 on both;
// wide strings only at the Windows calls). Called from the thread that opens the archive.
namespace murmel::archive_file {

enum class TFileFailure { None, Unwritable, CannotOpen };

// Makes the archive's folders and the file itself, if missing, readable by the user alone: on
// POSIX the folders 0700 and the file 0600; on Windows the user's own profile folder
// (%LOCALAPPDATA%), whose access list admits only the user, is that control, and what is made
// in it inherits that list. Gives None, or the failure with its reason in error.
TFileFailure MakeFile(const std::string& path, std::string& error);

// Whether the volume holding path is read-only (nobody can change the file there, and SQLite
// could not make the shared-memory file its WAL readers need).
bool OnReadOnlyVolume(const std::string& path);

// An SQLite URI that opens path as immutable.
std::string ImmutableUri(const std::string& path);

bool Exists(const std::string& path);

// Renames from to to (no file of that name may be there); false with the reason in error.
bool MoveAside(const std::string& from, const std::string& to, std::string& error);

// The local time now as YYYYmmdd-HHMMSS, for the name of a file moved aside.
std::string LocalStamp();

// $XDG_DATA_HOME/murmel-view/archive.sqlite (or ~/.local/share/...); on Windows
// %LOCALAPPDATA%\murmel-view\archive.sqlite. Empty when there is no such folder.
std::string DefaultPath();

} // namespace murmel::archive_file
