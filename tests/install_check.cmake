# Installs the build tree into a fresh prefix and checks that every file is
# where a user's system looks for it.  -DBUILD=<build tree> -DPREFIX=<dir>
# -DMAN_PAGES=ON|OFF -DPNG_ICONS=ON|OFF (whether the build made the manual
# pages and the 48x48 icons)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(files bin/torvane bin/vesk bin/pcdemos-capture
          share/doc/pcdemos/README.md share/doc/pcdemos/ROM_DATA.md
          share/doc/pcdemos/copyright share/doc/pcdemos/changelog.gz
          share/applications/torvane.desktop share/applications/vesk.desktop
          share/metainfo/org.example.pcdemos.torvane.metainfo.xml
          share/metainfo/org.example.pcdemos.vesk.metainfo.xml
          share/icons/hicolor/scalable/apps/torvane.svg share/icons/hicolor/scalable/apps/vesk.svg)
if(MAN_PAGES)
  list(APPEND files share/man/man6/torvane.6.gz share/man/man6/vesk.6.gz share/man/man1/pcdemos-capture.1.gz)
endif()
if(PNG_ICONS)
  list(APPEND files share/icons/hicolor/48x48/apps/torvane.png share/icons/hicolor/48x48/apps/vesk.png)
endif()
foreach(file ${files})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# the capture tool has a name of the project's own once installed
if(EXISTS "${PREFIX}/bin/capture")
  message(FATAL_ERROR "installed as bin/capture, a name other programs want")
endif()
execute_process(COMMAND "${PREFIX}/bin/torvane" --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version MATCHES "^torvane [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "the installed torvane says '${version}' (exit ${result})")
endif()
# and its usage says so, for the help and for a mistake
execute_process(COMMAND "${PREFIX}/bin/pcdemos-capture" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT help MATCHES "\nusage: pcdemos-capture torvane\\|vesk " OR NOT help MATCHES "\n  pcdemos-capture vesk ")
  message(FATAL_ERROR "the installed pcdemos-capture --help does not name it (exit ${result}):\n${help}")
endif()
execute_process(COMMAND "${PREFIX}/bin/pcdemos-capture" torvane --frames ERROR_VARIABLE usage RESULT_VARIABLE result)
if(NOT result EQUAL 2 OR NOT usage MATCHES "\nusage: pcdemos-capture torvane\\|vesk .*; pcdemos-capture --help tells more\n$")
  message(FATAL_ERROR "the installed pcdemos-capture's usage does not name it (exit ${result}):\n${usage}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
