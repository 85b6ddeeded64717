# Every switch of the build, declared here once, and the summary printed at the end
# of configuring. Nothing else in the tree may declare an option or a cache entry
# that changes what is built: a newcomer reads this file to know them all.

option(BACKOFFICE_TESTS "Build the tests" ON)
option(BACKOFFICE_GUI "Build the windows (off: cores and their tests only)" ON)
option(BACKOFFICE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer, in a build directory of its own (it cannot share one with
# the option above): cmake -B build-tsan -DBACKOFFICE_TSAN=ON -DBACKOFFICE_TESTS=ON
option(BACKOFFICE_TSAN "Build with ThreadSanitizer" OFF)
# The libFuzzer targets, clang only; the whole build is then instrumented for them.
option(BACKOFFICE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
# The test command turns it on: a new warning fails the build there.
option(BACKOFFICE_WERROR "Treat compiler warnings as errors" OFF)
# Install rules and CPack settings of the Debian packages (scripts/package.sh); the
# other builds neither need help2man nor make the man pages.
option(BACKOFFICE_PACKAGE "Install rules and CPack settings of the Debian packages" OFF)
# Every test has a time limit, also those that set none of their own: a test that
# hangs fails after it instead of holding CI for its whole run.
set(BACKOFFICE_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run before CTest fails it")

if(BACKOFFICE_SANITIZE AND BACKOFFICE_TSAN)
  message(FATAL_ERROR "BACKOFFICE_SANITIZE and BACKOFFICE_TSAN exclude each other; use two build directories")
endif()
if(BACKOFFICE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "BACKOFFICE_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ (scripts/fuzz.sh)")
endif()

# A single-configuration build given no type gets one with optimisation and symbols.
get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
  set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Debug Release RelWithDebInfo MinSizeRel)
endif()

# The options and the tools found, one line each, after the whole tree is configured.
function(backoffice_print_summary)
  message(STATUS "")
  message(STATUS "Build summary of ${PROJECT_NAME} ${PROJECT_VERSION}")
  foreach(_name CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER_ID CMAKE_CXX_COMPILER_VERSION BACKOFFICE_TESTS
      BACKOFFICE_GUI BACKOFFICE_SANITIZE BACKOFFICE_TSAN BACKOFFICE_FUZZ BACKOFFICE_WERROR BACKOFFICE_PACKAGE
      BACKOFFICE_TEST_TIMEOUT Qt6_VERSION SQLite3_VERSION ODBC_LIBRARY CUPS_VERSION_STRING GTest_VERSION
      CCACHE_PROGRAM NODE_PROGRAM)
    if(DEFINED ${_name})
      set(_value "${${_name}}")
    else()
      set(_value "(not used)")
    endif()
    string(LENGTH "${_name}" _length)
    math(EXPR _pad "28 - ${_length}")
    string(REPEAT "." ${_pad} _dots)
    message(STATUS "  ${_name} ${_dots} ${_value}")
  endforeach()
  message(STATUS "")
endfunction()
