# Debian's hardening flags (dpkg-buildflags with every hardening feature on: stack protector,
# fortified functions, format checks, read-only relocations bound at start) for the programs that
# are installed, the capture helper first: it runs with the capture right. Only the hardening
# flags are taken, not the optimisation or debugging ones the build type chooses. Without
# dpkg-buildflags, and in sanitizer and fuzzing builds (whose own checks fortification would
# hide), nothing.
include_guard(GLOBAL)

set(_murmel_hardening_compile "")
set(_murmel_hardening_link "")
find_program(MURMEL_DPKG_BUILDFLAGS dpkg-buildflags)
# Debian's flags are for ELF programs: the Windows build (PE, its own linker) takes none.
if(MURMEL_DPKG_BUILDFLAGS AND NOT MURMEL_SANITIZE AND NOT MURMEL_FUZZ AND NOT WIN32)
  foreach(_kind CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${MURMEL_DPKG_BUILDFLAGS} --get ${_kind}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      continue()
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    foreach(_flag IN LISTS _flags)
      if(_flag MATCHES "^-fstack-(protector|clash-protection)|^-fcf-protection|^-Wformat|^-Werror=format-security$")
        list(APPEND _murmel_hardening_compile ${_flag})
      elseif(_flag MATCHES "^-D_FORTIFY_SOURCE=")
        # Fortification needs optimisation: a Debug build leaves it out.
        list(APPEND _murmel_hardening_compile "$<$<NOT:$<CONFIG:Debug>>:${_flag}>")
      elseif(_flag MATCHES "^-Wl,-z,(relro|now)$")
        list(APPEND _murmel_hardening_link ${_flag})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _murmel_hardening_compile)
  list(REMOVE_DUPLICATES _murmel_hardening_link)
endif()
# Read by murmel_harden from whichever folder calls it (the guard includes this file once).
set_property(GLOBAL PROPERTY MURMEL_HARDENING_COMPILE "${_murmel_hardening_compile}")
set_property(GLOBAL PROPERTY MURMEL_HARDENING_LINK "${_murmel_hardening_link}")

# Gives target the hardening flags (its own sources; the static libraries it links are built as
# they are).
function(murmel_harden target)
  get_property(_compile GLOBAL PROPERTY MURMEL_HARDENING_COMPILE)
  get_property(_link GLOBAL PROPERTY MURMEL_HARDENING_LINK)
  target_compile_options(${target} PRIVATE ${_compile})
  target_link_options(${target} PRIVATE ${_link})
endfunction()
