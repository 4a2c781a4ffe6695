# Run after a test program is built: lists its GoogleTest suites and writes
# one ctest test per suite (all of a suite's cases in one process). Tests run
# on the headless display; those of the X11 back end start their own server.
#   EXE, TARGET, LABELS (comma-separated), WORKDIR, OUT, TIMEOUT
execute_process(COMMAND ${EXE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" labels "${LABELS}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end their name with a dot; cases are
  # indented below them.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${TARGET}.${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${TARGET}.${suite}]=] PROPERTIES LABELS [=[${labels}]=] "
      "WORKING_DIRECTORY [=[${WORKDIR}]=] TIMEOUT ${TIMEOUT} ENVIRONMENT QOR_DISPLAY=headless)\n")
  endif()
endforeach()
file(WRITE ${OUT} "${script}")
