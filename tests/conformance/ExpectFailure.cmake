# cmake -DPROGRAM=path -DMESSAGE=regex -P ExpectFailure.cmake: runs PROGRAM
# and passes only when it fails (a nonzero exit status) and its output
# matches MESSAGE.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} passed; it should have failed with: ${MESSAGE}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${MESSAGE}")
  message(FATAL_ERROR "${PROGRAM} failed (${status}) without saying: ${MESSAGE}\n${out}${err}")
endif()
message(STATUS "${PROGRAM} failed as it should, saying: ${CMAKE_MATCH_0}")
