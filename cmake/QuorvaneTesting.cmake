# GoogleTest for every build, and quorvane_add_test(), which names each test
# after its build (native., win64., win32.) so that one ctest run can hold all
# three builds' tests side by side.
if(CMAKE_CROSSCOMPILING)
  # No Windows library of GoogleTest ships with Debian: build it from the
  # sources that the googletest package installs.
  set(QUORVANE_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest sources make these names themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Windows test programs run under Wine, in a prefix of this build's own so
  # that nothing outside the build tree is touched.
  set(QUORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${QUORVANE_WINEPREFIX} wine)
  # The first start of Wine creates the prefix; do it once, before any test,
  # instead of letting parallel tests race to create it.
  add_test(NAME ${QUORVANE_BUILD_NAME}.wineprefix
           COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${QUORVANE_WINEPREFIX}
                   wineboot --init)
  set_tests_properties(${QUORVANE_BUILD_NAME}.wineprefix PROPERTIES FIXTURES_SETUP wineprefix_${QUORVANE_BUILD_NAME})
endif()

# quorvane_add_test(NAME name SOURCES ... [LIBS ...] [ARGS ...])
function(quorvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quorvane_flags GTest::gtest GTest::gtest_main ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  quorvane_static_runtime(${T_NAME})
  add_test(NAME ${QUORVANE_BUILD_NAME}.${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${QUORVANE_BUILD_NAME}.${T_NAME} PROPERTIES FIXTURES_REQUIRED wineprefix_${QUORVANE_BUILD_NAME})
  endif()
endfunction()
