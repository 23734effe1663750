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
# whatever a test forgets to redirect.
set(ZEMBRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${ZEMBRA_TEST_HOME}/config ${ZEMBRA_TEST_HOME}/data ${ZEMBRA_TEST_HOME}/runtime)
set(ZEMBRA_TEST_ENV
  "HOME=${ZEMBRA_TEST_HOME}"
  "XDG_CONFIG_HOME=${ZEMBRA_TEST_HOME}/config"
  "XDG_DATA_HOME=${ZEMBRA_TEST_HOME}/data"
  "XDG_RUNTIME_DIR=${ZEMBRA_TEST_HOME}/runtime"
  "ZEMBRA_REGISTRY=${ZEMBRA_TEST_HOME}/data/registry.ini"
  "ZEMBRA_LIB_DIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
  "QT_QPA_PLATFORM=offscreen"
  "LC_ALL=C.UTF-8")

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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${ZEMBRA_TEST_ENV}")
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
