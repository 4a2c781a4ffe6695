# Builds a fuzz target with clang in BUILD_DIR and runs it for SECONDS over
# a working corpus seeded from CORPUS ("|"-separated folders, read only).
# Driven by the tests that qor_fuzz_smoke (FuzzSmoke.cmake) adds.
#   FUZZ_DIR, TARGET, SOURCE_ROOT, BUILD_DIR, CLANGXX, CORPUS, SECONDS, [SUPPRESSIONS]
foreach(var FUZZ_DIR TARGET SOURCE_ROOT BUILD_DIR CLANGXX CORPUS SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunFuzzSmoke: ${var} not set")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FUZZ_DIR} -B ${BUILD_DIR} -G Ninja
          -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE= -DQOR_SOURCE_DIR=${SOURCE_ROOT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz target failed")
endif()

string(REPLACE "|" ";" corpus "${CORPUS}")
set(env)
if(SUPPRESSIONS)
  set(env LSAN_OPTIONS=suppressions=${SUPPRESSIONS})
endif()
file(MAKE_DIRECTORY ${BUILD_DIR}/corpus)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env}
          ${BUILD_DIR}/${TARGET} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=20
          -print_final_stats=1 ${BUILD_DIR}/corpus ${corpus}
  WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${rc}); the crashing input is in ${BUILD_DIR}")
endif()
