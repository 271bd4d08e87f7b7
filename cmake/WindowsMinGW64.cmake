# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and std::mutex need). scripts/build-windows.sh passes MURMEL_QT_WINDOWS_PREFIX, the
# Qt it built for Windows; programs (moc, lrelease, the host's own tools) come from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_murmel_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_murmel_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_murmel_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_murmel_triple}-windres)
set(CMAKE_AR ${_murmel_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_murmel_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MURMEL_QT_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_murmel_triple})
if(MURMEL_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MURMEL_QT_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
