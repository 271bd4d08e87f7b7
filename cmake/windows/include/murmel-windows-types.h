#pragma once
// Included first in every file of the Windows build: POSIX type names that MinGW's headers lack.
// timeval's microseconds are a long there, as suseconds_t is on Linux.
typedef long suseconds_t;
