# Helpers shared by every module's CMakeLists: warnings, module libraries,
# tests with labels and a private home, benchmarks.

# Warnings for a target of our own (never for third-party code).
function(zembra_warnings target)
  if(ZEMBRA_WARNINGS)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
    # GCC 12 reports -Wrestrict inside its own std::string copies at -O2 (a
    # false positive of the compiler, not of our code).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

# A shared module: rpath $ORIGIN so it finds its siblings in lib/.
#   zembra_module(NAME OUTPUT_NAME <file name without lib and .so>
#                 SOURCES ... [LIBS ...])
function(zembra_module name)
  cmake_parse_arguments(M "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  if(M_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  zembra_warnings(${name})
endfunction()

# An executable of ours: rpath $ORIGIN/../lib.
function(zembra_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/../lib" INSTALL_RPATH "$ORIGIN/../lib")
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  zembra_warnings(${name})
endfunction()

# Environment every test runs in: the user's own files are never touched,
# whatever a test forgets to redirect. The tests run through a small wrapper
# that sets it (a list-valued ENVIRONMENT does not survive test discovery).
set(ZEMBRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${ZEMBRA_TEST_HOME}/config ${ZEMBRA_TEST_HOME}/data ${ZEMBRA_TEST_HOME}/runtime)
file(CHMOD ${ZEMBRA_TEST_HOME}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ZEMBRA_TEST_ENV
  "HOME=${ZEMBRA_TEST_HOME}"
  "XDG_CONFIG_HOME=${ZEMBRA_TEST_HOME}/config"
  "XDG_DATA_HOME=${ZEMBRA_TEST_HOME}/data"
  "XDG_RUNTIME_DIR=${ZEMBRA_TEST_HOME}/runtime"
  "ZEMBRA_REGISTRY=${ZEMBRA_TEST_HOME}/data/registry.ini"
  "QT_QPA_PLATFORM=offscreen"
  "LC_ALL=C.UTF-8")
set(ZEMBRA_TEST_WRAPPER ${CMAKE_BINARY_DIR}/test-env.sh)
set(wrapper "#!/bin/sh\n# Runs a test program in the private test environment.\n")
foreach(assignment IN LISTS ZEMBRA_TEST_ENV)
  string(REGEX REPLACE "^([^=]*)=(.*)$" "export \\1='\\2'\n" line "${assignment}")
  string(APPEND wrapper "${line}")
endforeach()
string(APPEND wrapper "exec \"$@\"\n")
file(WRITE ${ZEMBRA_TEST_WRAPPER} "${wrapper}")
file(CHMOD ${ZEMBRA_TEST_WRAPPER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A GoogleTest executable whose cases are registered with CTest one by one.
#   zembra_gtest(NAME SOURCES ... [LIBS ...] [LABEL unit|gui|e2e] [TIMEOUT s])
function(zembra_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  zembra_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zembra_testsupport)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ZEMBRA_TEST_WRAPPER})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()

# A Google Benchmark executable (built, not run by make test).
function(zembra_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  zembra_executable(${name} SOURCES ${B_SOURCES} LIBS ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZEMBRA_BENCHMARKS ${name})
endfunction()
