# The two Windows builds, configured and built from the native build as
# sub-builds in its own tree, and their tests included in its ctest run.
include(ExternalProject)

set(_cross_tests ${CMAKE_BINARY_DIR}/cross-builds-tests.cmake)
file(WRITE ${_cross_tests} "# Generated: the Windows builds' tests join this build's ctest run.\n")

foreach(_arch IN ITEMS win64 win32)
  if(_arch STREQUAL win64)
    set(_toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw64.cmake)
  else()
    set(_toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw32.cmake)
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/${_arch})
  ExternalProject_Add(quorvane_${_arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${_toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DQUORVANE_DIST_DIR=${QUORVANE_DIST_DIR}
      -DQUORVANE_TESTS=${QUORVANE_TESTS}
      -DQUORVANE_WERROR=${QUORVANE_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  file(APPEND ${_cross_tests} "subdirs(\"${_dir}\")\n")
endforeach()

set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_cross_tests})
