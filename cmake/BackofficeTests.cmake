# How a test target is declared: backoffice_add_test, one call per test binary. It
# builds the binary, links the shared wait helper, and registers its GoogleTest cases
# with CTest. It must stay the only place that calls gtest_discover_tests, so every
# test gets the same time limit, discovery and database paths.
#
#   backoffice_add_test(<name>
#     SOURCES <file>...            the tests and, unless GTest::gtest_main is linked, a main
#     LIBS <target>...             linked privately
#     [DEFINITIONS <def>...]       compile definitions (NAME="value")
#     [OPTIONS <flag>...]          compile options
#     [DEPENDS <target>...]        built first (programs the tests start)
#     [ENVIRONMENT <VAR=value>...] set for every case
#     [TIMEOUT <seconds>]          instead of BACKOFFICE_TEST_TIMEOUT
#     [SERIAL]                     runs alone (timing, or the whole machine measured)
#     [BOTH_DATABASES])            every case once more on the SQL Server path
#
# BOTH_DATABASES: the suite runs as it is, on the embedded file, and once more through
# QODBC, unixODBC and FreeTDS against the SQL Server test server, those names beginning
# "sqlserver.". Every statement that server receives is logged in sql-log/ and read by
# the T-SQL check after the last of them.

set(BACKOFFICE_SQL_LOG_DIR "${CMAKE_BINARY_DIR}/sql-log")

function(backoffice_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL;BOTH_DATABASES" "TIMEOUT"
    "SOURCES;LIBS;DEFINITIONS;OPTIONS;DEPENDS;ENVIRONMENT")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "backoffice_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "backoffice_add_test(${name}): no SOURCES")
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} backoffice_test_wait backoffice_common)
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_OPTIONS)
    target_compile_options(${name} PRIVATE ${arg_OPTIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()

  list(LENGTH arg_ENVIRONMENT environment_count)
  if(environment_count GREATER 1)
    message(FATAL_ERROR "backoffice_add_test(${name}): one ENVIRONMENT entry at most")
  endif()
  set(properties)
  if(arg_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  set(discover_properties)
  if(properties)
    set(discover_properties PROPERTIES ${properties})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${discover_properties})
  if(arg_BOTH_DATABASES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "sqlserver."
      PROPERTIES ${properties}
      ENVIRONMENT_MODIFICATION "COOKHUB_TEST_BACKEND=set:sqlserver"
      FIXTURES_REQUIRED sql_log)
  endif()
endfunction()
