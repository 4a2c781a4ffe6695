# Fuzz smoke runs: a libFuzzer target built by clang in a build of its own
# and run for a short while over a seed corpus, as one ctest test.
#
#   qor_fuzz_smoke(TestName FUZZ_DIR dir TARGET name CORPUS dir... [LABEL label]
#                  [SECONDS n] [SUPPRESSIONS file])
#       FUZZ_DIR holds a CMake project that builds TARGET with
#       -fsanitize=fuzzer; it is given QOR_SOURCE_DIR (the source tree) and
#       configured, built and run by RunFuzzSmoke.cmake when the test runs.
#       The corpus folders are read only; new inputs go to the build's own
#       corpus. Nothing is added when no clang is found.

set(_QOR_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(QOR_FUZZ_CLANGXX NAMES clang++-14 clang++)

function(qor_fuzz_smoke name)
  cmake_parse_arguments(F "" "FUZZ_DIR;TARGET;LABEL;SECONDS;SUPPRESSIONS" "CORPUS" ${ARGN})
  if(NOT QOR_FUZZ_CLANGXX)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  if(NOT F_SUPPRESSIONS AND EXISTS ${F_FUZZ_DIR}/lsan.supp)
    set(F_SUPPRESSIONS ${F_FUZZ_DIR}/lsan.supp)
  endif()
  list(JOIN F_CORPUS "|" corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DFUZZ_DIR=${F_FUZZ_DIR}
      -DTARGET=${F_TARGET}
      -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}
      -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}
      -DCLANGXX=${QOR_FUZZ_CLANGXX}
      -DCORPUS=${corpus}
      -DSECONDS=${F_SECONDS}
      -DSUPPRESSIONS=${F_SUPPRESSIONS}
      -P ${_QOR_FUZZ_DIR}/RunFuzzSmoke.cmake)
  if(F_LABEL)
    set_tests_properties(${name} PROPERTIES LABELS ${F_LABEL})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
