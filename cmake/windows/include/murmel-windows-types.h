#pragma once
// Included first in every file of the Windows build: POSIX type names that MinGW's headers lack.
// timeval's microseconds are a long there, as suseconds_t is on Linux.
typedef long suseconds_t;

// Descriptors that programs started later do not inherit: Windows' own flag.
#include <fcntl.h>
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
