# Runs the demo (DEMO) without arguments and compares what it prints with the
# expected transcript (EXPECTED); the actual one is left in ACTUAL. On a
# difference, prints a unified diff and fails.
execute_process(COMMAND ${DEMO} OUTPUT_FILE ${ACTUAL} ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "varnok-demo ended with status ${status}:\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "varnok-demo wrote to standard error:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL} RESULT_VARIABLE different)
if(different)
  # The diff goes to the output as it is (message() would re-flow it).
  find_program(DIFF_PROGRAM diff)
  if(DIFF_PROGRAM)
    execute_process(COMMAND ${DIFF_PROGRAM} -u ${EXPECTED} ${ACTUAL})
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${ACTUAL})
  endif()
  message(FATAL_ERROR "the transcript differs from ${EXPECTED} (above: the difference, or what the program "
                      "printed). If the change is intended, rewrite the expected file: "
                      "ninja varnok-demo-update-expected")
endif()
