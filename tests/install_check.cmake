# Installs the build tree into a fresh prefix and checks that every file is
# where a user's system looks for it.  -DBUILD=<build tree> -DPREFIX=<dir>
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/torvane bin/vesk bin/capture
             share/doc/pcdemos/README.md share/doc/pcdemos/LICENSE share/doc/pcdemos/ROM_DATA.md
             share/applications/torvane.desktop share/applications/vesk.desktop
             share/icons/hicolor/scalable/apps/torvane.svg share/icons/hicolor/scalable/apps/vesk.svg)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/torvane" --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version MATCHES "^torvane [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "the installed torvane says '${version}' (exit ${result})")
endif()
file(REMOVE_RECURSE "${PREFIX}")
