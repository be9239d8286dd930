# Runs the demo (DEMO) without arguments and compares what it prints with the
# expected transcript (EXPECTED); the actual one is left in ACTUAL. On a
# difference, prints a unified diff and fails. With UPDATE on, only writes
# ACTUAL (the expected file itself, after a reviewed change).
#
# A box selection's time per object differs from run to run: both
# transcripts carry it as "N ns per object".
execute_process(COMMAND ${DEMO} OUTPUT_VARIABLE transcript ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REGEX REPLACE "[0-9]+(\\.[0-9]+)? ns per object" "N ns per object" transcript "${transcript}")
file(WRITE ${ACTUAL} "${transcript}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "varnok-demo ended with status ${status}:\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "varnok-demo wrote to standard error:\n${errors}")
endif()
if(UPDATE)
  return()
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
