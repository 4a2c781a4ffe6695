# Helpers for the deliverables, their unit tests and their benchmarks.
#
#   qor_library(Name [NOT_DELIVERED] SOURCES ... [LINKS ...] [PUBLIC_INCLUDE dir...])
#       shared library Name.so in the program folder, no lib prefix
#   qor_program(Name [NOT_DELIVERED] SOURCES ... [LINKS ...])
#       program Name in the program folder
#   qor_unit_test(Name LABEL label... SOURCES ... [LINKS ...])
#       GoogleTest program, one ctest test per suite under every label given
#       ("threads" marks the programs that scripts/tsan.sh runs)
#   qor_benchmark(Name SOURCES ... [LINKS ...])
#       Google Benchmark program; built outside the sanitizer build, never run
#       by ctest
#
# Every program and library gets a linker map beside it (Name.map), which the
# crash report reads to name the functions of a call stack.
#
# The target `programs` builds every deliverable: the programs and libraries
# made by qor_program and qor_library, except helpers of the tests (any source
# in a tests/ folder) and those declared NOT_DELIVERED (developer tools).

set(_QOR_DELIVERABLE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The standard library's headers are most of the text of every source, and
# GoogleTest's of every test source. They are precompiled once for each kind of
# compile and every target reuses its kind's: the compiler takes a precompiled
# header only where it was made with the same code model (-fPIC for libraries,
# -fPIE for programs), optimisation and sanitizers, which all targets of one
# kind share. qor_shared_precompiled_headers() makes the three owners; the top
# directory calls it once GoogleTest is found, before adding the folders.
set(_QOR_STD_HEADERS algorithm atomic chrono cstdint cstdio cstdlib cstring functional map memory mutex set
  string thread unordered_map utility vector)
function(qor_shared_precompiled_headers)
  set(headers)
  foreach(header IN LISTS _QOR_STD_HEADERS)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  set(anchor ${_QOR_DELIVERABLE_DIR}/PchAnchor.cpp)
  add_library(qor_pch_library OBJECT ${anchor})
  set_target_properties(qor_pch_library PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(qor_pch_library PRIVATE ${headers})
  # An object library has no -fPIE of its own: it is given what programs get.
  add_library(qor_pch_program OBJECT ${anchor})
  set_target_properties(qor_pch_program PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(qor_pch_program PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_precompile_headers(qor_pch_program PRIVATE ${headers})
  add_library(qor_pch_test OBJECT ${anchor})
  set_target_properties(qor_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(qor_pch_test PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  _qor_test_compile_settings(qor_pch_test)
  target_link_libraries(qor_pch_test PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(qor_pch_test PRIVATE <gtest/gtest.h>)
endfunction()

# C programs have nothing to gain from the C++ headers and are left as they are.
function(_qor_precompile target kind)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(TARGET qor_pch_${kind} AND NOT sources)
    target_precompile_headers(${target} REUSE_FROM qor_pch_${kind})
  endif()
endfunction()

# What every test program is compiled with.
function(_qor_test_compile_settings target)
  target_compile_definitions(${target} PRIVATE
    QOR_BIN_DIR="${QOR_BIN_DIR}"
    QOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PYDICOM_DATA_DIR="${PYDICOM_DATA_DIR}")
  # Most of the build's time goes into the test sources: under the sanitizers
  # they build without optimisation (the libraries they drive keep theirs).
  if(CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

if(NOT TARGET programs)
  add_custom_target(programs)
endif()

# Adds the target to `programs` unless one of its sources lies in a tests/
# folder of the source tree.
function(_qor_deliverable target)
  foreach(source IN LISTS ARGN)
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${absolute})
    if(relative MATCHES "(^|/)tests/")
      return()
    endif()
  endforeach()
  add_dependencies(programs ${target})
endfunction()

# The map lists every function as "SSSS:OOOOOOOO name": the loadable segment
# that holds it (from 1, in program-header order) and its offset in that
# segment, as the crash capture numbers them at run time (cmake/write-map.sh).
function(_qor_linker_map target file)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${_QOR_DELIVERABLE_DIR}/write-map.sh $<TARGET_FILE:${target}> ${QOR_BIN_DIR}/${file}
    BYPRODUCTS ${QOR_BIN_DIR}/${file}
    VERBATIM)
endfunction()

function(qor_library name)
  cmake_parse_arguments(Q "NOT_DELIVERED" "" "SOURCES;LINKS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} SHARED ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  _qor_precompile(${name} library)
  if(Q_LINKS)
    target_link_libraries(${name} PUBLIC ${Q_LINKS})
  endif()
  if(Q_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${Q_PUBLIC_INCLUDE})
  endif()
  _qor_linker_map(${name} ${name}.map)
  if(NOT Q_NOT_DELIVERED)
    _qor_deliverable(${name} ${Q_SOURCES})
  endif()
endfunction()

function(qor_program name)
  cmake_parse_arguments(Q "NOT_DELIVERED" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  _qor_precompile(${name} program)
  if(Q_LINKS)
    target_link_libraries(${name} PRIVATE ${Q_LINKS})
  endif()
  _qor_linker_map(${name} ${name}.map)
  if(NOT Q_NOT_DELIVERED)
    _qor_deliverable(${name} ${Q_SOURCES})
  endif()
endfunction()

function(qor_unit_test name)
  cmake_parse_arguments(Q "" "" "LABEL;SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_LINKS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  _qor_test_compile_settings(${name})
  _qor_precompile(${name} test)
  _qor_linker_map(${name} ${name}.map)
  if(NOT Q_LABEL)
    set(Q_LABEL ${name})
  endif()
  # One ctest test per suite: its cases share one process, which keeps the
  # sanitizer's start-up cost down. The list is written once the program is
  # built and read by ctest. The labels travel comma-separated.
  list(JOIN Q_LABEL "," labels)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DTARGET=${name} -DLABELS=${labels}
      -DWORKDIR=${QOR_BIN_DIR} -DOUT=${suites} -DTIMEOUT=1200
      -P ${_QOR_DELIVERABLE_DIR}/ListSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\n"
    "else()\n  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

function(qor_benchmark name)
  cmake_parse_arguments(Q "" "" "SOURCES;LINKS" ${ARGN})
  # Benchmarks measure the Release build; the sanitizer builds leave them out.
  if(NOT TARGET benchmark::benchmark OR CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$")
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_LINKS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    INSTALL_RPATH "$ORIGIN/../bin" BUILD_RPATH "$ORIGIN/../bin")
endfunction()


