# Checks the export or import table of one built library.
#
#   cmake -DCHECK=exports|imports -DFORMAT=pe|elf -DLIBRARY=<file>
#         -DOBJDUMP=<objdump> [-DNM=<nm>] [-DEXPECTED=<name;name>] -P check_library.cmake
#
# exports: the library exports exactly EXPECTED, by these names (no leading
#          underscore, no @N on 32-bit Windows); by default the VST 2.4
#          entry's two, VSTPluginMain and main.
# imports: the library needs nothing beyond the system's own libraries
#          (library_tables.cmake says which).
# Every problem is reported, one per line, before the script fails.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/library_tables.cmake)

foreach(_var CHECK FORMAT LIBRARY OBJDUMP)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "check_library: -D${_var}=... is missing")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_library: ${LIBRARY} does not exist; build the library first")
endif()
if(NOT DEFINED EXPECTED)
  set(EXPECTED VSTPluginMain main)
endif()

set(_problems "")
if(CHECK STREQUAL "exports")
  qv_library_exports(_found ${FORMAT} ${LIBRARY} ${OBJDUMP} "${NM}")
  qv_check_exports(_problems "${_found}" "${EXPECTED}")
elseif(CHECK STREQUAL "imports")
  qv_library_imports(_found ${FORMAT} ${LIBRARY} ${OBJDUMP})
  qv_check_imports(_problems "${_found}" ${FORMAT})
else()
  message(FATAL_ERROR "check_library: CHECK must be exports or imports, not '${CHECK}'")
endif()

list(JOIN _found ", " _found_text)
message(STATUS "${LIBRARY}: ${CHECK}: ${_found_text}")
if(_problems)
  list(JOIN _problems "\n" _text)
  message(FATAL_ERROR "${LIBRARY}:\n${_text}")
endif()
