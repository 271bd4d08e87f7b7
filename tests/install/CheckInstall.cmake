file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/murmel-view bin/murmel-dump bin/murmel-feed bin/murmel-gen
             libexec/murmel/murmel-capture share/applications/murmel-view.desktop
             share/icons/hicolor/scalable/apps/murmel-view.svg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The translations are built into the viewer, so no copy of it depends on files beside it.
if(EXISTS ${PREFIX}/share/murmel-view/translations)
  message(FATAL_ERROR "translations installed as files: the viewer carries them as resources")
endif()
# The helper is not a command: it is not among them.
if(EXISTS ${PREFIX}/bin/murmel-capture)
  message(FATAL_ERROR "the capture helper is installed in bin/")
endif()
file(STRINGS ${PREFIX}/share/applications/murmel-view.desktop exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=murmel-view")
  message(FATAL_ERROR "desktop entry runs '${exec}'")
endif()
# The installed murmel-dump finds the installed helper (../libexec/murmel from bin/): the answer
# for an adapter that does not exist comes from the helper, with or without the capture right.
execute_process(COMMAND ${PREFIX}/bin/murmel-dump -i murmelnone0 RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 1 OR NOT errors MATCHES "^murmel-dump: murmelnone0: " OR errors MATCHES "missing")
  message(FATAL_ERROR "the installed murmel-dump did not reach the installed helper (${result}): ${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
