# Builds the fuzz target with clang in BUILD_DIR and runs it for SECONDS over
# a working corpus seeded from CORPUS_SOURCE (read-only).
foreach(var SOURCE_DIR BUILD_DIR CLANGXX CORPUS_SOURCE SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunFuzzSmoke: ${var} not set")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/fuzz -B ${BUILD_DIR} -G Ninja
          -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz target failed")
endif()

file(MAKE_DIRECTORY ${BUILD_DIR}/corpus)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LSAN_OPTIONS=suppressions=${SOURCE_DIR}/fuzz/lsan.supp
          ${BUILD_DIR}/TagmillFuzz -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=20
          -print_final_stats=1 ${BUILD_DIR}/corpus ${CORPUS_SOURCE}
  WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${rc}); the crashing input is in ${BUILD_DIR}")
endif()
