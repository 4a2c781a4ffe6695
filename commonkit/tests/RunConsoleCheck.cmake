# Runs the console check in a fresh folder with standard input at its end and
# compares its transcript and its record file with the golden files.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${GOLDEN}/console.npt DESTINATION ${WORKDIR})
execute_process(
  COMMAND ${PROGRAM} -v -c 2 -p console.npt -rrecorded.npt "Check menu"
  WORKING_DIRECTORY ${WORKDIR}
  INPUT_FILE /dev/null
  OUTPUT_FILE ${WORKDIR}/transcript.txt
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "console check ended with ${status}")
endif()
foreach(pair "transcript.txt;console-transcript.txt" "recorded.npt;console-record.npt")
  list(GET pair 0 produced)
  list(GET pair 1 golden)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/${produced} ${GOLDEN}/${golden}
    RESULT_VARIABLE differs)
  if(differs)
    execute_process(COMMAND diff -u ${GOLDEN}/${golden} ${WORKDIR}/${produced})
    message(FATAL_ERROR "${produced} differs from ${golden}")
  endif()
endforeach()
