# One place for the compile settings every target of the project links
# (backoffice_common), the instrumented builds, and the compiler cache. The switches
# themselves are declared in Options.cmake.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(backoffice_common INTERFACE)
# Beyond -Wall -Wextra: a base class deleted through its pointer, C casts that hide
# what they convert, and a local that hides a member or an outer name (a bug waiting:
# the next edit reads the wrong one).
target_compile_options(backoffice_common INTERFACE -Wall -Wextra -Wpedantic
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Wshadow>)
if(BACKOFFICE_WERROR)
  target_compile_options(backoffice_common INTERFACE -Werror)
endif()
target_compile_definitions(backoffice_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS)

if(BACKOFFICE_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(backoffice_common INTERFACE ${_san})
  target_link_options(backoffice_common INTERFACE ${_san})
endif()

if(BACKOFFICE_TSAN)
  set(_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(backoffice_common INTERFACE ${_tsan})
  target_link_options(backoffice_common INTERFACE ${_tsan})
endif()

# Everything the fuzz targets link is instrumented for coverage and AddressSanitizer;
# the targets themselves add the fuzzer's main (backoffice_fuzz_target).
if(BACKOFFICE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=fuzzer-no-link,address)
endif()

function(backoffice_fuzz_target target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address)
endfunction()
