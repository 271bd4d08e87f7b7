# The Windows build (scripts/build-windows.sh, cross-built with mingw-w64 and tested under wine):
# what Debian does not package for Windows, made here, and the choice of the Windows sources.
#
# - ICU: Windows offers none that wine has, and the filter needs only u_foldCase. Debian's ICU
#   headers are used as they are, and u_foldCase reads a table made at build time from Debian's
#   libicu by a program run on the build machine, so both builds fold alike.
# - GoogleTest from Debian's source (/usr/src/googletest).
# - Tests run under wine: tests/windows/wine-run.sh is the emulator of every test and of the test
#   discovery, in a wine prefix of the build's own.
# - The MinGW runtime DLLs are copied beside the programs.
# - SQLite, built by scripts/build-windows.sh from Debian's sqlite3 source (the release of the
#   machine's libsqlite3), linked statically.

enable_language(RC)
set(MURMEL_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MURMEL_WINE_RUN})
# Unicode arguments and wide Windows calls everywhere.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The log view names its scroll and key codes as Windows does: <windows.h> (through Winsock's
# headers) must not make macros of them.
add_compile_definitions(NOSCROLL NOVIRTUALKEYCODES)
# <arpa/inet.h> and its kin, for the byte-order and address functions: Winsock's.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/cmake/windows/include)
link_libraries(ws2_32 iphlpapi ole32 shell32 advapi32)
add_compile_options(-include ${PROJECT_SOURCE_DIR}/cmake/windows/include/murmel-windows-types.h)

# ---- ICU's case folding ----
find_program(MURMEL_HOST_CXX NAMES g++ c++ REQUIRED)
set(_icu_root ${CMAKE_BINARY_DIR}/icu)
if(NOT EXISTS /usr/include/unicode/uchar.h)
  message(FATAL_ERROR "Debian's ICU headers (libicu-dev) are missing")
endif()
file(COPY /usr/include/unicode DESTINATION ${_icu_root}/include)
add_custom_command(OUTPUT ${_icu_root}/icu-fold-table-gen
  COMMAND ${MURMEL_HOST_CXX} -O1 -o ${_icu_root}/icu-fold-table-gen
          ${PROJECT_SOURCE_DIR}/cmake/windows/IcuFoldTableGen.cpp -licuuc
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/IcuFoldTableGen.cpp
  COMMENT "Building the case-folding table maker for the build machine")
add_custom_command(OUTPUT ${_icu_root}/gen/IcuFoldTable.inc
  COMMAND ${_icu_root}/icu-fold-table-gen ${_icu_root}/gen/IcuFoldTable.inc
  DEPENDS ${_icu_root}/icu-fold-table-gen
  COMMENT "Writing ICU's case folding as a table")
file(MAKE_DIRECTORY ${_icu_root}/gen)
add_library(murmel_icu_fold STATIC ${PROJECT_SOURCE_DIR}/cmake/windows/IcuFold.cpp
                                   ${_icu_root}/gen/IcuFoldTable.inc)
target_include_directories(murmel_icu_fold SYSTEM PUBLIC ${_icu_root}/include)
target_include_directories(murmel_icu_fold PRIVATE ${_icu_root}/gen)
target_compile_definitions(murmel_icu_fold PUBLIC U_STATIC_IMPLEMENTATION)
add_library(ICU::uc ALIAS murmel_icu_fold)
# FindICU then finds these and leaves the target above as ICU::uc.
set(ICU_INCLUDE_DIR ${_icu_root}/include CACHE PATH "" FORCE)
set(ICU_UC_LIBRARY_RELEASE ${CMAKE_BINARY_DIR}/lib/libmurmel_icu_fold.a CACHE FILEPATH "" FORCE)

# ---- libpcap's public header (the library is loaded at run time) ----
if(NOT EXISTS /usr/include/pcap/pcap.h)
  message(FATAL_ERROR "Debian's libpcap header (libpcap-dev) is missing")
endif()
file(COPY /usr/include/pcap /usr/include/pcap.h DESTINATION ${CMAKE_BINARY_DIR}/pcap/include)
include_directories(AFTER SYSTEM ${CMAKE_BINARY_DIR}/pcap/include)

# ---- SQLite (the archive) ----
if(NOT MURMEL_SQLITE_WINDOWS_PREFIX OR NOT EXISTS ${MURMEL_SQLITE_WINDOWS_PREFIX}/lib/libsqlite3.a)
  message(FATAL_ERROR "MURMEL_SQLITE_WINDOWS_PREFIX must name the SQLite scripts/build-windows.sh "
                      "builds (${MURMEL_SQLITE_WINDOWS_PREFIX})")
endif()
# Under the name the Linux build's pkg-config gives it, so archive/ and its tests link it alike.
add_library(PkgConfig::SQLITE3 STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SQLITE3 PROPERTIES
  IMPORTED_LOCATION ${MURMEL_SQLITE_WINDOWS_PREFIX}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${MURMEL_SQLITE_WINDOWS_PREFIX}/include)

# ---- GoogleTest ----
if(MURMEL_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(_gtest gtest gtest_main)
    if(NOT TARGET GTest::${_gtest})
      add_library(GTest::${_gtest} ALIAS ${_gtest})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
  set(GTEST_FOUND TRUE)
  # Test lists are read by running each test program under wine once it is built.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE POST_BUILD)
endif()

# ---- The MinGW runtime beside the programs ----
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}")
    message(FATAL_ERROR "MinGW runtime ${_dll} not found")
  endif()
  file(COPY ${_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  list(APPEND MURMEL_MINGW_RUNTIME ${_path})
endforeach()

# Sources of the Linux build that have no Windows counterpart yet and are left out (none now).
set(MURMEL_WINDOWS_NOT_YET)

# Each source X.cpp of a target that has a Windows counterpart XWin.cpp beside it is replaced by
# it: the POSIX file stays the Linux build's, unchanged. Called once all targets exist.
function(murmel_windows_sources)
  # No capture helper on Windows: the capture component opens the adapter in its own process.
  if(TARGET murmel_capture)
    target_sources(murmel_capture PRIVATE ${PROJECT_SOURCE_DIR}/capture/InProcessCapture.cpp)
  endif()
  # The viewer runs from the build folder with Qt's DLLs and the plug-ins it loads beside it:
  # the Windows platform and the native style.
  if(TARGET murmel-view)
    set(_qt ${MURMEL_QT_WINDOWS_PREFIX})
    set(_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    add_custom_target(murmel_qt_runtime
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qt}/bin/Qt6Core.dll ${_qt}/bin/Qt6Gui.dll
              ${_qt}/bin/Qt6Widgets.dll ${_bin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_bin}/platforms ${_bin}/styles
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qt}/plugins/platforms/qwindows.dll
              ${_bin}/platforms
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qt}/plugins/styles/qwindowsvistastyle.dll
              ${_bin}/styles
      VERBATIM)
    add_dependencies(murmel-view murmel_qt_runtime)
    # A window program: started from the desktop it opens no console beside its window.
    # (The subsystem only: Qt's WinMain entry point would replace the wide main.)
    target_link_options(murmel-view PRIVATE -Wl,--subsystem,windows)
  endif()
  set(_dirs ${PROJECT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "UTILITY" OR _type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(_sources ${_target} SOURCES)
      set(_new)
      set(_changed FALSE)
      foreach(_source IN LISTS _sources)
        set(_path ${_source})
        if(NOT IS_ABSOLUTE "${_path}")
          set(_path ${_dir}/${_path})
        endif()
        string(REGEX REPLACE "\\.cpp$" "Win.cpp" _win "${_path}")
        if(_path IN_LIST MURMEL_WINDOWS_NOT_YET)
          set(_changed TRUE)
        elseif(NOT _win STREQUAL _path AND EXISTS ${_win})
          list(APPEND _new ${_win})
          set(_changed TRUE)
        else()
          list(APPEND _new ${_path})
        endif()
      endforeach()
      if(_changed)
        set_property(TARGET ${_target} PROPERTY SOURCES ${_new})
      endif()
      # Every program runs with UTF-8 as its ANSI code page (cmake/windows/Utf8.manifest), so
      # file names reach the C runtime as the UTF-8 they are inside.
      if(_type STREQUAL "EXECUTABLE")
        target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/Utf8Manifest.rc)
      endif()
      # A program with a main.cpp starts at the wide entry point, which hands its main UTF-8.
      if(_type STREQUAL "EXECUTABLE")
        foreach(_source IN LISTS _new)
          if(_source MATCHES "/main\\.cpp$")
            set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
              PROPERTIES COMPILE_DEFINITIONS main=MurmelUtf8Main)
            target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/WideMain.cpp)
            target_link_options(${_target} PRIVATE -municode)
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
endfunction()
