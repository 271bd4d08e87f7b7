# What the package documents besides the README: a manual page for each program in section 1,
# made by help2man from the program's own --help and --version, so the page says what the
# program does; the capture helper's in section 8, written by hand, as it tells how the package
# grants the capture right (the package test checks it against the helper's --help); the
# copyright file and the Debian changelog. Built into build/doc/ and installed below share/.
set(MURMEL_PACKAGE_MAINTAINER_DEFAULT "Murmel View maintainers <maintainers@murmel-view.org>")
# Debian's tools take the packager from DEBFULLNAME and DEBEMAIL: so does the first configure.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(MURMEL_PACKAGE_MAINTAINER_DEFAULT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(MURMEL_PACKAGE_MAINTAINER_DEFAULT "$ENV{DEBEMAIL}")
  endif()
endif()
set(MURMEL_PACKAGE_MAINTAINER "${MURMEL_PACKAGE_MAINTAINER_DEFAULT}" CACHE STRING
    "Name <address> of whoever builds and answers for the package (the Maintainer field)")
if(NOT MURMEL_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "MURMEL_PACKAGE_MAINTAINER is not 'Name <user@host.domain>': "
                      "${MURMEL_PACKAGE_MAINTAINER}")
endif()
# The Debian revision of this build of the program's version: 0.3.0-1.
set(MURMEL_PACKAGE_RELEASE 1 CACHE STRING "The Debian revision of the package")

set(_doc ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${_doc})
set(_doc_outputs)

# The changelog's newest entry must be this version: a version bump without an entry fails here.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in _newest LIMIT_COUNT 1)
if(NOT _newest MATCHES "^murmel-view \\(${PROJECT_VERSION}-${MURMEL_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog.in: the newest entry is not "
                      "${PROJECT_VERSION}-${MURMEL_PACKAGE_RELEASE}: ${_newest}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${_doc}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/man/murmel-capture.8 ${_doc}/murmel-capture.8 @ONLY)

find_program(MURMEL_GZIP gzip REQUIRED)
# Compressed as Debian's policy asks: the most, without a name or a time stamp inside.
function(murmel_gzip_doc name)
  add_custom_command(OUTPUT ${_doc}/${name}.gz
    COMMAND ${MURMEL_GZIP} -9nkf ${_doc}/${name}
    DEPENDS ${_doc}/${name} VERBATIM)
  set(_doc_outputs ${_doc_outputs} ${_doc}/${name}.gz PARENT_SCOPE)
endfunction()
murmel_gzip_doc(changelog.Debian)
murmel_gzip_doc(murmel-capture.8)

find_program(MURMEL_HELP2MAN help2man)
if(NOT MURMEL_HELP2MAN)
  message(WARNING "help2man is missing (scripts/ensure-deps.sh installs it): no manual pages")
endif()
function(murmel_man_page target summary)
  if(NOT TARGET ${target} OR NOT MURMEL_HELP2MAN)
    return()
  endif()
  # C.UTF-8: the page keeps the Korean captions the --help names.
  add_custom_command(OUTPUT ${_doc}/${target}.1
    COMMAND ${MURMEL_HELP2MAN} --no-info --locale=C.UTF-8 --section=1 --name=${summary}
            --output=${_doc}/${target}.1 $<TARGET_FILE:${target}>
    DEPENDS ${target} VERBATIM)
  murmel_gzip_doc(${target}.1)
  set(_doc_outputs ${_doc_outputs} PARENT_SCOPE)
  install(FILES ${_doc}/${target}.1.gz DESTINATION share/man/man1)
endfunction()
murmel_man_page(murmel-view "show a chat service's messages found in the network traffic")
murmel_man_page(murmel-dump "write a chat service's messages from a capture or an adapter")
murmel_man_page(murmel-feed "a demo chat service on 127.0.0.1")
murmel_man_page(murmel-gen "write capture files of crafted frames")

add_custom_target(murmel-doc ALL DEPENDS ${_doc_outputs})
install(FILES ${_doc}/murmel-capture.8.gz DESTINATION share/man/man8)
install(FILES ${_doc}/copyright ${_doc}/changelog.Debian.gz DESTINATION share/doc/murmel-view)
# Lintian's view of tags that do not fit this package, each with the reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME murmel-view)
